#pragma once

#include <QPointF>

#include <optional>

// The toolkit's edge swipe of a drawer that comes in from the left edge of its frame: a press
// within kEdgeWidth of that edge that moves inwards by more than kSlop pulls the drawer after the
// pointer; let go, the drawer settles open when it is at least half open and closed otherwise.
// A press elsewhere, or one that moves further vertically than inwards before the swipe starts,
// is never a swipe (it belongs to what lies under it). Positions are in the frame's coordinates.
class DrawerEdgeSwipe {
public:
    static constexpr double kEdgeWidth = 20;
    static constexpr double kSlop = 8;

    explicit DrawerEdgeSwipe(double drawerWidth) : _drawerWidth(drawerWidth) {}

    void setDrawerWidth(double width) { _drawerWidth = width; }
    // A press: true when it may become a swipe (it lies on the edge).
    bool press(QPointF at);
    // A move with the button held: the drawer's openness (0 closed … 1 open) while it is pulled,
    // nothing while there is no swipe.
    std::optional<double> move(QPointF at);
    bool isSwiping() const { return _swiping; }
    // The release: whether the drawer settles open, or nothing when there was no swipe. Ends the
    // gesture either way.
    std::optional<bool> release(QPointF at);

private:
    double openness(QPointF at) const;

    double _drawerWidth;
    std::optional<QPointF> _start;
    bool _swiping = false;
};
