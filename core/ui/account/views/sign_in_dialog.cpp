/*
 * Shows the two steps of the e-mail sign-in, address and then code, in one dialog on a window
 * overlay. The view model's stage decides which step rebuild() draws, and each notification
 * schedules a new drawing. The typed text lives in two controllers owned by the dialog, so it
 * survives the replacement of the fields. Enter and the primary button both go through
 * runPrimary(), and every way of closing ends in dismiss(), after which the dialog no longer draws
 * itself.
 */
#include "core/ui/account/views/sign_in_dialog.h"

#include "core/l10n/app_localizations.h"
#include "core/ui/account/view_models/account_view_model.h"
#include "core/ui/widgets/controls/settings_button.h"
#include "core/ui/widgets/controls/settings_text_field.h"
#include "core/ui/widgets/controls/text_field_controller.h"
#include "core/ui/widgets/controls/window_overlay.h"
#include "core/ui/widgets/layout/deferred_rebuild.h"
#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/styled_text.h"
#include "core/utils/async/detach.h"
#include "core/utils/bidi_text.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

namespace {

int px(double v)
{
    // Rounds to the nearest pixel, halves away from zero: 12.5 gives 13.
    return static_cast<int>(std::lround(v));
}

// Verifies, then closes the dialog once signed in, unless it went meanwhile.
QCoro::Task<> verifyThenClose(QPointer<SignInDialog> dialog, AccountViewModel& viewModel, QString code)
{
    co_await viewModel.submitCode(code);
    // submitCode() returns no result, so the stage tells whether the code was accepted. After a
    // rejection it is still codeSent, and the dialog stays open with the error.
    if (dialog && viewModel.stage() == AccountStage::signedIn)
        dialog->dismiss();
}

} // namespace

