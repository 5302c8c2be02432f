#pragma once

#include <QPainterPath>
#include <QRectF>

// Corner radii of a rounded rectangle, in logical pixels.
struct CornerRadii {
    double topLeft = 0;
    double topRight = 0;
    double bottomRight = 0;
    double bottomLeft = 0;

    static CornerRadii all(double r) { return {r, r, r, r}; }
    static CornerRadii top(double r) { return {r, r, 0, 0}; }
    static CornerRadii left(double r) { return {r, 0, 0, r}; }
    static CornerRadii right(double r) { return {0, r, r, 0}; }

    // The outline of `rect` with these corners drawn as circular arcs; each radius is limited
    // to half the shorter side.
    QPainterPath path(const QRectF& rect) const;
};
