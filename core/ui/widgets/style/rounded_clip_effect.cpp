/*
 * Renders the source view to a pixmap, cuts it to a rounded outline through an alpha mask, strokes
 * the optional border on top and draws the result in place of the view. The setters only store
 * values and request a redraw; draw() does all the work anew each time.
 */
#include "core/ui/widgets/style/rounded_clip_effect.h"

#include <QPainter>

#include <algorithm>

RoundedClipEffect::RoundedClipEffect(CornerRadii radii, QObject* parent) : QGraphicsEffect(parent), _radii(radii) {}

void RoundedClipEffect::setRadii(CornerRadii radii)
{
    _radii = radii;
    update();
}

void RoundedClipEffect::setBorder(const QColor& color, double width)
{
    _borderColor = color;
    _borderWidth = width;
    update();
}

void RoundedClipEffect::draw(QPainter* painter)
{
    QPoint offset;
    const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::PadToTransparentBorder);
    if (source.isNull())
        return;
    const double dpr = source.devicePixelRatioF();
    // The view's own rectangle in device coordinates, relative to the pixmap.
    const QRectF bounds = sourceBoundingRect(Qt::DeviceCoordinates).translated(-offset);
    QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        CornerRadii scaled{_radii.topLeft * dpr, _radii.topRight * dpr, _radii.bottomRight * dpr,
                           _radii.bottomLeft * dpr};
        QImage mask(image.size(), QImage::Format_ARGB32_Premultiplied);
        mask.fill(Qt::transparent);
        {
            QPainter m(&mask);
            m.setRenderHint(QPainter::Antialiasing);
            m.fillPath(scaled.path(bounds), Qt::black);
        }
        // DestinationIn multiplies the image by the mask's alpha. A full mask image is used
        // because filling the path directly in this mode would leave the pixels outside it, the
        // corners, untouched.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(0, 0, mask);
        if (_borderWidth > 0 && _borderColor.alpha() > 0) {
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            const double w = _borderWidth * dpr;
            const double half = w / 2;
            // A pen is centred on its path, so insetting by half the width keeps the border inside
            // the bounds. At a ratio of 1, width 4 and radius 10 give a path inset by 2 with
            // radius 8.
            CornerRadii inner{std::max(0.0, scaled.topLeft - half), std::max(0.0, scaled.topRight - half),
                              std::max(0.0, scaled.bottomRight - half), std::max(0.0, scaled.bottomLeft - half)};
            p.setPen(QPen(_borderColor, w));
            p.setBrush(Qt::NoBrush);
            p.drawPath(inner.path(bounds.adjusted(half, half, -half, -half)));
        }
    }
    const QTransform saved = painter->worldTransform();
    // The offset is already in device coordinates; the painter's transform would move the image a
    // second time.
    painter->setWorldTransform(QTransform());
    QImage out = image;
    out.setDevicePixelRatio(1);
    painter->drawImage(offset, out);
    painter->setWorldTransform(saved);
}
