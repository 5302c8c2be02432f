/*
 * Keeps an icon's drawing state and repaints when a setter changes it. The size is fixed at
 * construction, so no setter touches the geometry, and painting applies mirror and rotation to the
 * painter before handing over to AppIcons.
 */
#include "core/ui/widgets/style/icon_view.h"

#include <QPainter>

#include <cmath>

IconView::IconView(AppIcon icon, double size, const QColor& color, QWidget* parent)
    : QWidget(parent), _icon(icon), _size(size), _color(color)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Rounding up keeps a fractional size from being cut: 20.5 gets a 21-pixel box.
    const int side = static_cast<int>(std::ceil(size));
    setFixedSize(side, side);
}

void IconView::setIcon(AppIcon icon)
{
    _icon = icon;
    update();
}

void IconView::setColor(const QColor& color)
{
    _color = color;
    update();
}

void IconView::setMirroredRightToLeft(bool mirrored)
{
    _mirroredRightToLeft = mirrored;
    update();
}

void IconView::setRotation(double turns)
{
    _turns = turns;
    update();
}

QSize IconView::sizeHint() const
{
    const int side = static_cast<int>(std::ceil(_size));
    return {side, side};
}

void IconView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF box = rect();
    if (_mirroredRightToLeft && layoutDirection() == Qt::RightToLeft) {
        // Maps x to width − x. Set before the rotation, it acts on the already turned icon.
        painter.translate(box.width(), 0);
        painter.scale(-1, 1);
    }
    if (_turns != 0) {
        painter.translate(box.center());
        painter.rotate(_turns * 360.0);
        painter.translate(-box.center());
    }
    AppIcons::paint(painter, _icon, box, _size, _color);
}
