/*
 * Dims the map screen and centres a card on it for as long as the view model asks for the notice.
 * The view model's changed signal runs sync(), which shows or hides the layer and, when that state
 * flips, installs or removes an application-wide event filter. That filter and the one on the
 * parent widget both arrive in eventFilter(), which asks holdKeyboard() first while _holding is
 * set. retranslate() deletes and replaces the accept button, so a stored pointer to it can go
 * stale.
 */
#include "core/ui/map/views/disclaimer_overlay.h"

#include "core/l10n/app_localizations.h"
#include "core/l10n/localization_scope.h"
#include "core/ui/map/view_models/disclaimer_view_model.h"
#include "core/ui/widgets/controls/primary_button.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/styled_text.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The white card with its soft shadow.
class Card final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The face is inset 8 px to leave room for the shadow: four faint boxes, grown by 8, 6, 4 and
    // 2 px, that overlap most near the face and so darken towards it.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double radius = AppScale::of(this, 16);
        const QRectF box = QRectF(rect()).adjusted(8, 8, -8, -8);
        for (int i = 8; i > 0; i -= 2) {
            QPainterPath shadow;
            shadow.addRoundedRect(box.adjusted(-i, -i + 3, i, i + 3), radius + i, radius + i);
            painter.fillPath(shadow, QColor(0, 0, 0, 6));
        }
        QPainterPath face;
        face.addRoundedRect(box, radius, radius);
        painter.fillPath(face, Qt::white);
    }
};

} // namespace

DisclaimerOverlay::DisclaimerOverlay(DisclaimerViewModel& viewModel, QWidget* stack)
    : QWidget(stack), _viewModel(viewModel)
{
    setObjectName(QStringLiteral("DisclaimerOverlay"));
    _card = new Card(this);
    auto* column = new QVBoxLayout(_card);
    // The extra 8 px is the inset at which Card paints its face, so the padding counts from the
    // white edge.
    const int pad = static_cast<int>(AppScale::of(this, 24)) + 8;
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(static_cast<int>(AppScale::of(this, 20)));
    TextStyle style;
    style.size = AppScale::of(this, 15);
    style.color = QColor(0xFF1A1A1A);
    style.height = 1.4;
    _text = new StyledText(QString(), style, _card);
    _text->setWrap(true);
    _text->setAlignment(Qt::AlignHCenter);
    column->addWidget(_text);
    // Unlabelled at first, so that retranslate() has a button to replace and sync() one to focus
    // even without a catalogue.
    _accept = new PrimaryButton(
        QString(), [this] { _viewModel.acceptDisclaimer(); }, {}, _card);
    column->addWidget(_accept);
    retranslate();
    if (stack)
        stack->installEventFilter(this);
    connect(&_viewModel, &DisclaimerViewModel::changed, this, &DisclaimerOverlay::sync);
    sync();
}

void DisclaimerOverlay::sync()
{
    const bool shown = _viewModel.showDisclaimer();
    setVisible(shown);
    if (shown) {
        if (parentWidget())
            setGeometry(parentWidget()->rect());
        raise();
    }
    // The signal may come without a change of visibility; acting on the difference alone avoids
    // grabbing the focus again each time.
    if (shown != _holding) {
        _holding = shown;
        if (shown) {
            qApp->installEventFilter(this);
            _accept->setFocus(Qt::OtherFocusReason);
        } else {
            qApp->removeEventFilter(this);
        }
    }
}

bool DisclaimerOverlay::isMine(const QObject* object) const
{
    for (const QObject* o = object; o; o = o->parent()) {
        if (o == this)
            return true;
    }
    return false;
}

bool DisclaimerOverlay::holdKeyboard(QObject* watched, QEvent* event)
{
    // An application filter also sees objects that are not widgets, such as windows; those pass
    // through.
    auto* widget = qobject_cast<QWidget*>(watched);
    // Only this window: dialogs and other windows keep their own keyboard.
    if (!widget || !isVisible() || widget->window() != window())
        return false;
    switch (event->type()) {
    case QEvent::FocusIn:
        // Deferred to the event loop so that the focus change under way can finish. The guard
        // covers retranslate() deleting the button in between.
        if (!isMine(widget))
            QTimer::singleShot(0, _accept, [accept = QPointer<PrimaryButton>(_accept)] {
                if (accept)
                    accept->setFocus(Qt::OtherFocusReason);
            });
        return false;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            // The card has one control: the focus stays on it.
            if (event->type() == QEvent::KeyPress)
                _accept->setFocus(key->key() == Qt::Key_Tab ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
        // The card's button takes Space and Enter; other keys (the arrows that pan the map,
        // shortcuts) go nowhere while the notice is up.
        const bool accepts = key->key() == Qt::Key_Space || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Inside the card, Space and Enter go on to the button. Outside it even they are
        // swallowed: the press moves the focus, and accepting takes another one.
        if (isMine(widget))
            return !accepts;
        if (event->type() == QEvent::KeyPress)
            _accept->setFocus(Qt::OtherFocusReason);
        return true;
    }
    default:
        return false;
    }
}

void DisclaimerOverlay::retranslate()
{
    const LocalizationScope* localization = LocalizationScope::nearest(this);
    const AppLocalizations* catalogue = localization ? localization->catalogue() : nullptr;
    if (!catalogue)
        return;
    _text->setText(catalogue->disclaimerText());
    // The button reads its label at construction: make it anew with the catalogue's text.
    auto* replacement = new PrimaryButton(
        catalogue->disclaimerAccept(), [this] { _viewModel.acceptDisclaimer(); }, {}, _card);
    // Read before the swap, since deleting the focused button loses the focus.
    const bool hadFocus = _accept->hasFocus();
    _card->layout()->replaceWidget(_accept, replacement);
    delete _accept;
    _accept = replacement;
    if (hadFocus || _holding)
        _accept->setFocus(Qt::OtherFocusReason);
    layoutCard();
}

void DisclaimerOverlay::layoutCard()
{
    // The 16 px are the shadow inset on both sides. If 320 scales to itself, an 800 px overlay
    // gives a 336 px card at x 232, and a 300 px overlay a 268 px card at x 16.
    const int width = std::min(static_cast<int>(AppScale::of(this, 320)) + 16, std::max(0, this->width() - 32));
    const int height = _card->layout()->heightForWidth(width) > 0 ? _card->layout()->heightForWidth(width)
                                                                  : _card->sizeHint().height();
    _card->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

bool DisclaimerOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (_holding && holdKeyboard(watched, event))
        return true;
    // Follows parent resizes between runs of sync(); resizeEvent() then centres the card again.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void DisclaimerOverlay::changeEvent(QEvent* event)
{
    // The localization scope is looked up from this widget, so a new parent can mean another
    // catalogue.
    if (event->type() == QEvent::ParentChange)
        retranslate();
    QWidget::changeEvent(event);
}

void DisclaimerOverlay::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), QColor(0, 0, 0, 128));
}

void DisclaimerOverlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutCard();
}
