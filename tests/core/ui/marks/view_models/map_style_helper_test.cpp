/*
 * Checks the GeoJSON and the tile URLs handed to the map: great-circle, breadcrumb, course and
 * navigation lines, points, AIS vessels and the proxy addresses. Many expectations are whole
 * documents compared as text, so member order and number spelling count, and ordered_json keeps
 * members in the order they were added. GeoPoint puts latitude first while GeoJSON puts longitude
 * first, so the pairs swap between input and expectation. The text writers are held against the
 * JSON builders on random and awkward values, and the last test covers the limit on drawn points.
 */
#include "core/ui/marks/view_models/map_style_helper.h"

#include "core/utils/deployment_config.h"
#include "core/utils/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

// Longitude comes first, as in GeoJSON. In the table below {10, 0} is therefore longitude 10 on
// the equator, while the matching .to = {0, 10} has its latitude first.
struct Position {
    double lon;
    double lat;
};

// The segments of a LineString or MultiLineString feature.
std::vector<std::vector<Position>> segmentsOf(const Json& feature)
{
    // The coordinates of a LineString are one line and those of a MultiLineString a list of lines.
    // Wrapping the former in a list of one lets the checks treat both alike. A missing member
    // makes at() throw, which fails the test.
    const Json& geometry = feature.at("geometry");
    std::vector<Json> lines;
    if (geometry.at("type") == "LineString")
        lines.push_back(geometry.at("coordinates"));
    else
        lines = geometry.at("coordinates").get<std::vector<Json>>();
    std::vector<std::vector<Position>> out;
    for (const Json& line : lines) {
        out.emplace_back();
        for (const Json& p : line)
            out.back().push_back({p.at(0).get<double>(), p.at(1).get<double>()});
    }
    return out;
}

} // namespace

