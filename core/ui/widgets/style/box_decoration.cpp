/*
 * Paints a box in layers, each over the one before, and restores the painter's state afterwards. A
 * fully transparent fill or border is skipped.
 */
#include "core/ui/widgets/style/box_decoration.h"

#include <QPainter>

void BoxDecoration::paint(QPainter& painter, const QRectF& rect) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const BoxShadow& shadow : shadows)
        shadow.paintRoundedRect(painter, rect, radii);
    if (color.alpha() > 0)
        painter.fillPath(radii.path(rect), color);
    if (borderWidth > 0 && borderColor.alpha() > 0) {
        // The stroke lies inside the box, as the toolkit draws a box's side.
        const double half = borderWidth / 2;
        const QRectF inner = rect.adjusted(half, half, -half, -half);
        // The path is the stroke's centre line, so its radii shrink by half the width: radius 8
        // with a border of 2 becomes 7. Square corners stay at 0 instead of going negative.
        CornerRadii r = radii;
        r.topLeft = std::max(0.0, r.topLeft - half);
        r.topRight = std::max(0.0, r.topRight - half);
        r.bottomRight = std::max(0.0, r.bottomRight - half);
        r.bottomLeft = std::max(0.0, r.bottomLeft - half);
        painter.setPen(QPen(borderColor, borderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(r.path(inner));
    }
    painter.restore();
}
