/*
 * Builds the GeoJSON documents and tile URLs that the map draws from. Tracks, vessels and marked
 * points come in two forms: a Json tree, and text appended straight to one string, which avoids
 * building a tree for large data. Both forms must keep the same members, filters and fallbacks, so
 * a change to one belongs in the other as well. The text forms share appendNumber and
 * appendString, which keep each value valid JSON, while brackets and commas are the business of
 * each writer. Where there is nothing to draw, the line builders return an empty feature
 * collection.
 */
#include "core/ui/marks/view_models/map_style_helper.h"

#include "core/utils/deployment_config.h"
#include "core/utils/number_text.h"
#include "core/utils/uri_encoding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

using Json = nlohmann::ordered_json;

// A GeoJSON position: [longitude, latitude].
Json position(GeoPoint point)
{
    Json out = Json::array();
    // Json has no reserve of its own, so get_ref reaches the vector inside it.
    out.get_ref<Json::array_t&>().reserve(2);
    out.push_back(point.lon);
    out.push_back(point.lat);
    return out;
}

Json lineOf(const std::vector<GeoPoint>& points)
{
    Json out = Json::array();
    out.get_ref<Json::array_t&>().reserve(points.size());
    for (const GeoPoint& p : points)
        out.push_back(position(p));
    return out;
}

Json feature(Json geometry)
{
    // GeoJSON requires a properties member in a feature even when it is empty.
    return Json{{"type", "Feature"}, {"geometry", std::move(geometry)}, {"properties", Json::object()}};
}

