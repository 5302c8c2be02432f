#pragma once

#include "core/utils/geo/geo_box.h"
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
    // Appends the longitudes where the edges cross the parallel at `lat` (the rays of
    // contains() cross an odd number of them east of a point inside).
    void appendCrossings(double lat, std::vector<double>& crossings) const;

private:
    // The longitude where the edge from a to b crosses the parallel at `lat`; true when it does.
    static bool crossing(const RangePoint& a, const RangePoint& b, double lat, double& lon)
    {
        if ((a.lat > lat) == (b.lat > lat))
            return false;
        lon = (b.lon - a.lon) * (lat - a.lat) / (b.lat - a.lat) + a.lon;
        return true;
    }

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
    // contains() along one parallel, for many longitudes: the polygons' crossings of the
    // parallel are worked out once, each longitude then costs a few comparisons. The same
    // answers as contains() at that latitude.
    class Parallel {
    public:
        Parallel(const SpeciesRange& range, double lat);
        bool contains(double lon) const;

    private:
        struct Crossed {
            const RangePolygon* polygon;
            std::size_t first; // in _crossings
            std::size_t count;
        };
        std::vector<Crossed> _polygons; // those whose latitude band holds the parallel
        std::vector<double> _crossings;
    };

    // True when the box overlaps the bounding box of any polygon; touching edges overlap.
    // A tile that overlaps a box but not the polygon still counts.
    bool intersectsTile(GeoBox tile) const;

private:
    std::vector<const RangePolygon*> _polygons;
};
