#pragma once

#include <QWidget>

#include <functional>

// A view that reacts to taps: a press and a release of the primary button inside it (moving
// out of it on the way cancels the tap), or Enter or Space while it has the keyboard focus.
// Subclasses paint themselves from isPressed() and isHovered(). Without a tap action, or while
// tapping is switched off, it looks the same but ignores taps. While it has the keyboard focus
// a focus ring (white, then blue inside, so it shows on dark and light faces alike) is drawn
// over it around focusRingRect().
class TapArea : public QWidget {
    Q_OBJECT
public:
    explicit TapArea(QWidget* parent = nullptr);

    void setOnTap(std::function<void()> onTap);
    bool hasTapAction() const { return static_cast<bool>(_onTap); }
    // Taps are taken only while enabled and a tap action is set.
    void setTapEnabled(bool enabled);
    bool reactsToTaps() const { return _tapEnabled && _onTap; }

    bool isPressed() const { return _pressed; }
    bool isHovered() const { return _hovered; }
    // Where the focus ring goes: the whole view unless a subclass draws a smaller face.
    virtual QRectF focusRingRect() const { return QRectF(rect()); }
    // The ring's view while focused; none before the first focus.
    QWidget* focusRing() const { return _focusRing; }

signals:
    void tapped();
    void pressedChanged(bool pressed);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Where a press counts: the whole view unless a subclass says otherwise.
    virtual bool hits(const QPointF& position) const;
    // Runs the tap action; subclasses may add effects before it.
    virtual void activate();

private:
    void setPressed(bool pressed);
    void updateCursor();

    std::function<void()> _onTap;
    bool _tapEnabled = true;
    bool _pressed = false;
    bool _hovered = false;
    QWidget* _focusRing = nullptr;
};