TEST(GreatCircle, Lines)
{
    const struct {
        const char* name;
        GreatCircleLine line;
        const char* type;
        std::size_t segments;
        // A line of n steps has n + 1 positions: a pointCount of 32 gives 33, and the default
        // gives 101. The line across the antimeridian has 102, because the position at the break
        // is written in both segments, and identical ends collapse to a single one.
        std::size_t positions; // over all segments
        Position first;
        Position last;
        // Extra checks for one row; left empty where type, counts and ends say enough.
        std::function<void(const std::vector<std::vector<Position>>&)> check;
    } cases[] = {
        {"runsFromFromToTo",
         {.to = {0, 10}, .from = {0, 0}},
         "LineString",
         1,
         101,
         {0, 0},
         {10, 0},
         [](const auto& s) { EXPECT_NEAR(s[0][50].lon, 5, 1e-9); }},
        {"pointCount32", {.to = {5, 5}, .from = {-5, -5}, .pointCount = 32}, "LineString", 1, 33, {-5, -5}, {5, 5}, {}},
        {"identicalEnds", {.to = {12.5, -40}, .from = {12.5, -40}}, "LineString", 1, 1, {-40, 12.5}, {-40, 12.5}, {}},
        {"crossesTheAntimeridian",
         {.to = {0, -170}, .from = {0, 170}},
         "MultiLineString",
         2,
         102,
         {170, 0},
         {-170, 0},
         [](const auto& s) {
             // The first segment runs on to a position beyond 180, and the second starts with that
             // same position less 360, so the two pieces meet at the map's edge. The 20° here are
             // cut into 100 steps of 0.2°, so a position at 180.2 would come again as -179.8.
             const Position beyond = s[0].back();
             EXPECT_GT(beyond.lon, 180);
             EXPECT_NEAR(s[1].front().lon, beyond.lon - 360, 1e-9);
             EXPECT_EQ(s[1].front().lat, beyond.lat);
             for (const auto& segment : s) {
                 for (const Position& p : segment) {
                     EXPECT_NEAR(p.lat, 0, 1e-9);
                 }
             }
         }},
        {"overThePole",
         {.to = {80, 180}, .from = {80, 0}},
         "LineString",
         1,
         101,
         {0, 80},
         {180, 80},
         [](const auto& s) {
             // From 80° up over the pole and down to 80° is 20°, in steps of 0.2°, so position 50
             // is the pole itself. Longitude means nothing there and only latitude is checked; the
             // neighbours must lie on the two meridians, 0 and 180.
             EXPECT_NEAR(s[0][50].lat, 90, 1e-9);
             EXPECT_NEAR(s[0][49].lon, 0, 1e-9);
             EXPECT_NEAR(s[0][51].lon, 180, 1e-9);
         }},
        {"antipodalFollowsTheStartMeridianOverItsPole",
         {.to = {-10, -160}, .from = {10, 20}},
         "LineString",
         1,
         101,
         {20, 10},
         {-160, -10},
         [](const auto& s) {
             // Between opposite points every direction is equally short, so the line needs a rule:
             // it follows the start's own meridian over the nearer pole. Half a turn in 100 steps
             // makes 1.8° each, and from latitude 10 step 44 reaches 10 + 79.2 = 89.2, within one
             // step of the pole.
             double highest = -90;
             for (const Position& p : s[0]) {
                 highest = std::max(highest, p.lat);
                 // Compared exactly, without tolerance: a position may lie only on the start
                 // meridian, 20, or on the one opposite, -160.
                 EXPECT_TRUE(p.lon == 20 || p.lon == -160) << p.lon;
             }
             EXPECT_GE(highest, 90 - 1.8) << "over the north pole, steps of 1.8°";
         }},
        {"antipodalFromTheSouthGoesSouth",
         {.to = {30, 100}, .from = {-30, -80}},
         "LineString",
         1,
         101,
         {-80, -30},
         {100, 30},
         [](const auto& s) {
             // The mirror case: from -30, step 33 reaches -30 - 59.4 = -89.4, so the start's
             // hemisphere decides which pole is crossed.
             double lowest = 90;
             for (const Position& p : s[0])
                 lowest = std::min(lowest, p.lat);
             EXPECT_LE(lowest, -90 + 1.8) << "over the south pole";
         }},
        {"antipodalOnTheEquatorCrossingNoAntimeridian",
         {.to = {0, -10}, .from = {0, 170}},
         "LineString",
         1,
         101,
         {170, 0},
         {-10, 0},
         {}},
    };
    for (const auto& c : cases) {
        const Json feature = generateGreatCircleFeature(c.line);
        EXPECT_EQ(feature.at("type"), "Feature") << c.name;
        EXPECT_EQ(feature.at("properties"), Json::object()) << c.name;
        EXPECT_EQ(feature.at("geometry").at("type"), c.type) << c.name;
        const auto segments = segmentsOf(feature);
        // ASSERT, because the code below takes front() and back() and the row checks index s[0]
        // and s[1], which must exist.
        ASSERT_EQ(segments.size(), c.segments) << c.name;
        std::size_t count = 0;
        for (const auto& segment : segments) {
            count += segment.size();
            for (const Position& p : segment) {
                // The usual interpolation divides by the sine of the arc, which is zero for
                // identical and for opposite ends. Those rows would show up here as NaN or
                // infinity at positions that no other check looks at.
                ASSERT_TRUE(std::isfinite(p.lon) && std::isfinite(p.lat)) << c.name;
            }
        }
        EXPECT_EQ(count, c.positions) << c.name;
        EXPECT_NEAR(segments.front().front().lon, c.first.lon, 1e-9) << c.name;
        EXPECT_NEAR(segments.front().front().lat, c.first.lat, 1e-9) << c.name;
        const double lastLon = segments.back().back().lon;
        // The last longitude may be written a full turn away from the expected one: 200 against
        // -160 differs by 360, and the remainder makes that 0. The first longitude gets no such
        // allowance.
        EXPECT_NEAR(std::remainder(lastLon - c.last.lon, 360), 0, 1e-9) << c.name << " " << lastLon;
        EXPECT_NEAR(segments.back().back().lat, c.last.lat, 1e-9) << c.name;
        if (c.check) {
            // The row checks do not print their case, so the trace adds the name to their
            // failures.
            SCOPED_TRACE(c.name);
            c.check(segments);
        }
    }
    // Identical ends still give a LineString, with one position in it, and whole numbers keep
    // their ".0".
    EXPECT_EQ(generateGreatCircleFeature({.to = {12.5, -40}, .from = {12.5, -40}}).dump(),
              R"({"type":"Feature","geometry":{"type":"LineString","coordinates":[[-40.0,12.5]]},"properties":{}})");
}

