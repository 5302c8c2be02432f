/*
 * Holds a sheet size and a content offset, each kept within its own range, and lets one drag step
 * move just one of them. Pixel movements become fractions through the area height, so resizing
 * does nothing until that height is set.
 */
#include "core/ui/widgets/sheets/sheet_extent.h"

#include <algorithm>
#include <cmath>

// The initial size is clamped with _min and _max, so both must stay declared before _size.
SheetExtent::SheetExtent(double minSize, double maxSize, double initialSize)
    : _min(minSize), _max(std::max(minSize, maxSize)), _size(std::clamp(initialSize, _min, _max))
{
}

bool SheetExtent::setSize(double size)
{
    const double clamped = std::clamp(size, _min, _max);
    if (clamped == _size)
        return false;
    _size = clamped;
    return true;
}

bool SheetExtent::setMaxSize(double maxSize)
{
    _max = std::max(_min, maxSize);
    return setSize(_size);
}

void SheetExtent::setMaxScroll(double maxScroll)
{
    _maxScroll = std::max(0.0, maxScroll);
    _scroll = std::clamp(_scroll, 0.0, _maxScroll);
}

bool SheetExtent::setScrollOffset(double offset)
{
    const double clamped = std::clamp(offset, 0.0, _maxScroll);
    if (clamped == _scroll)
        return false;
    _scroll = clamped;
    return true;
}

bool SheetExtent::addPixels(double pixels)
{
    if (_area <= 0)
        return false;
    // In an area of 800, 40 pixels add 0.05.
    return setSize(_size + pixels / _area);
}

SheetExtent::Moved SheetExtent::drag(double deltaDown)
{
    if (deltaDown == 0)
        return Moved::nothing;
    const bool contentScrolled = _scroll > 0;
    // A step that reaches an end drops its remainder: at 0.9 of a maximum 0.95, dragging up 80 in
    // an area of 800 stops at 0.95 and the content stays still.
    const bool resizes = !contentScrolled
                         && ((!isAtMin() && !isAtMax()) || (isAtMin() && deltaDown < 0)
                             || (isAtMax() && deltaDown > 0));
    if (resizes)
        return addPixels(-deltaDown) ? Moved::size : Moved::nothing;
    // The pointer moving down brings the content back towards its top.
    return setScrollOffset(_scroll - deltaDown) ? Moved::content : Moved::nothing;
}
