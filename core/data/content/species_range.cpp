#include "core/data/content/species_range.h"

#include <algorithm>

RangePolygon::RangePolygon(std::vector<RangePoint> points) : _points(std::move(points))
{
    if (_points.empty())
        return;
    _minLat = _maxLat = _points.front().lat;
    _minLon = _maxLon = _points.front().lon;
    for (const RangePoint& p : _points) {
        _minLat = std::min(_minLat, p.lat);
        _maxLat = std::max(_maxLat, p.lat);
        _minLon = std::min(_minLon, p.lon);
        _maxLon = std::max(_maxLon, p.lon);
    }
}

bool RangePolygon::contains(GeoPoint point) const
{
    const double lat = point.lat;
    const double lon = point.lon;
    // Written so that a non-number position is outside.
    if (_points.empty() || !(lat >= _minLat) || !(lat <= _maxLat) || !(lon >= _minLon) || !(lon <= _maxLon))
        return false;
    bool inside = false;
    std::size_t j = _points.size() - 1;
    for (std::size_t i = 0; i < _points.size(); j = i++) {
        double crossingLon;
        if (crossing(_points[i], _points[j], lat, crossingLon) && lon < crossingLon)
            inside = !inside;
    }
    return inside;
}

void RangePolygon::appendCrossings(double lat, std::vector<double>& crossings) const
{
    if (_points.empty())
        return;
    std::size_t j = _points.size() - 1;
    for (std::size_t i = 0; i < _points.size(); j = i++) {
        double crossingLon;
        if (crossing(_points[i], _points[j], lat, crossingLon))
            crossings.push_back(crossingLon);
    }
}

SpeciesRange::SpeciesRange(std::vector<const RangePolygon*> polygons) : _polygons(std::move(polygons)) {}

bool SpeciesRange::contains(GeoPoint point) const
{
    return std::any_of(_polygons.begin(), _polygons.end(),
                       [&](const RangePolygon* polygon) { return polygon->contains(point); });
}

SpeciesRange::Parallel::Parallel(const SpeciesRange& range, double lat)
{
    for (const RangePolygon* polygon : range._polygons) {
        // Written so that a non-number latitude holds no polygon.
        if (polygon->points().empty() || !(lat >= polygon->minLat()) || !(lat <= polygon->maxLat()))
            continue;
        const std::size_t first = _crossings.size();
        polygon->appendCrossings(lat, _crossings);
        _polygons.push_back({polygon, first, _crossings.size() - first});
    }
}

bool SpeciesRange::Parallel::contains(double lon) const
{
    return std::any_of(_polygons.begin(), _polygons.end(), [&](const Crossed& crossed) {
        if (!(lon >= crossed.polygon->minLon()) || !(lon <= crossed.polygon->maxLon()))
            return false;
        bool inside = false;
        for (std::size_t i = crossed.first; i < crossed.first + crossed.count; ++i) {
            if (lon < _crossings[i])
                inside = !inside;
        }
        return inside;
    });
}

bool SpeciesRange::intersectsTile(GeoBox tile) const
{
    return std::any_of(_polygons.begin(), _polygons.end(), [&](const RangePolygon* polygon) {
        const bool misses = tile.north < polygon->minLat() || tile.south > polygon->maxLat()
                            || tile.east < polygon->minLon() || tile.west > polygon->maxLon();
        return !misses;
    });
}