TEST(MapStyleHelper, LineFeatures)
{
    // An empty collection stands for "nothing to draw" in every line form below, so the result is
    // a valid document even without a line.
    const std::string empty = R"({"type":"FeatureCollection","features":[]})";
    EXPECT_EQ(MapStyleHelper::breadcrumbGeoJson({}).dump(), empty);
    EXPECT_EQ(MapStyleHelper::breadcrumbGeoJson({{{1, 2}}, {}, {{3, 4}}}).dump(), empty) << "single points only";
    // Four stretches go in and two come out: the single point and the empty stretch are dropped,
    // since a line needs two positions. Latitude 41.5 with longitude -70.12345 is written as
    // [-70.12345,41.5].
    EXPECT_EQ(
        MapStyleHelper::breadcrumbGeoJson(
            {{{1, 2}}, {{41.5, -70.12345}, {41.50012, -70.12401}}, {}, {{0, 0}, {1, 1}, {2, 2}}})
            .dump(),
        R"({"type":"Feature","geometry":{"type":"MultiLineString","coordinates":[[[-70.12345,41.5],[-70.12401,41.50012]],)"
        R"([[0.0,0.0],[1.0,1.0],[2.0,2.0]]]},"properties":{}})");

    EXPECT_EQ(MapStyleHelper::courseLineGeoJson(std::nullopt).dump(), empty);
    EXPECT_EQ(
        MapStyleHelper::courseLineGeoJson(std::vector<GeoPoint>{{1, 2}, {3, 4}}).dump(),
        R"({"type":"Feature","geometry":{"type":"LineString","coordinates":[[2.0,1.0],[4.0,3.0]]},"properties":{}})");

    EXPECT_EQ(MapStyleHelper::navigationLineGeoJson(std::nullopt).dump(), empty);
    // A great-circle feature made elsewhere goes through unchanged; only its absence is replaced
    // by the empty collection.
    const Json navigation = generateGreatCircleFeature({.to = {1, 1}, .from = {0, 0}, .pointCount = 2});
    EXPECT_EQ(MapStyleHelper::navigationLineGeoJson(navigation), navigation);
}

