#pragma once

// The size of a draggable sheet (a fraction of its area's height, between a minimum and a
// maximum) together with the scroll offset of its content, and the rule by which a drag moves
// one or the other: the content scrolls while it is scrolled away from its top; otherwise a drag
// resizes the sheet, except past its ends (at the maximum, dragging up scrolls the content; at
// the minimum, dragging down does nothing). Pure.
class SheetExtent {
public:
    SheetExtent(double minSize, double maxSize, double initialSize);

    double size() const { return _size; }
    double minSize() const { return _min; }
    double maxSize() const { return _max; }
    double scrollOffset() const { return _scroll; }
    double maxScroll() const { return _maxScroll; }
    double areaHeight() const { return _area; }
    bool isAtMin() const { return _size <= _min; }
    bool isAtMax() const { return _size >= _max; }

    // Each setter clamps; answers whether the value changed.
    bool setSize(double size);
    bool setMaxSize(double maxSize);
    void setAreaHeight(double pixels) { _area = pixels; }
    void setMaxScroll(double maxScroll);
    bool setScrollOffset(double offset);

    enum class Moved { nothing, size, content };
    // A drag of `deltaDown` logical pixels (positive: the pointer moved down).
    Moved drag(double deltaDown);
    // Grows the sheet by `pixels` (negative shrinks), clamped.
    bool addPixels(double pixels);
    double pixels() const { return _size * _area; }

private:
    double _min;
    double _max;
    double _size;
    double _area = 0;
    double _scroll = 0;
    double _maxScroll = 0;
};
