/*
 * Wraps a QLineEdit in its own border, background and blinking cursor, and keeps its text in step
 * with an optional controller. Typed text goes to the controller and then to the change callback;
 * text set on the controller comes back into the field. Focus drives the rest: it selects the
 * border colour, runs the blink timer, and installs an application-wide event filter that drops
 * focus on a press elsewhere in the same window.
 */
#include "core/ui/widgets/controls/settings_text_field.h"

#include "core/ui/widgets/controls/text_field_controller.h"
#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>

#include <cmath>

namespace {

// Hides the toolkit's own text cursor (zero width); the field draws its own.
class HiddenCursorStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_TextCursorWidth)
            return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

} // namespace

SettingsTextField::SettingsTextField(TextFieldController* controller, Options options, QWidget* parent)
    : QLineEdit(controller ? controller->text() : QString(), parent)
    , _controller(controller)
    , _options(std::move(options))
{
    // Before the palette and font: a style change may polish them.
    auto* cursorStyle = new HiddenCursorStyle();
    // setStyle() does not take ownership, so the field becomes the style's parent to have it
    // deleted along with it.
    cursorStyle->setParent(this);
    setStyle(cursorStyle);
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setAlignment(_options.textAlign);
    setInputMethodHints(_options.keyboardType | (_options.autocorrect ? Qt::ImhNone : Qt::ImhNoPredictiveText));
    // Disabling works through read-only and the focus policy, not through Qt's enabled flag, so
    // the dimmed colours have to be chosen by hand here and in borderColor().
    setReadOnly(!_options.enabled);
    setFocusPolicy(_options.enabled ? Qt::StrongFocus : Qt::NoFocus);
    if (_options.hint)
        setPlaceholderText(*_options.hint);

    TextStyle style = AppScale::settingsFieldValue(parent);
    style.size = AppScale::of(parent, 13);
    style.height = 1.0;
    setFont(style.font());
    QPalette pal = palette();
    pal.setColor(QPalette::Text,
                 _options.enabled ? QColor::fromRgba(AppPalette::kInk) : AppPalette::withAlpha(AppPalette::kInk, 100));
    pal.setColor(QPalette::PlaceholderText, AppPalette::withAlpha(AppPalette::kGrey, 140));
    // The base class paints after the rounded white surface and would cover it with an opaque base
    // colour.
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Highlight, AppPalette::withAlpha(AppPalette::kBrandBlue, 60));
    pal.setColor(QPalette::HighlightedText, QColor::fromRgba(AppPalette::kInk));
    setPalette(pal);
    const int pad = static_cast<int>(std::lround(AppScale::of(parent, 12)));
    setTextMargins(pad, pad, pad, pad);
    // At a scale of 1 this is 24 + 13 + 2 = 39, which leaves 15 for the text line between the
    // margins.
    setFixedHeight(static_cast<int>(std::ceil(2 * AppScale::of(parent, 12) + style.size + 2)));

    _blink = new QTimer(this);
    connect(_blink, &QTimer::timeout, this, [this] {
        _cursorOn = !_cursorOn;
        update();
    });
    // Each cursor move or text change restarts the blink, so the bar stays visible while the user
    // types.
    connect(this, &QLineEdit::cursorPositionChanged, this, &SettingsTextField::restartBlink);
    connect(this, &QLineEdit::textChanged, this, &SettingsTextField::restartBlink);

    // textEdited fires for user edits and not for setText(), so text arriving from the controller
    // does not trigger onChanged.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        // The controller comes first, so onChanged already finds the new text there.
        if (_controller)
            _controller->setText(text);
        if (_options.onChanged)
            _options.onChanged(text);
    });
    connect(this, &QLineEdit::editingFinished, this, [this] {
        if (_options.enabled && _options.onEditingComplete)
            _options.onEditingComplete();
    });
    if (controller) {
        connect(controller, &TextFieldController::textChanged, this, [this](const QString& text) {
            // Typing comes back here through the controller with equal text. Setting it again
            // would move the cursor to the end in the middle of an edit.
            if (text != QLineEdit::text())
                setText(text);
        });
    }
}

QColor SettingsTextField::borderColor() const
{
    if (!_options.enabled)
        return AppPalette::withAlpha(AppPalette::kHairline, 120);
    if (hasFocus())
        return QColor::fromRgba(AppPalette::kBrandBlue);
    return QColor::fromRgba(AppPalette::kHairline);
}

std::optional<QRectF> SettingsTextField::cursorBar() const
{
    if (!hasFocus() || isReadOnly() || hasSelectedText() || !_cursorOn)
        return std::nullopt;
    // With a zero cursor width the toolkit's cursor rectangle starts 5 pixels before the cursor's
    // x and spans the text line.
    const QRect line = cursorRect();
    const double height = AppScale::of(this, 13);
    // A rectangle at x 20, y 12 and 15 high puts a bar of height 13 at x 25, y 13. QRectF keeps
    // the centre at 19.5, where QRect would round it to 19.
    return QRectF(line.x() + 5, QRectF(line).center().y() - height / 2, kCursorWidth, height);
}

// Shows the bar at once and starts a new cycle: a flash time of 1000 ms switches it every 500 ms.
// With a flash time of zero or less the timer stops and the bar stays on; without focus
// cursorBar() returns nothing.
void SettingsTextField::restartBlink()
{
    _cursorOn = true;
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash > 0)
        _blink->start(flash / 2);
    else
        _blink->stop();
    update();
}

void SettingsTextField::paintEvent(QPaintEvent* event)
{
    {
        // The block ends this painter before the base class opens its own, as a widget takes one
        // active painter at a time.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double radius = AppScale::of(this, 8);
        // The one-pixel line is centred on its path, hence the inset of 0.5 below, which puts it
        // on whole pixels.
        painter.setPen(QPen(borderColor(), 1));
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
    QLineEdit::paintEvent(event);
    // Drawn last so that the bar lies over the text.
    if (const std::optional<QRectF> bar = cursorBar()) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(*bar, QColor::fromRgba(AppPalette::kBrandBlue));
    }
}

void SettingsTextField::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    restartBlink();
    if (!_listening) {
        _listening = true;
        // Presses elsewhere go to other widgets, so the field can only notice them through the
        // application; the flag keeps installing and removing paired.
        qApp->installEventFilter(this);
    }
}

void SettingsTextField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    restartBlink();
    // A popup, such as the context menu, takes focus only for a while, so the filter stays in
    // place for when it closes.
    if (_listening && event->reason() != Qt::PopupFocusReason) {
        _listening = false;
        qApp->removeEventFilter(this);
    }
}

bool SettingsTextField::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && hasFocus()) {
        auto* widget = qobject_cast<QWidget*>(watched);
        // The filter also receives events for objects that are not widgets, which the cast drops.
        // A press in another window, a popup included, leaves the focus alone.
        if (widget && widget->window() == window()) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // The press may belong to any widget in the window, so its global position is mapped
            // into this field before the test.
            if (!rect().contains(mapFromGlobal(mouse->globalPosition().toPoint())))
                clearFocus();
        }
    }
    // The press is not consumed here, so the control under it still reacts to the same click.
    return QLineEdit::eventFilter(watched, event);
}