TEST(MapStyleHelper, PointFeatures)
{
    InsertionOrderedMap<MapAnnotation> points;
    points.put(QStringLiteral("32.716, -117.161"),
               {QStringLiteral("32.716, -117.161"), QStringLiteral("Kelp"), {32.71598, -117.16123}});
    points.put(QStringLiteral("team:a"), {QStringLiteral("team:a"), QStringLiteral("Mate's <spot>"), {-1, 2}});
    // Features follow the order of insertion, and the one whose id equals the second argument is
    // marked as selected. The apostrophe and the angle brackets in the title stay as they are,
    // since JSON needs no escape for them.
    EXPECT_EQ(
        MapStyleHelper::annotationGeoJson(points, QStringLiteral("team:a")).dump(),
        R"({"type":"FeatureCollection","features":[)"
        R"({"type":"Feature","id":"32.716, -117.161","geometry":{"type":"Point","coordinates":[-117.16123,32.71598]},)"
        R"("properties":{"title":"Kelp","selected":false}},)"
        R"({"type":"Feature","id":"team:a","geometry":{"type":"Point","coordinates":[2.0,-1.0]},)"
        R"("properties":{"title":"Mate's <spot>","selected":true}}]})");

    // The rows leave out different fields to show what stands in for them. 222 has no heading and
    // takes its cog, 123.4; 333 has neither and gets 0.0, as does a missing sog. 444 sits at
    // exactly 0, 0 and is left out in spite of its heading and name, while 555, with only its
    // latitude at zero, is kept.
    const std::vector<AisMapVessel> vessels{
        {.mmsi = 111, .lat = 1, .lng = 2, .heading = 45.5, .cog = 90, .sog = 3.2, .name = QStringLiteral("ALPHA")},
        {.mmsi = 222, .lat = 1, .lng = 3, .cog = 123.4, .name = QStringLiteral("BRAVO")},
        {.mmsi = 333, .lat = -1, .lng = 4},
        {.mmsi = 444, .lat = 0, .lng = 0, .heading = 10, .name = QStringLiteral("STATIC ONLY")},
        {.mmsi = 555, .lat = 0, .lng = 7.5},
    };
    EXPECT_EQ(MapStyleHelper::aisGeoJson(vessels, 222).dump(),
              R"({"type":"FeatureCollection","features":[)"
              R"({"type":"Feature","geometry":{"type":"Point","coordinates":[2.0,1.0]},)"
              R"("properties":{"mmsi":111,"name":"ALPHA","heading":45.5,"sog":3.2,"selected":false}},)"
              R"({"type":"Feature","geometry":{"type":"Point","coordinates":[3.0,1.0]},)"
              R"("properties":{"mmsi":222,"name":"BRAVO","heading":123.4,"sog":0.0,"selected":true}},)"
              R"({"type":"Feature","geometry":{"type":"Point","coordinates":[4.0,-1.0]},)"
              R"("properties":{"mmsi":333,"name":"","heading":0.0,"sog":0.0,"selected":false}},)"
              R"({"type":"Feature","geometry":{"type":"Point","coordinates":[7.5,0.0]},)"
              R"("properties":{"mmsi":555,"name":"","heading":0.0,"sog":0.0,"selected":false}}]})");
    EXPECT_EQ(MapStyleHelper::aisGeoJson({}, std::nullopt).dump(), R"({"type":"FeatureCollection","features":[]})");
}

TEST(MapStyleHelper, TileUrlsThroughTheProxy)
{
    // One base URL ends in a slash and the other does not; the expected addresses have a single
    // slash at the join in both cases.
    const DeploymentConfig deployment({
        {DeploymentKey::kBathymetryTileBaseUrl, QStringLiteral("https://bathy.example.org/v1/")},
        {DeploymentKey::kTerrainDemBaseUrl, QStringLiteral("https://dem.example.org")},
    });
    const QString proxy = QStringLiteral("http://127.0.0.1:40123/tiles");
    // The upstream address is appended unescaped, so its {z}, {x} and {y} remain placeholders just
    // like those in the proxy's own path.
    EXPECT_EQ(MapStyleHelper::bathymetryProxyTileUrl(proxy, deployment),
              QStringLiteral(
                  "http://127.0.0.1:40123/tiles/{z}/{x}/{y}.png?url=https://bathy.example.org/v1/{z}/{x}/{y}"));

    const ProductivityRasterSources sources{
        .sstTemplate = QStringLiteral("https://sst.example.org/20250102/data_smoothed/__Z__/__X__/__Y__.png"),
        .chlTemplate = QStringLiteral("https://chl.example.org/20250102/data_smoothed/__Z__/__X__/__Y__.png"),
        .aggTemplate = QStringLiteral("https://agg.example.org/a b/__Z__/__X__/__Y__.png?k=v&x=1"),
        .fishId = QStringLiteral("tuna_bluefin_atlantic"),
        .proxyBaseUrl = proxy,
    };
    // Here each template is percent-encoded as a query value. Otherwise the "&x=1" inside the agg
    // address would read as a parameter of the outer URL; it becomes "%26x%3D1". Underscores and
    // letters need no encoding, so __Z__ comes through intact and apart from the {z} of the path.
    // The "/tiles" at the end of the proxy address gives way to "/productivity".
    EXPECT_EQ(MapStyleHelper::buildProductivityRasterUrl(sources, deployment),
              QStringLiteral("http://127.0.0.1:40123/productivity/{z}/{x}/{y}.png?"
                             "sst=https%3A%2F%2Fsst.example.org%2F20250102%2Fdata_smoothed%2F__Z__%2F__X__%2F__Y__.png"
                             "&chl=https%3A%2F%2Fchl.example.org%2F20250102%2Fdata_smoothed%2F__Z__%2F__X__%2F__Y__.png"
                             "&agg=https%3A%2F%2Fagg.example.org%2Fa%20b%2F__Z__%2F__X__%2F__Y__.png%3Fk%3Dv%26x%3D1"
                             "&dem=https%3A%2F%2Fdem.example.org%2Ftiles%2F__Z__%2F__X__%2F__Y__"
                             "&fish=tuna_bluefin_atlantic"));
}

// The text forms are the same documents as the JSON forms, with every number in its shortest
// round-trip text (NumberText::plain), whichever path wrote it.
TEST(MapStyleHelper, TextFormsWriteTheSameDocuments)
{
    // The seed is fixed, so a failure can be repeated with the same values.
    std::mt19937_64 random(12);
    std::uniform_real_distribution<double> degrees(-180, 180);
    std::vector<GeoPoint> mixed;
    for (int i = 0; i < 4000; ++i) {
        const double a = degrees(random);
        const double b = degrees(random);
        // Half with the five decimals the track store keeps, half arbitrary.
        mixed.push_back(i % 2 ? GeoPoint{std::round(a * 1e5) / 1e5, std::round(b * 1e5) / 1e5} : GeoPoint{a, b});
    }
    // Values that random degrees would hardly produce: negative zero, numbers smaller than the
    // fifth decimal, and numbers far larger than any angle. The writer must spell them correctly
    // without relying on a range.
    mixed.insert(mixed.end(), {{0.0, -0.0},
                               {1e-7, -0.00001},
                               {0.00005, 5},
                               {-45.06128, 111.71143},
                               {1e21, 123456789.12345},
                               {99999.99999, -0.1},
                               {1e9, 999999999.99999}});
    const std::vector<std::vector<GeoPoint>> track{{{1, 2}}, mixed, {}, {{3, 4}, {5, 6}}};

    // The expected text is put together separately from the writer under test. Only mixed and
    // track[3] go in, as the lone point and the empty stretch of the track must be dropped.
    std::string expected = R"({"type":"Feature","geometry":{"type":"MultiLineString","coordinates":[)";
    auto appendLine = [&expected](const std::vector<GeoPoint>& line) {
        expected += '[';
        for (std::size_t i = 0; i < line.size(); ++i) {
            expected += (i ? ",[" : "[") + NumberText::plain(line[i].lon).toStdString() + ','
                        + NumberText::plain(line[i].lat).toStdString() + ']';
        }
        expected += ']';
    };
    appendLine(mixed);
    expected += ',';
    appendLine(track[3]);
    expected += R"(]},"properties":{}})";

    const std::string text = MapStyleHelper::breadcrumbGeoJsonText(track);
    EXPECT_EQ(text, expected);
    // The exact text was checked above; parsing it must also give the same document as the JSON
    // form, so neither can drift from the other.
    EXPECT_EQ(Json::parse(text), MapStyleHelper::breadcrumbGeoJson(track));
    EXPECT_EQ(MapStyleHelper::breadcrumbGeoJsonText({{{1, 2}}, {}}), R"({"type":"FeatureCollection","features":[]})");
    // JSON has no NaN or infinity, so each becomes null while its partner stays: latitude NaN with
    // longitude 1 gives [1.0,null].
    EXPECT_EQ(
        MapStyleHelper::breadcrumbGeoJsonText({{{std::nan(""), 1}, {2, INFINITY}}}),
        R"({"type":"Feature","geometry":{"type":"MultiLineString","coordinates":[[[1.0,null],[null,2.0]]]},"properties":{}})");

    std::vector<AisMapVessel> vessels;
    for (int i = 0; i < 300; ++i) {
        // The remainders below leave fields out in changing combinations: vessel 60 lacks heading,
        // cog, sog and name, while vessel 7, the one selected later, has all four. Latitude is
        // halved to stay within 90 degrees.
        AisMapVessel v{.mmsi = 200'000'000 + i, .lat = degrees(random) / 2, .lng = degrees(random)};
        if (i % 3)
            v.heading = std::round(degrees(random) * 10) / 10;
        if (i % 2)
            v.cog = degrees(random);
        if (i % 5)
            v.sog = i / 7.0;
        // Quotes and backslashes must be escaped inside a JSON string, and the letters beyond
        // ASCII and U+2028 must survive the trip through UTF-8.
        if (i % 4)
            v.name = QStringLiteral("N\"%1\" <b>\\ å\u2028").arg(i);
        vessels.push_back(v);
    }
    // A vessel at exactly 0, 0, which both forms have to leave out.
    vessels.push_back({.mmsi = 1, .lat = 0, .lng = 0});
    const std::string ais = MapStyleHelper::aisGeoJsonText(vessels, 200'000'007);
    EXPECT_EQ(Json::parse(ais), MapStyleHelper::aisGeoJson(vessels, 200'000'007));
    EXPECT_EQ(MapStyleHelper::aisGeoJsonText({}, std::nullopt), R"({"type":"FeatureCollection","features":[]})");

    InsertionOrderedMap<MapAnnotation> points;
    for (int i = 0; i < 300; ++i) {
        const GeoPoint at{degrees(random) / 2, degrees(random)};
        // Every other id carries quotes of its own, so the escaping of ids is tested as well as
        // that of titles.
        const QString id = i % 2 ? MapAnnotation::idFor(at) : QStringLiteral("team:\"%1\"").arg(i);
        points.put(id, {id, QStringLiteral("T\"%1\" <b>\\ å\u2028").arg(i), at});
    }
    const QString selected = points.keys().at(17);
    EXPECT_EQ(Json::parse(MapStyleHelper::annotationGeoJsonText(points, selected)),
              MapStyleHelper::annotationGeoJson(points, selected));
    EXPECT_EQ(Json::parse(MapStyleHelper::annotationGeoJsonText(points, std::nullopt)),
              MapStyleHelper::annotationGeoJson(points, std::nullopt));
}

// A store can hold more points than the map draws: the first ones in table order are drawn, and
// the selected one wherever it is.
TEST(MapStyleHelper, PointsBeyondTheDrawingLimitAreLeftOut)
{
    InsertionOrderedMap<MapAnnotation> points;
    for (int i = 0; i < 50; ++i)
        points.put(QStringLiteral("p%1").arg(i), {QStringLiteral("p%1").arg(i), QString(), {double(i % 90), 1}});
    // The parsed document is kept in a variable because the loop runs over a reference into it;
    // looping over a member of a temporary would outlive the document.
    const auto drawnIds = [](const std::string& text) {
        QStringList ids;
        const Json drawn = Json::parse(text);
        for (const Json& feature : drawn["features"])
            ids << QString::fromStdString(feature["id"].get<std::string>());
        return ids;
    };
    EXPECT_EQ(drawnIds(MapStyleHelper::annotationGeoJsonText(points, std::nullopt, 3)),
              (QStringList{"p0", "p1", "p2"}));
    // The selected point comes on top of the limit, so four are drawn here and not three.
    EXPECT_EQ(drawnIds(MapStyleHelper::annotationGeoJsonText(points, QStringLiteral("p40"), 3)),
              (QStringList{"p0", "p1", "p2", "p40"}));
    // A selected point that is already among the first three must not be drawn a second time.
    EXPECT_EQ(drawnIds(MapStyleHelper::annotationGeoJsonText(points, QStringLiteral("p1"), 3)),
              (QStringList{"p0", "p1", "p2"}));
    // Without a third argument the default limit applies, which has room for all 50.
    EXPECT_EQ(drawnIds(MapStyleHelper::annotationGeoJsonText(points, std::nullopt)).size(), 50);
}
