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
        const RangePoint& pi = _points[i];
        const RangePoint& pj = _points[j];
        if ((pi.lat > lat) != (pj.lat > lat)) {
            const double crossingLon = (pj.lon - pi.lon) * (lat - pi.lat) / (pj.lat - pi.lat) + pi.lon;
            if (lon < crossingLon)
                inside = !inside;
        }
    }
    return inside;
}

SpeciesRange::SpeciesRange(std::vector<const RangePolygon*> polygons) : _polygons(std::move(polygons)) {}

bool SpeciesRange::contains(GeoPoint point) const
{
    return std::any_of(_polygons.begin(), _polygons.end(),
                       [&](const RangePolygon* polygon) { return polygon->contains(point); });
}

bool SpeciesRange::intersectsTile(GeoBox tile) const
{
    return std::any_of(_polygons.begin(), _polygons.end(), [&](const RangePolygon* polygon) {
        const bool misses = tile.north < polygon->minLat() || tile.south > polygon->maxLat()
                            || tile.east < polygon->minLon() || tile.west > polygon->maxLon();
        return !misses;
    });
}
