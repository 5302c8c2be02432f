/*
 * Blurs images with repeated box averages and paints soft shadows of rounded boxes from them. A
 * shadow is first drawn as an opaque black shape on a padded image, blurred, and cached as a mask
 * without colour or offset. Each paint then cuts a sheet of the shadow's colour with that mask and
 * draws it at the offset. The cache is shared by all shadows and has no lock, so painting must
 * stay on one thread.
 */
#include "core/ui/widgets/style/box_shadow.h"

#include <QCache>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Box sizes of three passes whose result approximates a Gaussian of sigma (W. Jarosz's rule).
std::array<int, 3> boxSizes(double sigma)
{
    // Finds the ideal box width, then the odd widths around it; an odd box has a centre pixel and
    // so does not shift the picture. For sigma 2 the ideal is √17 ≈ 4.12, giving lower 3 and upper
    // 5; m is 1.5, rounded to 2, so the passes are 3, 3 and 5 wide. The ideal is at least 1, so
    // lower never falls below 1.
    const double ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const double m = std::round((12.0 * sigma * sigma - 3.0 * lower * lower - 4.0 * 3.0 * lower - 3.0 * 3.0)
                                / (-4.0 * lower - 4.0));
    std::array<int, 3> sizes{};
    for (int i = 0; i < 3; ++i)
        sizes[static_cast<size_t>(i)] = i < m ? lower : upper;
    return sizes;
}

// One running-sum box pass of radius r over `count` values with stride `stride`.
void boxPass(const std::vector<float>& in, std::vector<float>& out, int start, int count, int stride, int r)
{
    // The average always divides by the full window, also near the ends where part of it counts as
    // 0, so alpha fades out there.
    const float scale = 1.0f / static_cast<float>(2 * r + 1);
    float sum = 0;
    auto at = [&](int i) { return i < 0 || i >= count ? 0.0f : in[static_cast<size_t>(start + i * stride)]; };
    for (int i = -r; i <= r; ++i)
        sum += at(i);
    for (int i = 0; i < count; ++i) {
        out[static_cast<size_t>(start + i * stride)] = sum * scale;
        // Slides the window one step by adding the entering value and dropping the leaving one, so
        // the cost does not depend on r. The leaving value lies behind i, so `in` and `out` must
        // be different buffers.
        sum += at(i + r + 1) - at(i - r);
    }
}

// The same pass with the edge pixels repeated beyond the ends (for blurring a picture, whose
// edges must not fade).
void boxPassClamped(const std::vector<float>& in, std::vector<float>& out, int start, int count, int stride, int r)
{
    const float scale = 1.0f / static_cast<float>(2 * r + 1);
    float sum = 0;
    // Clamping the index needs count to be at least 1; blurImage() returns early for empty images.
    auto at = [&](int i) { return in[static_cast<size_t>(start + std::clamp(i, 0, count - 1) * stride)]; };
    for (int i = -r; i <= r; ++i)
        sum += at(i);
    for (int i = 0; i < count; ++i) {
        out[static_cast<size_t>(start + i * stride)] = sum * scale;
        sum += at(i + r + 1) - at(i - r);
    }
}

// Identifies a mask by its shape and blur alone, so shadows that differ only in colour or offset
// share one. Whatever else comes to affect the mask's pixels must be added here and to qHash.
struct MaskKey {
    int width, height, topLeft, topRight, bottomRight, bottomLeft, sigma100;
    friend bool operator==(const MaskKey&, const MaskKey&) = default;
};

size_t qHash(const MaskKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.width, key.height, key.topLeft, key.topRight, key.bottomRight, key.bottomLeft,
                      key.sigma100);
}

} // namespace

void BoxShadow::blurAndTint(QImage& image, double sigma, const QColor& color)
{
    const int w = image.width();
    const int h = image.height();
    if (w == 0 || h == 0)
        return;
    std::vector<float> a(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            a[static_cast<size_t>(y * w + x)] = static_cast<float>(qAlpha(line[x]));
    }
    // With sigma 0 the alpha stays sharp and the image is still tinted below.
    if (sigma > 0) {
        std::vector<float> tmp(a.size());
        for (int size : boxSizes(sigma)) {
            const int r = (size - 1) / 2;
            // A box blur splits into rows and columns: rows go from a to tmp, columns back into a,
            // so a holds the result after every size.
            for (int y = 0; y < h; ++y)
                boxPass(a, tmp, y * w, w, 1, r);
            for (int x = 0; x < w; ++x)
                boxPass(tmp, a, x, h, w, r);
        }
    }
    const double colorAlpha = color.alphaF();
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // An alpha of 128 with a colour alpha of 0.2 gives 25.6, rounded to 26.
            const int alpha = std::clamp(static_cast<int>(std::lround(a[static_cast<size_t>(y * w + x)] * colorAlpha)),
                                         0, 255);
            line[x] = qPremultiply(qRgba(color.red(), color.green(), color.blue(), alpha));
        }
    }
}

