#include "core/ui/widgets/style/rounded_path.h"

#include <algorithm>

QPainterPath CornerRadii::path(const QRectF& rect) const
{
    const double limit = std::min(rect.width(), rect.height()) / 2;
    const double tl = std::clamp(topLeft, 0.0, limit);
    const double tr = std::clamp(topRight, 0.0, limit);
    const double br = std::clamp(bottomRight, 0.0, limit);
    const double bl = std::clamp(bottomLeft, 0.0, limit);
    QPainterPath p;
    p.moveTo(rect.left() + tl, rect.top());
    p.lineTo(rect.right() - tr, rect.top());
    if (tr > 0)
        p.arcTo(QRectF(rect.right() - 2 * tr, rect.top(), 2 * tr, 2 * tr), 90, -90);
    p.lineTo(rect.right(), rect.bottom() - br);
    if (br > 0)
        p.arcTo(QRectF(rect.right() - 2 * br, rect.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    p.lineTo(rect.left() + bl, rect.bottom());
    if (bl > 0)
        p.arcTo(QRectF(rect.left(), rect.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    p.lineTo(rect.left(), rect.top() + tl);
    if (tl > 0)
        p.arcTo(QRectF(rect.left(), rect.top(), 2 * tl, 2 * tl), 180, -90);
    p.closeSubpath();
    return p;
}
