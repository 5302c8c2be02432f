/*
 * Shows a confirmation question on a modal overlay and delivers its answer exactly once. open()
 * builds the overlay, which owns the dialog, and routes the buttons, barrier taps and Escape into
 * answer(). The stored callback doubles as the sign that the question is still open: answer() and
 * the destructor both take it out before calling it, so whichever comes first wins. The two
 * functions at the end wrap this callback form in coroutines, the last one reducing the result to
 * a plain yes or no.
 */
#include "core/ui/widgets/layout/app_confirm_dialog.h"

#include "core/ui/widgets/controls/settings_button.h"
#include "core/ui/widgets/controls/window_overlay.h"
#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/styled_text.h"
#include "core/utils/async/await_started.h"
#include "core/utils/async/shared_pending.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

namespace {

int px(double v)
{
    return static_cast<int>(std::lround(v));
}

} // namespace

// Only builds the content; the overlay link is set afterwards by open(). Sizes are scaled from the
// parent, which is the overlay.
AppConfirmDialog::AppConfirmDialog(Question question, std::function<void(std::optional<bool>)> onAnswer,
                                   QWidget* parent)
    : QWidget(parent), _question(std::move(question)), _onAnswer(std::move(onAnswer))
{
    setObjectName(QStringLiteral("AppConfirmDialog"));
    const QWidget* c = parent;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* title = new StyledText(_question.title, AppScale::cardTitle(c), this);
    column->addWidget(title);
    column->addSpacing(px(AppScale::of(c, 10)));
    auto* message = new StyledText(_question.message, AppScale::body(c), this);
    column->addWidget(message);
    column->addSpacing(px(AppScale::of(c, 16)));

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    buttons->addStretch(1);
    // Without a cancel label _cancel stays null, and the question can be declined only by closing
    // the dialog.
    if (_question.cancelLabel) {
        SettingsButton::Options cancel;
        cancel.buttonLabel = *_question.cancelLabel;
        cancel.isDestructive = false;
        _cancel = new SettingsButton(
            cancel, [this] { answer(false); }, this);
        buttons->addWidget(_cancel);
        buttons->addSpacing(px(AppScale::of(c, 8)));
    }
    SettingsButton::Options confirm;
    confirm.buttonLabel = _question.confirmLabel;
    confirm.isDestructive = _question.isDestructive;
    if (!_question.isDestructive)
        confirm.color = QColor::fromRgba(AppPalette::kBrandBlue);
    _confirm = new SettingsButton(
        confirm, [this] { answer(true); }, this);
    buttons->addWidget(_confirm);
    column->addLayout(buttons);
}

AppConfirmDialog::~AppConfirmDialog()
{
    // Closed without an answer (its window went away): report none.
    if (_onAnswer) {
        const auto onAnswer = std::move(_onAnswer);
        // A moved-from std::function has an unspecified state, so it is emptied explicitly.
        _onAnswer = nullptr;
        onAnswer(std::nullopt);
    }
}

// The callback must not be empty: an empty one reads as already answered, so answer() would return
// without closing the overlay. The connections use the dialog as their context and end with it.
AppConfirmDialog* AppConfirmDialog::open(QWidget* context, Question question,
                                         std::function<void(std::optional<bool>)> onAnswer)
{
    auto* overlay = WindowOverlay::forDialog(context, QStringLiteral("AppConfirmDialogOverlay"));
    auto* dialog = new AppConfirmDialog(std::move(question), std::move(onAnswer), overlay);
    dialog->_overlay = overlay;
    overlay->holdOnCard(dialog);
    QObject::connect(overlay, &WindowOverlay::barrierTapped, dialog, [dialog] { dialog->answer(std::nullopt); });
    QObject::connect(overlay, &WindowOverlay::escapePressed, dialog, [dialog] { dialog->answer(std::nullopt); });
    overlay->present();
    return dialog;
}

AppConfirmDialog* AppConfirmDialog::openIn(QWidget* context)
{
    if (!context)
        return nullptr;
    for (AppConfirmDialog* dialog : context->window()->findChildren<AppConfirmDialog*>()) {
        // An answered dialog remains a child of the window until its deferred deletion runs, so it
        // has to be passed over here.
        if (dialog->_onAnswer)
            return dialog;
    }
    return nullptr;
}

// The callback is cleared first, so a second answer from inside it, or the later destructor, finds
// nothing to report. The overlay is hidden at once but deleted later, because this often runs
// inside a click on one of its own buttons. The callback comes last, when the dialog is already
// out of sight.
void AppConfirmDialog::answer(std::optional<bool> answer)
{
    if (!_onAnswer)
        return;
    const auto onAnswer = std::move(_onAnswer);
    _onAnswer = nullptr;
    if (_overlay) {
        _overlay->hide();
        _overlay->deleteLater();
    }
    onAnswer(answer);
}

QCoro::Task<std::optional<bool>> showAppConfirmDialog(QWidget* context, QString title, QString message,
                                                      QString confirmLabel, std::optional<QString> cancelLabel,
                                                      bool isDestructive)
{
    // Shared by this coroutine and the dialog's callback, so it stays alive for whichever of them
    // lets go last. A dialog destroyed unanswered also reaches finish(), with no value, so the
    // wait does not hang on a closed window.
    auto pending = std::make_shared<SharedPending<bool>>();
    AppConfirmDialog::open(context,
                           {std::move(title), std::move(message), std::move(confirmLabel), std::move(cancelLabel),
                            isDestructive},
                           [pending](std::optional<bool> answer) { pending->finish(answer); });
    co_return co_await SharedPending<bool>::wait(pending);
}

AskConfirmation askWithAppConfirmDialog(QWidget* context)
{
    // Captures live in the lambda object, not in the coroutine's frame, so guard is read only
    // before the first suspension. The question is taken by value and therefore does belong to the
    // frame.
    return [guard = QPointer<QWidget>(context)](ConfirmQuestion question) -> QCoro::Task<bool> {
        if (!guard)
            co_return false;
        QCoro::Task<std::optional<bool>> asking = showAppConfirmDialog(guard, std::move(question.title),
                                                                       std::move(question.message),
                                                                       std::move(question.confirmLabel),
                                                                       std::move(question.cancelLabel),
                                                                       question.isDestructive);
        const std::optional<bool> answer = co_await Async::awaitStarted(asking);
        // A dialog closed without a choice gives no value and counts as a refusal.
        co_return answer.value_or(false);
    };
}
