#include "core/data/services/tiles/productivity/bathymetric_structure.h"

#include "core/data/services/tiles/productivity/score_clamp.h"
#include "core/utils/geo/web_mercator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

// Neighbours of the relief search in units of the radius: (columns, rows).
constexpr std::array<std::array<int, 2>, 8> kNeighbourOffsets{{
    {-1, -1},
    {0, -1},
    {1, -1},
    {-1, 0},
    {1, 0},
    {-1, 1},
    {0, 1},
    {1, 1},
}};

} // namespace

std::optional<double> BathymetricStructure::sampleDepth(const DepthGrid& depths, int px, int py)
{
    return depths.at(px, py);
}

std::optional<double> BathymetricStructure::sampleDepthBilinear(const DepthGrid& depths, double fx, double fy)
{
    if (depths.width() <= 0 || depths.height() <= 0)
        return std::nullopt;
    // Written so that a non-number position fails every test.
    if (!(fx >= 0) || !(fy >= 0) || !(fx <= depths.width() - 1) || !(fy <= depths.height() - 1))
        return std::nullopt;
    const int x0 = int(std::floor(fx));
    const int y0 = int(std::floor(fy));
    const int x1 = std::min(x0 + 1, depths.width() - 1);
    const int y1 = std::min(y0 + 1, depths.height() - 1);
    // The four corners lie inside; NaN marks a corner without data.
    const double d00 = depths.raw(x0, y0);
    const double d10 = depths.raw(x1, y0);
    const double d01 = depths.raw(x0, y1);
    const double d11 = depths.raw(x1, y1);
    if (std::isnan(d00) || std::isnan(d10) || std::isnan(d01) || std::isnan(d11))
        return std::nullopt;
    const double tx = fx - x0;
    const double ty = fy - y0;
    return (d00 * (1 - tx) + d10 * tx) * (1 - ty) + (d01 * (1 - tx) + d11 * tx) * ty;
}

double BathymetricStructure::reflectCoord(double v, double maxIndex)
{
    if (!(maxIndex > 0))
        return 0;
    // The search reaches at most a few pixels beyond an edge: one mirror covers it without
    // the (slow) remainder, and gives the same number as the general fold below.
    if (v >= 0 && v <= maxIndex)
        return v;
    if (v < 0 && v >= -maxIndex)
        return -v;
    if (v > maxIndex && v < 2 * maxIndex)
        return 2 * maxIndex - v;
    // Mirror fold with period 2 × maxIndex, computed directly for large values.
    const double period = 2 * maxIndex;
    double r = std::fmod(std::fabs(v), period);
    if (r > maxIndex)
        r = period - r;
    return r;
}

double BathymetricStructure::localReliefM(const DepthGrid& depths, double fx, double fy, double radius,
                                          double centreDepth)
{
    double result = 0;
    for (const auto& [dx, dy] : kNeighbourOffsets) {
        const double sx = reflectCoord(fx + dx * radius, depths.width() - 1);
        const double sy = reflectCoord(fy + dy * radius, depths.height() - 1);
        const auto d = sampleDepthBilinear(depths, sx, sy);
        if (!d)
            continue;
        result = std::max(result, std::fabs(*d - centreDepth));
    }
    return result;
}

std::optional<BathymetricStructure::Signal> BathymetricStructure::signal(const DepthGrid* depths,
                                                                         std::optional<int> structureZoom,
                                                                         double latitude, double fx, double fy)
{
    if (!depths || !structureZoom || *structureZoom < kMinStructureZoom)
        return std::nullopt;
    const auto centre = sampleDepthBilinear(*depths, fx, fy);
    if (!centre)
        return std::nullopt;
    double confidence;
    if (*centre <= kFullConfidenceDepthM) {
        confidence = 1;
    } else if (*centre >= kNoConfidenceDepthM) {
        confidence = 0;
    } else {
        const double f = (*centre - kFullConfidenceDepthM) / (kNoConfidenceDepthM - kFullConfidenceDepthM);
        confidence = 1 - f * f * (3 - 2 * f);
    }
    if (!(confidence > 0))
        return std::nullopt;
    const double metresPerPixel = WebMercator::metresPerPixel(latitude, *structureZoom);
    if (!(metresPerPixel > 0))
        return std::nullopt;
    const double radius = std::max(1.0, kSearchDistanceM / metresPerPixel);
    const double relief = localReliefM(*depths, fx, fy, radius, *centre);
    return Signal{confidence, scoreClamp(relief / kReliefScaleM, 0, 1)};
}

double BathymetricStructure::factor(const std::optional<Signal>& signal, double structureFloor)
{
    if (!signal)
        return 1;
    const double s = scoreClamp(structureFloor, 0, 1);
    return (s + (1 - s) * signal->reliefScore - 1) * signal->confidence + 1;
}

double BathymetricStructure::sourcePixelDouble(int v, int d, int p)
{
    if (d <= 0)
        return p;
    const qint64 within = qint64(v) - ((qint64(v) >> d) << d);
    return (double(within) * 256 + p + 0.5) / std::ldexp(1.0, d) - 0.5;
}
