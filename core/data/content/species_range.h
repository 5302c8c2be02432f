#pragma once

#include "core/utils/geo/geo_point.h"

#include <vector>

// One vertex of a range polygon, in degrees.
struct RangePoint {
    double lon = 0;
    double lat = 0;
};

// A simple polygon of (longitude, latitude) vertices; the last vertex connects back to the
// first. Longitudes do not wrap: a region across the antimeridian is two polygons.
class RangePolygon {
public:
    explicit RangePolygon(std::vector<RangePoint> points);

    const std::vector<RangePoint>& points() const { return _points; }
    double minLat() const { return _minLat; }
    double maxLat() const { return _maxLat; }
    double minLon() const { return _minLon; }
    double maxLon() const { return _maxLon; }

    // Bounding-box test first (edges inclusive), then even-odd ray casting eastwards
    // along the parallel.
    bool contains(GeoPoint point) const;

private:
    std::vector<RangePoint> _points;
    double _minLat = 0;
    double _maxLat = 0;
    double _minLon = 0;
    double _maxLon = 0;
};

// A species' geographic range: the union of its polygons. Polygons are shared between
// species and owned by the range table (species_ranges.h), which lives for the whole process
// and is never changed, so ranges may be read from any thread.
class SpeciesRange {
public:
    explicit SpeciesRange(std::vector<const RangePolygon*> polygons);

    const std::vector<const RangePolygon*>& polygons() const { return _polygons; }

    // True when any polygon contains the point.
    bool contains(GeoPoint point) const;
    // True when the box overlaps the bounding box of any polygon; touching edges overlap.
    // A tile that overlaps a box but not the polygon still counts.
    bool intersectsTile(double north, double east, double south, double west) const;

private:
    std::vector<const RangePolygon*> _polygons;
};