QString withoutTrailingSlash(QString base)
{
    // A loop, so that several slashes go as well; callers append a path that begins with one.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

// Appends the shortest text that reads back as the same double, as NumberText::plain writes it.
// Track coordinates carry at most five decimals; those are written from their integer form,
// which is exact (k / 10⁵ is the nearest double to that decimal, so no shorter text reads back
// as it). Anything else takes the general path.
void appendNumber(std::string& out, double value)
{
    // JSON has no NaN or infinity, and null keeps the document parseable.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    const double magnitude = std::abs(value);
    // Below 1e9 the scaled value stays under 1e14, which a double holds exactly as an integer.
    // Zero fails the lower bound and takes the general path.
    if (magnitude >= 1e-5 && magnitude < 1e9) {
        const double scaled = std::nearbyint(magnitude * 1e5);
        const auto units = static_cast<long long>(scaled);
        // Dividing back proves that five decimals are enough. 24.93545 gives 2493545 units and
        // matches; 24.935451 rounds to the same units, does not match and takes the general path.
        if (double(units) / 1e5 == magnitude) {
            // The longest text has a sign, nine whole digits, the point and five decimals: 16
            // characters.
            char digits[32];
            char* end = digits + sizeof digits;
            char* p = end;
            long long whole = units / 100000;
            int fraction = int(units % 100000);
            int fractionDigits = 5;
            // Drops trailing zeros but keeps one decimal: 2.5 starts with fraction 50000 and ends
            // with 5 and one digit, while 3 is written as 3.0.
            while (fractionDigits > 1 && fraction % 10 == 0) {
                fraction /= 10;
                --fractionDigits;
            }
            // Digits are written backwards from the end of the buffer. Going by the digit count
            // rather than by the value keeps leading zeros: 12.05 leaves fraction 5 with two
            // digits, written as 05.
            for (int i = 0; i < fractionDigits; ++i) {
                *--p = char('0' + fraction % 10);
                fraction /= 10;
            }
            *--p = '.';
            // Runs at least once, so that 0.5 gets its leading zero.
            do {
                *--p = char('0' + whole % 10);
                whole /= 10;
            } while (whole > 0);
            if (value < 0)
                *--p = '-';
            out.append(p, end);
            return;
        }
    }
    out += NumberText::plain(value).toStdString();
}

void appendString(std::string& out, const QString& text)
{
    // Dumping a Json string adds the quotes and escapes; the replace handler substitutes invalid
    // UTF-8 where the default would throw.
    out += Json(text.toStdString()).dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace

Json MapStyleHelper::emptyFeatureCollection()
{
    return Json{{"type", "FeatureCollection"}, {"features", Json::array()}};
}

Json MapStyleHelper::breadcrumbGeoJson(const std::vector<std::vector<GeoPoint>>& segments)
{
    Json lines = Json::array();
    for (const auto& segment : segments) {
        // A GeoJSON line needs at least two positions, so a segment with a single point is left
        // out.
        if (segment.size() > 1)
            lines.push_back(lineOf(segment));
    }
    if (lines.empty())
        return emptyFeatureCollection();
    return feature(Json{{"type", "MultiLineString"}, {"coordinates", std::move(lines)}});
}

Json MapStyleHelper::courseLineGeoJson(const std::optional<std::vector<GeoPoint>>& coordinates)
{
    if (!coordinates)
        return emptyFeatureCollection();
    return feature(Json{{"type", "LineString"}, {"coordinates", lineOf(*coordinates)}});
}

Json MapStyleHelper::navigationLineGeoJson(const std::optional<Json>& feature)
{
    if (!feature)
        return emptyFeatureCollection();
    // The parameter hides the helper function of the same name; it is already a whole feature and
    // passes through unchanged.
    return *feature;
}

Json MapStyleHelper::annotationGeoJson(const InsertionOrderedMap<MapAnnotation>& points,
                                       const std::optional<QString>& selectedId)
{
    Json features = Json::array();
    for (const auto& [id, point] : points) {
        features.push_back(Json{
            {"type", "Feature"},
            {"id", id.toStdString()},
            {"geometry", Json{{"type", "Point"}, {"coordinates", position(point.point)}}},
            {"properties", Json{{"title", point.title.toStdString()}, {"selected", selectedId && *selectedId == id}}},
        });
    }
    return Json{{"type", "FeatureCollection"}, {"features", std::move(features)}};
}

Json MapStyleHelper::aisGeoJson(const std::vector<AisMapVessel>& vessels, std::optional<qint64> selectedMmsi)
{
    Json features = Json::array();
    features.get_ref<Json::array_t&>().reserve(vessels.size());
    for (const AisMapVessel& vessel : vessels) {
        // Both coordinates must be zero for a vessel to be left out; one on the equator or the
        // prime meridian alone is kept.
        if (vessel.lat == 0 && vessel.lng == 0)
            continue;
        // A missing heading falls back to the course, then to 0: no heading and a cog of 87 gives
        // 87. A missing name becomes an empty string, so every member is present in each feature.
        features.push_back(Json{
            {"type", "Feature"},
            {"geometry", Json{{"type", "Point"}, {"coordinates", position({.lat = vessel.lat, .lon = vessel.lng})}}},
            {"properties",
             Json{
                 {"mmsi", vessel.mmsi},
                 {"name", vessel.name ? vessel.name->toStdString() : std::string()},
                 {"heading", vessel.heading.value_or(vessel.cog.value_or(0.0))},
                 {"sog", vessel.sog.value_or(0.0)},
                 {"selected", selectedMmsi && *selectedMmsi == vessel.mmsi},
             }},
        });
    }
    return Json{{"type", "FeatureCollection"}, {"features", std::move(features)}};
}

std::string MapStyleHelper::breadcrumbGeoJsonText(const std::vector<std::vector<GeoPoint>>& segments)
{
    // Counts the points of drawable segments alone, by the same rule as the loop below, so zero
    // means that no line would be written.
    std::size_t points = 0;
    for (const auto& segment : segments)
        points += segment.size() > 1 ? segment.size() : 0;
    if (points == 0)
        return emptyFeatureCollection().dump();

    std::string out;
    // An estimate that saves regrowth, not a limit: 1000 points reserve 24096 bytes, and longer
    // text still fits by growing.
    out.reserve(96 + points * 24);
    out += R"({"type":"Feature","geometry":{"type":"MultiLineString","coordinates":[)";
    bool firstLine = true;
    for (const auto& segment : segments) {
        if (segment.size() < 2)
            continue;
        out += firstLine ? "[" : ",[";
        // Cleared after the size check, so a skipped segment at the start leaves no stray comma.
        firstLine = false;
        bool firstPoint = true;
        for (const GeoPoint& p : segment) {
            out += firstPoint ? "[" : ",[";
            firstPoint = false;
            appendNumber(out, p.lon);
            out += ',';
            appendNumber(out, p.lat);
            out += ']';
        }
        out += ']';
    }
    out += R"(]},"properties":{}})";
    return out;
}

std::string MapStyleHelper::aisGeoJsonText(const std::vector<AisMapVessel>& vessels, std::optional<qint64> selectedMmsi)
{
    std::string out;
    out.reserve(48 + vessels.size() * 176);
    out += R"({"type":"FeatureCollection","features":[)";
    bool first = true;
    for (const AisMapVessel& vessel : vessels) {
        // Tested before the comma is written, since a skipped vessel must leave no separator
        // behind.
        if (vessel.lat == 0 && vessel.lng == 0)
            continue;
        out += first ? "" : ",";
        first = false;
        out += R"({"type":"Feature","geometry":{"type":"Point","coordinates":[)";
        appendNumber(out, vessel.lng);
        out += ',';
        appendNumber(out, vessel.lat);
        out += R"(]},"properties":{"mmsi":)";
        out += std::to_string(vessel.mmsi);
        out += R"(,"name":)";
        appendString(out, vessel.name.value_or(QString()));
        out += R"(,"heading":)";
        appendNumber(out, vessel.heading.value_or(vessel.cog.value_or(0.0)));
        out += R"(,"sog":)";
        appendNumber(out, vessel.sog.value_or(0.0));
        // Both variants also close the properties and the feature, so their braces must stay
        // alike.
        out += selectedMmsi && *selectedMmsi == vessel.mmsi ? R"(,"selected":true}})" : R"(,"selected":false}})";
    }
    out += "]}";
    return out;
}

std::string MapStyleHelper::annotationGeoJsonText(const InsertionOrderedMap<MapAnnotation>& points,
                                                  const std::optional<QString>& selectedId, qsizetype maxPoints)
{
    std::string out;
    // A negative maximum counts as 0. With 500 points, a maximum of 200 draws 200 and a maximum of
    // -1 draws none in the loop.
    const qsizetype drawn = std::min(points.size(), std::max<qsizetype>(maxPoints, 0));
    out.reserve(48 + std::size_t(drawn) * 128);
    out += R"({"type":"FeatureCollection","features":[)";
    bool first = true;
    const auto append = [&out, &first, &selectedId](const QString& id, const MapAnnotation& point) {
        out += first ? "" : ",";
        first = false;
        out += R"({"type":"Feature","id":)";
        appendString(out, id);
        out += R"(,"geometry":{"type":"Point","coordinates":[)";
        appendNumber(out, point.point.lon);
        out += ',';
        appendNumber(out, point.point.lat);
        out += R"(]},"properties":{"title":)";
        appendString(out, point.title);
        out += selectedId && *selectedId == id ? R"(,"selected":true}})" : R"(,"selected":false}})";
    };
    qsizetype written = 0;
    bool selectedWritten = false;
    for (const auto& [id, point] : points) {
        // Checked before appending, so that a limit of 0 writes nothing here.
        if (written == drawn)
            break;
        append(id, point);
        selectedWritten = selectedWritten || (selectedId && *selectedId == id);
        ++written;
    }
    // A selected point beyond the limit is added at the end, so the result can hold one feature
    // more than maxPoints: with 3 points, a maximum of 2 and the third selected, all three are
    // written. A selected id that is not in the table adds nothing.
    if (selectedId && !selectedWritten) {
        if (const MapAnnotation* selected = points.find(*selectedId))
            append(*selectedId, *selected);
    }
    out += "]}";
    return out;
}

QString MapStyleHelper::_proxyTileUrl(const QString& proxyBaseUrl, const QString& extension,
                                      const QString& upstreamTemplate)
{
    // The upstream template goes in unencoded, which keeps its {z}, {x} and {y} placeholders
    // literal.
    return proxyBaseUrl + QStringLiteral("/{z}/{x}/{y}.") + extension + QStringLiteral("?url=") + upstreamTemplate;
}

QString MapStyleHelper::_productivityProxyBase(const QString& proxyBaseUrl)
{
    QString base = proxyBaseUrl;
    const qsizetype at = base.indexOf(QLatin1String("/tiles"));
    // The 6 is the length of "/tiles". Only the first occurrence changes, so "host/tiles/v1"
    // becomes "host/productivity/v1"; a base without it is returned as it is.
    if (at >= 0)
        base.replace(at, 6, QStringLiteral("/productivity"));
    return base;
}

QString MapStyleHelper::bathymetryProxyTileUrl(const QString& proxyBaseUrl, const DeploymentConfig& deployment)
{
    const QString upstream = withoutTrailingSlash(deployment.value(DeploymentKey::kBathymetryTileBaseUrl))
                             + QStringLiteral("/{z}/{x}/{y}");
    return _proxyTileUrl(proxyBaseUrl, QStringLiteral("png"), upstream);
}

QString MapStyleHelper::buildProductivityRasterUrl(const ProductivityRasterSources& sources,
                                                   const DeploymentConfig& deployment)
{
    // These placeholders differ from the {z}, {x} and {y} of the outer URL, so filling in the
    // outer ones leaves the elevation template intact.
    const QString dem = withoutTrailingSlash(deployment.value(DeploymentKey::kTerrainDemBaseUrl))
                        + QStringLiteral("/tiles/__Z__/__X__/__Y__");
    // Each value is encoded, because a raw & or = inside a template would split the query.
    const QStringList params{
        QStringLiteral("sst=") + UriEncoding::encodeComponent(sources.sstTemplate),
        QStringLiteral("chl=") + UriEncoding::encodeComponent(sources.chlTemplate),
        QStringLiteral("agg=") + UriEncoding::encodeComponent(sources.aggTemplate),
        QStringLiteral("dem=") + UriEncoding::encodeComponent(dem),
        QStringLiteral("fish=") + UriEncoding::encodeComponent(sources.fishId),
    };
    return _productivityProxyBase(sources.proxyBaseUrl) + QStringLiteral("/{z}/{x}/{y}.png?")
           + params.join(QLatin1Char('&'));
}

Json generateGreatCircleFeature(const GreatCircleLine& line)
{
    const std::vector<std::vector<GeoPoint>> segments = Geo::greatCircleSegments(line);
    // A single segment becomes a plain LineString; any other number, zero included, becomes a
    // MultiLineString.
    if (segments.size() == 1)
        return feature(Json{{"type", "LineString"}, {"coordinates", lineOf(segments.front())}});
    Json lines = Json::array();
    for (const auto& segment : segments)
        lines.push_back(lineOf(segment));
    return feature(Json{{"type", "MultiLineString"}, {"coordinates", std::move(lines)}});
}