SignInDialog::SignInDialog(AccountViewModel& viewModel, QWidget* parent)
    : QWidget(parent)
    , _viewModel(viewModel)
    , _email(new TextFieldController(viewModel.pendingEmail(), this))
    , _code(new TextFieldController(QString(), this))
{
    setObjectName(QStringLiteral("SignInDialog"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _rebuild = new DeferredRebuild(this, [this] { rebuild(); });
    connect(&_viewModel, &AccountViewModel::changed, _rebuild, &DeferredRebuild::schedule);
}

SignInDialog* SignInDialog::open(QWidget* context, AccountViewModel& viewModel)
{
    auto* overlay = WindowOverlay::forDialog(context, QStringLiteral("SignInDialogOverlay"));
    auto* dialog = new SignInDialog(viewModel, overlay);
    dialog->_overlay = overlay;
    overlay->holdOnCard(dialog);
    QObject::connect(overlay, &WindowOverlay::barrierTapped, dialog, &SignInDialog::dismiss);
    QObject::connect(overlay, &WindowOverlay::escapePressed, dialog, &SignInDialog::dismiss);
    // Drawn only now, because the catalogue and the scale are looked up from the dialog's place in
    // the window.
    dialog->rebuild();
    overlay->present();
    // There is no field when no catalogue was found.
    if (dialog->_field)
        dialog->_field->setFocus(Qt::OtherFocusReason);
    return dialog;
}

SignInDialog* SignInDialog::openIn(const QWidget* context)
{
    if (!context)
        return nullptr;
    for (SignInDialog* dialog : context->window()->findChildren<SignInDialog*>()) {
        // A dismissed dialog remains among the window's children until the event loop deletes it,
        // so it has to be skipped.
        if (!dialog->_closed)
            return dialog;
    }
    return nullptr;
}

void SignInDialog::sendCode()
{
    // The view model would drop the action anyway; stopping here avoids starting a task for
    // nothing.
    if (_viewModel.busy())
        return;
    detach(_viewModel.startSignIn(_email->text()), QStringLiteral("sign-in"));
}

void SignInDialog::verify()
{
    if (_viewModel.busy())
        return;
    detach(verifyThenClose(this, _viewModel, _code->text()), QStringLiteral("code verification"));
}

void SignInDialog::cancel()
{
    if (_viewModel.busy())
        return;
    // Cancelling the code step gives it up, so the next dialog begins with the address. A tap on
    // the barrier or Escape goes straight to dismiss() and leaves the stage alone: the next dialog
    // then resumes at the code.
    if (_viewModel.stage() == AccountStage::codeSent) {
        _code->setText(QString());
        _viewModel.cancelCodeEntry();
    }
    dismiss();
}

void SignInDialog::dismiss()
{
    // Closing can be asked for twice, for instance by Escape while a verification runs that later
    // succeeds.
    if (_closed)
        return;
    _closed = true;
    // Stops new rebuilds from being scheduled; one that is already waiting ends at the _closed
    // test in rebuild().
    disconnect(&_viewModel, nullptr, _rebuild, nullptr);
    if (_overlay) {
        _overlay->hide();
        // Deletion waits for the event loop, because this often runs inside a handler of a button
        // or of the overlay itself, which must not vanish under its caller.
        _overlay->deleteLater();
    }
}

void SignInDialog::runPrimary()
{
    if (_viewModel.stage() == AccountStage::codeSent)
        verify();
    else
        sendCode();
}

void SignInDialog::rebuild()
{
    if (_closed)
        return;
    // Read before the column is cleared, while the old field still exists.
    const bool hadFocus = _field && _field->hasFocus();
    QLayout* column = layout();
    DeferredRebuild::clear(column);
    // The old widgets are given up with the column. Resetting the pointers first means that the
    // return for a missing catalogue leaves none of them dangling.
    _field = nullptr;
    _primary = nullptr;
    _cancel = nullptr;
    _error = nullptr;
    _prompt = nullptr;
    const AppLocalizations* texts = AppLocalizations::of(this);
    if (!texts)
        return;
    const QWidget* c = this;
    auto* box = static_cast<QVBoxLayout*>(column);
    const bool codeStage = _viewModel.stage() == AccountStage::codeSent;
    const bool busy = _viewModel.busy();

    box->addWidget(new StyledText(texts->accountSignIn(), AppScale::cardTitle(c), this));
    box->addSpacing(px(AppScale::of(c, 10)));
    // The address is isolated as left-to-right text, so its parts keep their order inside an
    // Arabic or Hebrew sentence.
    _prompt = new StyledText(codeStage ? texts->accountCodeSentTo(BidiText::isolateLtr(_viewModel.pendingEmail()))
                                       : texts->accountSignInPrompt(),
                             AppScale::body(c), this);
    box->addWidget(_prompt);
    box->addSpacing(px(AppScale::of(c, 16)));

    SettingsTextField::Options options;
    options.enabled = !busy;
    options.autocorrect = false;
    options.keyboardType = codeStage ? Qt::ImhDigitsOnly : Qt::ImhEmailCharactersOnly;
    options.hint = codeStage ? texts->accountCodeHint() : texts->accountEmailHint();
    // Each step has its own controller, so a code never lands in the address field and the text
    // typed before a rebuild is still there.
    _field = new SettingsTextField(codeStage ? _code : _email, options, this);
    // Enter only: leaving the field (a tap on Cancel) must not send anything.
    connect(_field, &QLineEdit::returnPressed, this, [this] {
        if (!_viewModel.busy())
            runPrimary();
    });
    box->addWidget(_field);

    if (const std::optional<AccountError> error = _viewModel.error()) {
        box->addSpacing(px(AppScale::of(c, 8)));
        TextStyle style = AppScale::body(c);
        style.color = QColor::fromRgba(AppPalette::kDestructiveRed);
        _error = new StyledText(AccountErrorMessage::message(*error, *texts), style, this);
        box->addWidget(_error);
    }
    box->addSpacing(px(AppScale::of(c, 16)));

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    buttons->addStretch(1);
    SettingsButton::Options cancel;
    cancel.buttonLabel = texts->accountCancel();
    cancel.isDisabled = busy;
    // The local options variable hides the method of the same name, so the lambda has to call it
    // through `this`.
    _cancel = new SettingsButton(
        cancel, [this] { this->cancel(); }, this);
    buttons->addWidget(_cancel);
    buttons->addSpacing(px(AppScale::of(c, 8)));
    SettingsButton::Options primary;
    primary.buttonLabel = codeStage ? texts->accountVerify() : texts->accountSendCode();
    primary.isDisabled = busy;
    primary.color = QColor::fromRgba(AppPalette::kBrandBlue);
    _primary = new SettingsButton(
        primary, [this] { runPrimary(); }, this);
    buttons->addWidget(_primary);
    box->addLayout(buttons);

    // A field disabled during an action loses the focus, so visibility alone is enough to give it
    // back when the action ends. On the first drawing the dialog is not visible yet, and open()
    // sets the focus itself.
    if (!busy && (hadFocus || isVisible()))
        _field->setFocus(Qt::OtherFocusReason);
}
