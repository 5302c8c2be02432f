/*
 * Tracks a drag from the left edge as a drawer's openness from 0 to 1: press() arms it, move()
 * decides whether it is a swipe, and release() settles it.
 */
#include "core/ui/widgets/layout/drawer_edge_swipe.h"

#include <algorithm>
#include <cmath>

bool DrawerEdgeSwipe::press(QPointF at)
{
    _swiping = false;
    _start.reset();
    if (at.x() < 0 || at.x() > kEdgeWidth)
        return false;
    _start = at;
    return true;
}

std::optional<double> DrawerEdgeSwipe::move(QPointF at)
{
    if (!_start)
        return std::nullopt;
    if (!_swiping) {
        const double inwards = at.x() - _start->x();
        const double sideways = std::abs(at.y() - _start->y());
        if (sideways > kSlop && sideways >= inwards) {
            _start.reset(); // a vertical drag: not ours
            return std::nullopt;
        }
        if (inwards <= kSlop)
            return std::nullopt;
        _swiping = true;
    }
    return openness(at);
}

std::optional<bool> DrawerEdgeSwipe::release(QPointF at)
{
    const bool swiped = _swiping;
    // Measured before _start is reset, since openness() reads it. With a drawer 300 wide, a
    // release 150 inwards gives 0.5 and opens it.
    const double shown = swiped ? openness(at) : 0;
    _swiping = false;
    _start.reset();
    if (!swiped)
        return std::nullopt;
    return shown >= 0.5;
}

double DrawerEdgeSwipe::openness(QPointF at) const
{
    // Avoids dividing by zero; without a width any swipe counts as fully open.
    if (_drawerWidth <= 0)
        return 1;
    // The drawer's edge follows the pointer from where the swipe began.
    return std::clamp((at.x() - _start->x()) / _drawerWidth, 0.0, 1.0);
}