void BoxShadow::blurImage(QImage& image, double sigma)
{
    const int w = image.width();
    const int h = image.height();
    if (w == 0 || h == 0 || sigma <= 0)
        return;
    // The loops below read each pixel as a 32-bit premultiplied QRgb, so other formats are
    // converted first. Blurring premultiplied values keeps the colour of transparent pixels from
    // bleeding in.
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    std::array<std::vector<float>, 4> channels;
    for (auto& c : channels)
        c.resize(n);
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y * w + x);
            channels[0][i] = static_cast<float>(qAlpha(line[x]));
            channels[1][i] = static_cast<float>(qRed(line[x]));
            channels[2][i] = static_cast<float>(qGreen(line[x]));
            channels[3][i] = static_cast<float>(qBlue(line[x]));
        }
    }
    std::vector<float> tmp(n);
    for (auto& c : channels) {
        for (int size : boxSizes(sigma)) {
            const int r = (size - 1) / 2;
            for (int y = 0; y < h; ++y)
                boxPassClamped(c, tmp, y * w, w, 1, r);
            for (int x = 0; x < w; ++x)
                boxPassClamped(tmp, c, x, h, w, r);
        }
    }
    auto byte = [](float v) { return std::clamp(static_cast<int>(std::lround(v)), 0, 255); };
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y * w + x);
            // A premultiplied colour channel must not exceed its alpha. Float error in the running
            // sums could round one above it, hence the cap.
            const int a = byte(channels[0][i]);
            line[x] = qRgba(std::min(byte(channels[1][i]), a), std::min(byte(channels[2][i]), a),
                            std::min(byte(channels[3][i]), a), a);
        }
    }
}

void BoxShadow::paintRoundedRect(QPainter& painter, const QRectF& rect, const CornerRadii& radii) const
{
    if (color.alpha() == 0 || rect.isEmpty())
        return;
    const double s = sigma();
    // Leaves room for the blur on every side, plus one pixel. Blur radius 4 gives sigma 2.8094, so
    // 3 × sigma is 8.43 and pad is 10.
    const int pad = static_cast<int>(std::ceil(3 * s)) + 1;
    const QSize shape(static_cast<int>(std::ceil(rect.width())), static_cast<int>(std::ceil(rect.height())));
    // Radii are kept in tenths and sigma in hundredths of a pixel, so the key compares as whole
    // numbers.
    const MaskKey key{shape.width(),
                      shape.height(),
                      qRound(radii.topLeft * 10),
                      qRound(radii.topRight * 10),
                      qRound(radii.bottomRight * 10),
                      qRound(radii.bottomLeft * 10),
                      qRound(s * 100)};
    // Blurred black masks by shape; the cost is in pixels.
    static QCache<MaskKey, QImage> cache(16 * 1024 * 1024);

    // The cache owns the mask, and a later insert may evict it, so the pointer must not be kept
    // beyond this call.
    QImage* mask = cache.object(key);
    if (!mask) {
        auto image = std::make_unique<QImage>(shape + QSize(2 * pad, 2 * pad), QImage::Format_ARGB32_Premultiplied);
        image->fill(Qt::transparent);
        {
            // The block ends the painter before blurAndTint() works on the pixels directly.
            QPainter p(image.get());
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(radii.path(QRectF(pad, pad, rect.width(), rect.height())), Qt::black);
        }
        blurAndTint(*image, s, QColor(0, 0, 0, 255));
        const int cost = std::max(1, image->width() * image->height());
        // The pointer is taken before release() hands the image to the cache.
        mask = image.get();
        if (!cache.insert(key, image.release(), cost))
            return; // larger than the whole cache; QCache has deleted it
    }
    QImage tinted(mask->size(), QImage::Format_ARGB32_Premultiplied);
    tinted.fill(color);
    {
        QPainter p(&tinted);
        // DestinationIn keeps the colour already there and multiplies it by the mask's alpha.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawImage(0, 0, *mask);
    }
    // Moves back by pad, because the shape starts at (pad, pad) inside the mask.
    painter.drawImage(rect.topLeft() + offset - QPointF(pad, pad), tinted);
}
