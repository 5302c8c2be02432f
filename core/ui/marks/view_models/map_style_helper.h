#pragma once

#include "core/data/models/ais_map_vessel.h"
#include "core/data/models/map_annotation.h"
#include "core/utils/geo/geo_point.h"
#include "core/utils/geo/great_circle.h"
#include "core/utils/insertion_ordered_map.h"

#include <QString>
#include <nlohmann/json.hpp>

#include <limits>
#include <optional>
#include <string>
#include <vector>

class DeploymentConfig;

// The sources of the per-species productivity preview tiles. The three upstream templates use
// the placeholders __Z__, __X__ and __Y__.
struct ProductivityRasterSources {
    QString sstTemplate;
    QString chlTemplate;
    QString aggTemplate;
    QString fishId;
    QString proxyBaseUrl; // "http://127.0.0.1:<port>/tiles"
};

// Turns the chart's features into GeoJSON (RFC 7946) for the map page's sources, and builds tile
// URLs through the local tile proxy for views that draw tiles outside the main map. Stateless.
// Coordinates are [longitude, latitude] in degrees; key order is part of the output.
class MapStyleHelper {
public:
    // {"type": "FeatureCollection", "features": []}
    static nlohmann::ordered_json emptyFeatureCollection();

    // One MultiLineString feature of the segments with more than one point, in order; the empty
    // collection when there is none.
    static nlohmann::ordered_json breadcrumbGeoJson(const std::vector<std::vector<GeoPoint>>& segments);
    // A LineString feature; none gives the empty collection.
    static nlohmann::ordered_json courseLineGeoJson(const std::optional<std::vector<GeoPoint>>& coordinates);
    // A copy of the feature; none gives the empty collection.
    static nlohmann::ordered_json navigationLineGeoJson(const std::optional<nlohmann::ordered_json>& feature);
    // One point feature per marked point, in table order, with the point's id as feature id and
    // the properties "title" and "selected".
    static nlohmann::ordered_json annotationGeoJson(const InsertionOrderedMap<MapAnnotation>& points,
                                                    const std::optional<QString>& selectedId);
    // One point feature per vessel with a position, in input order, without a feature id;
    // properties "mmsi", "name", "heading" (heading, else course, else 0.0), "sog" (else 0.0),
    // "selected". Vessels at exactly 0°, 0° are known only from static reports and are left out.
    static nlohmann::ordered_json aisGeoJson(const std::vector<AisMapVessel>& vessels,
                                             std::optional<qint64> selectedMmsi);

    // The same two documents as compact JSON text, written directly (no JSON tree): several times
    // faster for the sources the map rewrites on every change. Numbers are in their shortest
    // round-trip form ("41.5", "5.0", "-0.0001"; exponent form only below 1e-6 and from 1e21);
    // a number that is not finite is written as null.
    static std::string breadcrumbGeoJsonText(const std::vector<std::vector<GeoPoint>>& segments);
    static std::string aisGeoJsonText(const std::vector<AisMapVessel>& vessels, std::optional<qint64> selectedMmsi);
    // annotationGeoJson as text, of the first `maxPoints` points in table order (and the selected
    // one wherever it is): a store can hold more points than the map can draw.
    static std::string annotationGeoJsonText(const InsertionOrderedMap<MapAnnotation>& points,
                                             const std::optional<QString>& selectedId,
                                             qsizetype maxPoints = std::numeric_limits<qsizetype>::max());

    // proxyBaseUrl + "/{z}/{x}/{y}.png?url=" + the bathymetry service's tile template.
    static QString bathymetryProxyTileUrl(const QString& proxyBaseUrl, const DeploymentConfig& deployment);
    // The proxy's productivity route ("/productivity" in place of the first "/tiles") with
    // "/{z}/{x}/{y}.png?" and sst, chl, agg, dem, fish in this order, each value encoded as a
    // URI component. No mode and no habitat: the proxy renders the species preset visually.
    static QString buildProductivityRasterUrl(const ProductivityRasterSources& sources,
                                              const DeploymentConfig& deployment);

private:
    static QString _proxyTileUrl(const QString& proxyBaseUrl, const QString& extension,
                                 const QString& upstreamTemplate);
    static QString _productivityProxyBase(const QString& proxyBaseUrl);
};

// The great-circle path (Geo::greatCircleSegments) as a GeoJSON feature with empty properties:
// a LineString, or a MultiLineString when it crosses the antimeridian. Identical ends give a
// one-position LineString.
nlohmann::ordered_json generateGreatCircleFeature(const GreatCircleLine& line);
