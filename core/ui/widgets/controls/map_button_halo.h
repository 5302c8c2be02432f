#pragma once

#include "core/ui/widgets/controls/tap_area.h"

// A transparent frame around one map control that widens the area reacting to taps: the view
// is the child's box grown by `halo` logical pixels on every side, the child sits inside it,
// and a press anywhere in the grown box starts a tap. The child takes no mouse input itself.
class MapButtonHalo : public TapArea {
    Q_OBJECT
public:
    MapButtonHalo(QWidget* child, double halo, std::function<void()> onTap, QWidget* parent = nullptr);

    QWidget* child() const { return _child; }
    double halo() const { return _halo; }
    // Sizes the halo to the child's size plus the halo on every side.
    void setChildSize(const QSize& size);

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* _child;
    double _halo;
};
