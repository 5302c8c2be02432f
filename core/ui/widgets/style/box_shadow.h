#pragma once

#include "core/ui/widgets/style/rounded_path.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>

class QPainter;

// One shadow behind text or a box: colour, offset and blur radius in logical pixels. The blur
// radius is turned into a Gaussian sigma as blurRadius × 0.57735 + 0.5, the toolkit's rule.
struct BoxShadow {
    QColor color;
    QPointF offset;
    double blurRadius = 0;

    double sigma() const { return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0; }
    // How far the blur reaches beyond the shape, in logical pixels.
    double extent() const { return 3 * sigma(); }
    friend bool operator==(const BoxShadow&, const BoxShadow&) = default;

    // Paints the shadow of a rounded rectangle onto `painter`. Blurred masks are kept in a
    // small cache by size, corners and blur.
    void paintRoundedRect(QPainter& painter, const QRectF& rect, const CornerRadii& radii) const;

    // Blurs the alpha channel of an ARGB32 premultiplied image in place with three box passes
    // that approximate a Gaussian of `sigma` pixels, and paints every pixel in `color` with
    // the blurred alpha times the colour's own alpha.
    static void blurAndTint(QImage& image, double sigma, const QColor& color);
    // Blurs every channel of an ARGB32 premultiplied image in place (Gaussian of `sigma`
    // pixels, approximated by three box passes; pixels beyond the edges repeat the edge).
    static void blurImage(QImage& image, double sigma);
};
