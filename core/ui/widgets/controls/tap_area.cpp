/*
 * Turns mouse and key events into a single tap action and keeps the pressed and hovered flags that
 * subclasses paint from. A left press inside sets the pressed flag, leaving the view clears it,
 * and a release still holding it runs activate(); the keyboard path calls activate() directly. The
 * focus ring is a child view made on the first focus, then shown, hidden and resized with its
 * control.
 */
#include "core/ui/widgets/controls/tap_area.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

// Drawn over the control (children paint after their parent), so every control gets the same
// ring without painting it itself. Takes no pointer events.
class FocusRingView final : public QWidget {
public:
    explicit FocusRingView(TapArea* control) : QWidget(control), _control(control)
    {
        setObjectName(QStringLiteral("FocusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The ring view covers the control from its origin, so the control's coordinates hold here
        // too. Strokes are centred on their path: the inset of 1.5 keeps the 3 wide white one
        // inside, covering 0 to 3 from the edge. The blue one, centred at 3 and 2 wide, covers 2
        // to 4, which leaves 2 of white outside it.
        const QRectF face = _control->focusRingRect().adjusted(1.5, 1.5, -1.5, -1.5);
        const double radius = std::min({6.0, face.width() / 2, face.height() / 2});
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::white, 3));
        painter.drawRoundedRect(face, radius, radius);
        painter.setPen(QPen(QColor(0xFF2F80ED), 2));
        painter.drawRoundedRect(face.adjusted(1.5, 1.5, -1.5, -1.5), std::max(0.0, radius - 1.5),
                                std::max(0.0, radius - 1.5));
    }

private:
    TapArea* _control;
};

} // namespace

TapArea::TapArea(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
}

void TapArea::setOnTap(std::function<void()> onTap)
{
    _onTap = std::move(onTap);
    updateCursor();
}

void TapArea::setTapEnabled(bool enabled)
{
    _tapEnabled = enabled;
    if (!enabled)
        setPressed(false);
    updateCursor();
    update();
}

void TapArea::updateCursor()
{
    if (reactsToTaps())
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    // Tab skips a control that would ignore the keys anyway; a click never gives focus under
    // either policy.
    setFocusPolicy(reactsToTaps() ? Qt::TabFocus : Qt::NoFocus);
}

bool TapArea::hits(const QPointF& position) const
{
    return rect().contains(position.toPoint());
}

void TapArea::setPressed(bool pressed)
{
    if (_pressed == pressed)
        return;
    _pressed = pressed;
    update();
    emit pressedChanged(pressed);
}

void TapArea::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !reactsToTaps() || !hits(event->position())) {
        event->ignore();
        return;
    }
    setPressed(true);
    event->accept();
}

void TapArea::mouseMoveEvent(QMouseEvent* event)
{
    // Coming back inside does not press again, since only a new press event sets the flag.
    if (_pressed && !hits(event->position()))
        setPressed(false); // moved off: the tap is cancelled
    event->setAccepted(_pressed);
}

void TapArea::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Worked out before setPressed(false) clears the flag. The action is checked again because
    // setOnTap may have removed it during the press.
    const bool tap = _pressed && hits(event->position()) && reactsToTaps();
    setPressed(false);
    if (tap)
        activate();
    event->accept();
}

void TapArea::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (reactsToTaps() && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        activate();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TapArea::enterEvent(QEnterEvent* event)
{
    _hovered = true;
    update();
    QWidget::enterEvent(event);
}

void TapArea::leaveEvent(QEvent* event)
{
    _hovered = false;
    update();
    QWidget::leaveEvent(event);
}

// Listeners of tapped() run before the action. Either may delete this view, so callers must not
// touch members once this returns.
void TapArea::activate()
{
    // Copied first: the action may delete this view.
    const auto action = _onTap;
    emit tapped();
    if (action)
        action();
}

void TapArea::focusInEvent(QFocusEvent* event)
{
    if (!_focusRing)
        _focusRing = new FocusRingView(this);
    _focusRing->setGeometry(rect());
    // Views added to the control since the last focus would otherwise cover the ring.
    _focusRing->raise();
    _focusRing->show();
    QWidget::focusInEvent(event);
}

void TapArea::focusOutEvent(QFocusEvent* event)
{
    if (_focusRing)
        _focusRing->hide();
    QWidget::focusOutEvent(event);
}

void TapArea::resizeEvent(QResizeEvent* event)
{
    if (_focusRing)
        _focusRing->setGeometry(rect());
    QWidget::resizeEvent(event);
}
