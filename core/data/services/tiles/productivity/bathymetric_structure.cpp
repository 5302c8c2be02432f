#include "core/data/services/tiles/productivity/bathymetric_structure.h"

#include "core/data/services/tiles/productivity/score_clamp.h"
#include "core/utils/geo/web_mercator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

std::optional<double> BathymetricStructure::sampleDepth(const DepthGrid& depths, int px, int py)
{
    return depths.at(px, py);
}

std::optional<double> BathymetricStructure::sampleDepthBilinear(const DepthGrid& depths, double fx, double fy)
{
    const DepthGrid::Axis x = DepthGrid::axis(fx, depths.width());
    const DepthGrid::Axis y = DepthGrid::axis(fy, depths.height());
    if (!x.inside || !y.inside)
        return std::nullopt;
    const double depth = depths.bilinear(x, y);
    if (std::isnan(depth))
        return std::nullopt;
    return depth;
}

double BathymetricStructure::reflectCoordFar(double v, double maxIndex)
{
    if (!(maxIndex > 0))
        return 0;
    // The search reaches at most a few pixels beyond an edge: one mirror covers it without
    // the (slow) remainder, and gives the same number as the general fold below.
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

std::optional<BathymetricStructure::Signal> BathymetricStructure::signal(const DepthGrid* depths,
                                                                         std::optional<int> structureZoom,
                                                                         double latitude, double fx, double fy)
{
    return RowSearch(depths, structureZoom, latitude, fy).at(fx);
}

BathymetricStructure::RowSearch::RowSearch(const DepthGrid* depths, std::optional<int> structureZoom, double latitude,
                                           double fy)
{
    if (!depths || !structureZoom || *structureZoom < kMinStructureZoom)
        return;
    // Without a centre row, or with a degenerate pixel size, no position of the row has a signal.
    if (!DepthGrid::axis(fy, depths->height()).inside)
        return;
    const double metresPerPixel = WebMercator::metresPerPixel(latitude, *structureZoom);
    if (!(metresPerPixel > 0))
        return;
    _radius = std::max(1.0, kSearchDistanceM / metresPerPixel);
    for (int dy = -1; dy <= 1; ++dy) {
        _rows[std::size_t(dy + 1)] = DepthGrid::axis(reflectCoord(fy + dy * _radius, depths->height() - 1),
                                                     depths->height());
    }
    _depths = depths;
}

std::optional<BathymetricStructure::Signal> BathymetricStructure::RowSearch::at(double fx) const
{
    if (!_depths)
        return std::nullopt;
    // The centre is not mirrored; on a row with a signal the middle sample row is fy itself.
    const DepthGrid::Axis centreColumn = DepthGrid::axis(fx, _depths->width());
    if (!centreColumn.inside)
        return std::nullopt;
    const double centre = _depths->bilinear(centreColumn, _rows[1]);
    if (std::isnan(centre))
        return std::nullopt;
    double confidence;
    if (centre <= kFullConfidenceDepthM) {
        confidence = 1;
    } else if (centre >= kNoConfidenceDepthM) {
        confidence = 0;
    } else {
        const double f = (centre - kFullConfidenceDepthM) / (kNoConfidenceDepthM - kFullConfidenceDepthM);
        confidence = 1 - f * f * (3 - 2 * f);
    }
    if (!(confidence > 0))
        return std::nullopt;

    const int width = _depths->width();
    const std::array<DepthGrid::Axis, 3> columns{
        DepthGrid::axis(reflectCoord(fx - _radius, width - 1), width),
        centreColumn,
        DepthGrid::axis(reflectCoord(fx + _radius, width - 1), width),
    };
    // Every difference is ≥ 0 or NaN (a neighbour without a depth), and std::max keeps its
    // first argument against a NaN: neighbours without a depth drop out, in any order.
    double relief = 0;
    for (std::size_t row = 0; row < 3; ++row) {
        if (!_rows[row].inside)
            continue;
        for (std::size_t column = 0; column < 3; ++column) {
            if ((row == 1 && column == 1) || !columns[column].inside)
                continue;
            relief = std::max(relief, std::fabs(_depths->bilinear(columns[column], _rows[row]) - centre));
        }
    }
    return Signal{confidence, scoreClamp(relief / kReliefScaleM, 0, 1)};
}

double BathymetricStructure::sourcePixelDouble(int v, int d, int p)
{
    if (d <= 0)
        return p;
    const qint64 within = qint64(v) - ((qint64(v) >> d) << d);
    return (double(within) * 256 + p + 0.5) / std::ldexp(1.0, d) - 0.5;
}
