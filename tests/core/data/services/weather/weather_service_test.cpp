// The marine forecast against a loopback stand-in for the three forecast services: which
// services are asked in which case, what the report says, what is logged, the exact query
// texts, the offshore text parser and the per-request time-out.
#include "core/data/services/weather/weather_service.h"

#include "core/utils/deployment_config.h"
#include "tests/support/captured_log.h"
#include "tests/support/fake_timer_source.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/task_results.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

// GoogleTest finds PrintTo() by argument-dependent lookup, so it stands in the type's own
// namespace and not in the unnamed one below; it makes failed comparisons show readable fields.
void PrintTo(const WeatherReport& report, std::ostream* os)
{
    *os << "{" << report.source.toStdString() << " | " << report.areaDescription.toStdString() << " | "
        << report.periodNames.join(u'/').toStdString() << " | " << report.periodTexts.join(u'/').toStdString() << "}";
}

namespace {

using Json = nlohmann::ordered_json;

const QByteArray kPointPath = QByteArrayLiteral("/MapClick.php");
const QByteArray kZonePath = QByteArrayLiteral(
    "/static/rest/services/nws_reference_maps/nws_reference_map/MapServer/6/query");
// The zone id ANZ835 in lower case forms this path: its first two letters name the directory and
// the whole id the file. An id of one letter could not fill it, and a case below expects such an
// id to be refused.
const QByteArray kTextPath = QByteArrayLiteral("/data/forecasts/marine/offshore/an/anz835.txt");

HttpRoute json(const Json& body)
{
    return HttpRoute{.status = 200,
                     .headers = {{"Content-Type", "application/json"}},
                     .body = QByteArray::fromStdString(body.dump())};
}

HttpRoute status(int code, QByteArray body = {})
{
    return HttpRoute{.status = code, .body = std::move(body)};
}

// A point forecast as the service gives it, with the members a case needs.
Json pointForecast(Json location, Json names = {"Tonight", "Saturday"},
                   Json texts = {"NW wind 10 kt. Seas 3 ft.", "W wind 15 kt. Seas 4 ft."})
{
    Json forecast{{"operationalMode", "Production"}};
    // A null location leaves the member out altogether, which is the "no location" case; it does
    // not send a JSON null.
    if (!location.is_null())
        forecast["location"] = std::move(location);
    // The defaults in the signature give two names and two texts; passing lists of unequal length
    // or with a non-text name makes the cases that end without a report.
    forecast["time"] = Json{{"layout", "k-p12h-n2-1"}, {"startPeriodName", std::move(names)}};
    forecast["data"] = Json{{"temperature", {"60", "64"}}, {"text", std::move(texts)}};
    return forecast;
}

HttpRoute zoneAnswer(Json attributes)
{
    return json(
        Json{{"displayFieldName", "name"}, {"features", Json::array({Json{{"attributes", std::move(attributes)}}})}});
}

// Traced through the parser, the first two lines are dropped, and the zone line and the warning
// come before any period and are ignored. TODAY takes in its second line after a space; TONIGHT
// starts empty, so its text becomes " W winds 5 kt."; the blank line and $$ add nothing.
const QByteArray kOffshoreText = QByteArrayLiteral("FZNT23 KNHC 101504\r\n"
                                                   "OFFNT3\r\n"
                                                   "ANZ835-110315-\r\n"
                                                   "...GALE WARNING...\r\n"
                                                   ".TODAY...SW winds 10 to 15 kt.\r\n"
                                                   "Seas 3 to 5 ft.\r\n"
                                                   "\r\n"
                                                   ".TONIGHT...\r\n"
                                                   "  W winds 5 kt.  \r\n"
                                                   "$$\r\n");

// Matches the default names and texts of pointForecast(); the two have to be changed together.
const WeatherReport kPointReport{
    .source = WeatherService::kMarineSource,
    .areaDescription = QStringLiteral("Coastal waters from Point Loma"),
    .periodNames = {QStringLiteral("Tonight"), QStringLiteral("Saturday")},
    .periodTexts = {QStringLiteral("NW wind 10 kt. Seas 3 ft."), QStringLiteral("W wind 15 kt. Seas 4 ft.")},
};

WeatherReport withArea(WeatherReport report, const QString& area, const QString& source = WeatherService::kMarineSource)
{
    report.areaDescription = area;
    report.source = source;
    return report;
}

// One run of the whole chain. A zone or text service left at its default answers 404, and an
// absent report means that the fetch must finish with none.
struct WeatherCase {
    const char* name;
    std::optional<HttpRoute> point; // none: nothing listens where the point forecast is asked
    HttpRoute zone = status(404);
    HttpRoute text = status(404);
    std::optional<WeatherReport> report;
    // Compared as a whole, so an extra, missing or reordered request fails the case.
    std::vector<QByteArray> asked; // paths, in order
    QStringList logged = {};       // the weather log's lines
};

TEST(WeatherServiceTest, TriesTheThreeServicesInTurn)
{
    // The county decides the source: "marine" gives the marine one, while a county on land or a
    // missing location gives the plain forecast.
    const Json marineArea{{"areaDescription", "Coastal waters from Point Loma"}, {"county", "marine"}};
    // A single space counts as blank but still leads to a zone lookup, whereas a location without
    // areaDescription does not.
    const Json blankArea{{"areaDescription", " "},
                         {"county", "marine"},
                         {"latitude", "32.71"},
                         {"longitude", "-117.16"}};
    const Json zone835{{"id", "ANZ835"}, {"name", "Atlantic from 27N to 31N"}};
    const WeatherReport offshore{
        .source = WeatherService::kMarineSource,
        .areaDescription = QStringLiteral("Atlantic from 27N to 31N"),
        .periodNames = {QStringLiteral("TODAY"), QStringLiteral("TONIGHT")},
        // A period whose header line ends at its dots starts its text with the space that joins lines.
        .periodTexts = {QStringLiteral("SW winds 10 to 15 kt. Seas 3 to 5 ft."), QStringLiteral(" W winds 5 kt.")},
    };

    // The position is made from the forecast's own location, not from the point asked for: 32.71
    // and -117.16 give "32.7" and "-117.2", although the request says -117.0, and 32.75 becomes
    // 32.8. The text service is asked only after the point service gave no JSON forecast and the
    // zone has a name and an acceptable id. A point forecast that arrives but cannot be mapped,
    // such as 7 names against 6 texts, ends the search instead: only the first path is asked.
    const std::vector<WeatherCase> cases = {
        {.name = "a point forecast with its area: nothing else is asked",
         .point = json(pointForecast(marineArea)),
         .report = kPointReport,
         .asked = {kPointPath}},
        {.name = "a county on land: the plain forecast",
         .point = json(
             pointForecast(Json{{"areaDescription", "Coastal waters from Point Loma"}, {"county", "San Diego"}})),
         .report = withArea(kPointReport, QStringLiteral("Coastal waters from Point Loma"),
                            WeatherService::kForecastSource),
         .asked = {kPointPath}},
        {.name = "a blank area: the zone's name",
         .point = json(pointForecast(blankArea)),
         .zone = zoneAnswer(Json{{"id", "PZZ750"}, {"name", "Coastal waters from San Mateo"}}),
         .report = withArea(kPointReport, QStringLiteral("Coastal waters from San Mateo")),
         .asked = {kPointPath, kZonePath}},
        {.name = "a blank area and no zone: the position at one decimal",
         .point = json(pointForecast(blankArea)),
         .zone = json(Json{{"features", Json::array()}}),
         .report = withArea(kPointReport, QStringLiteral("Lat: 32.7, Lon: -117.2")),
         .asked = {kPointPath, kZonePath}},
        {.name = "a blank area and an unreadable zone answer: logged, then the position",
         .point = json(pointForecast(blankArea)),
         .zone = status(200, "<html>busy</html>"),
         .report = withArea(kPointReport, QStringLiteral("Lat: 32.7, Lon: -117.2")),
         .asked = {kPointPath, kZonePath},
         .logged = {QStringLiteral("Error fetching zone info: the answer is not JSON")}},
        {.name = "no area at all: no zone is asked; the position, texts that are no number kept",
         .point = json(pointForecast(Json{{"county", "marine"}, {"latitude", "32.75"}, {"longitude", "n/a"}})),
         .report = withArea(kPointReport, QStringLiteral("Lat: 32.8, Lon: n/a")),
         .asked = {kPointPath}},
        {.name = "no location: the zone's name makes one",
         .point = json(pointForecast(nullptr)),
         .zone = zoneAnswer(Json{{"id", "PZZ750"}, {"name", "Outer waters"}}),
         .report = withArea(kPointReport, QStringLiteral("Outer waters"), WeatherService::kForecastSource),
         .asked = {kPointPath, kZonePath}},
        {.name = "404 and zone ANZ835: the offshore text forecast",
         .point = status(404),
         .zone = zoneAnswer(zone835),
         .text = HttpRoute{.status = 200, .body = kOffshoreText},
         .report = offshore,
         .asked = {kPointPath, kZonePath, kTextPath}},
        {.name = "a point forecast that is no JSON counts as none",
         .point = status(200, "<!doctype html>"),
         .zone = zoneAnswer(zone835),
         .text = HttpRoute{.status = 200, .body = kOffshoreText},
         .report = offshore,
         .asked = {kPointPath, kZonePath, kTextPath}},
        {.name = "404 and a zone without a name: no text is asked",
         .point = status(404),
         .zone = zoneAnswer(Json{{"id", "ANZ835"}}),
         .asked = {kPointPath, kZonePath}},
        {.name = "404 and a one-letter zone id: logged",
         .point = status(404),
         .zone = zoneAnswer(Json{{"id", "A"}, {"name", "Somewhere"}}),
         .asked = {kPointPath, kZonePath},
         .logged = {QStringLiteral(
             "Error fetching FTP weather: the zone id \"a\" is not two or more letters and digits")}},
        {.name = "404 and a zone id that is not letters and digits never reaches a path",
         .point = status(404),
         .zone = zoneAnswer(Json{{"id", "an/../../x"}, {"name", "Somewhere"}}),
         .asked = {kPointPath, kZonePath},
         .logged = {QStringLiteral(
             "Error fetching FTP weather: the zone id \"an/../../x\" is not two or more letters and digits")}},
        {.name = "404 and no text for the zone: logged with the status",
         .point = status(404),
         .zone = zoneAnswer(zone835),
         .asked = {kPointPath, kZonePath, kTextPath},
         .logged = {QStringLiteral("No offshore zone found for this location (FTP 404)")}},
        {.name = "a text forecast of two lines has no periods",
         .point = status(404),
         .zone = zoneAnswer(zone835),
         .text = HttpRoute{.status = 200, .body = ".TODAY...SW winds.\n.TONIGHT...W winds."},
         .asked = {kPointPath, kZonePath, kTextPath}},
        {.name = "7 period names against 6 texts: none",
         .point = json(pointForecast(marineArea, {"1", "2", "3", "4", "5", "6", "7"}, {"a", "b", "c", "d", "e", "f"})),
         .asked = {kPointPath}},
        {.name = "a period name that is not a text: logged",
         .point = json(pointForecast(marineArea, {"Tonight", 7}, {"a", "b"})),
         .asked = {kPointPath},
         .logged = {QStringLiteral(
             "Error mapping weather data: [json.exception.type_error.302] type must be string, but is number")}},
        {.name = "no point forecast service: logged, then the zone",
         .point = std::nullopt,
         .zone = zoneAnswer(zone835),
         .text = HttpRoute{.status = 200, .body = kOffshoreText},
         .report = offshore,
         .asked = {kZonePath, kTextPath},
         .logged = {QStringLiteral("Error fetching primary weather: Connection refused")}},
    };

    for (const WeatherCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh server for each case keeps its routes and recorded requests from mixing with
        // those of the case before.
        LoopbackHttpServer server;
        if (c.point)
            server.setRoute(kPointPath, *c.point);
        server.setRoute(kZonePath, c.zone);
        server.setRoute(kTextPath, c.text);
        // An unset route on the running server would still be an answer; a port with no listener
        // gives the connection error that this case needs.
        const QString pointBase = c.point ? server.baseUrl()
                                          : QStringLiteral("http://127.0.0.1:%1").arg(closedLoopbackPort());
        FakeTimerSource timers;
        // The zone address ends in a slash here and the others do not; the path comparison below
        // shows that joining adds no second one.
        const WeatherService service(WeatherEndpoints{pointBase, server.baseUrl() + u'/', server.baseUrl()}, timers);

        CapturedLog log;
        const auto fetched = finishTask(service.fetchMarineWeather(GeoPoint{.lat = 32.7, .lon = -117.0}));
        // The outer optional says that the task ended in time. The inner one, compared next, is
        // the report or none.
        ASSERT_TRUE(fetched.has_value());
        EXPECT_EQ(*fetched, c.report);
        std::vector<QByteArray> asked;
        for (const RecordedRequest& request : server.requests()) {
            EXPECT_EQ(request.method, "GET");
            asked.push_back(request.path);
        }
        EXPECT_EQ(asked, c.asked);
        QStringList logged = log.lines(QStringLiteral("kelvara.weather"));
        // The refused connection's text carries the port; keep the words.
        for (QString& line : logged) {
            // Only a line that speaks of refusal is reduced; another error keeps its full text and
            // so fails the comparison.
            if (line.startsWith(QStringLiteral("Error fetching primary weather: "))
                && line.contains(QStringLiteral("refused")))
                line = QStringLiteral("Error fetching primary weather: Connection refused");
        }
        EXPECT_EQ(logged, c.logged);
    }
}

TEST(WeatherServiceTest, WritesNumbersInTheirPlainTextForm)
{
    struct Row {
        GeoPoint point;
        const char* lat;
        const char* lon;
    };
    // Each text is the shortest that reads back as the same double, with ".0" added to whole
    // numbers: 180 is "180.0", 0.1 + 0.2 needs all 17 digits, and negative zero keeps its sign.
    // 0.000001 is still written out, while 1e-7 takes an exponent without a padding zero, "1e-7"
    // and not "1e-07".
    const std::vector<Row> rows = {
        {{32.7, -117.0}, "32.7", "-117.0"},
        {{1e-7, 0.1 + 0.2}, "1e-7", "0.30000000000000004"},
        {{-0.0, 180}, "-0.0", "180.0"},
        {{0.000001, -45.125}, "0.000001", "-45.125"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.lat);
        LoopbackHttpServer server; // nothing answers 200: the point forecast, then the zone
        FakeTimerSource timers;
        const WeatherService service(WeatherEndpoints{server.baseUrl(), server.baseUrl(), server.baseUrl()}, timers);
        ASSERT_TRUE(finishTask(service.fetchMarineWeather(row.point)).has_value());
        const QList<RecordedRequest> requests = server.requests();
        // The zone answer names no zone, so the text service is not asked. Stopping here also
        // guards the two at() calls below.
        ASSERT_EQ(requests.size(), 2);
        const QByteArray lat(row.lat);
        const QByteArray lon(row.lon);
        // The target is the path with its query as sent, so parameter order and spelling are fixed
        // too.
        EXPECT_EQ(requests.at(0).target,
                  "/MapClick.php?lat=" + lat + "&lon=" + lon + "&unit=0&lg=english&FcstType=json");
        // The geometry takes longitude first, the reverse of the point forecast's lat, lon order.
        EXPECT_EQ(requests.at(1).target, kZonePath + "?geometry=" + lon + "," + lat
                                             + "&geometryType=esriGeometryPoint&spatialRel=esriSpatialRelIntersects"
                                               "&inSR=4326&outFields=id,name&f=json");
    }
}

// Only the fake timers can end these requests, so the limit is tested to the millisecond: each
// request goes on at 14,999 ms and gives up at 15,000.
TEST(WeatherServiceTest, GivesEachRequestFifteenSeconds)
{
    LoopbackHttpServer server;
    server.setRoute(kPointPath, HttpRoute{.hang = true});
    server.setRoute(kZonePath, HttpRoute{.hang = true});
    FakeTimerSource timers;
    const WeatherService service(WeatherEndpoints{server.baseUrl(), server.baseUrl(), server.baseUrl()}, timers);
    CapturedLog log;
    // startTask() hands back a holder to look into while the fetch runs; finishTask() would wait
    // for an end that comes only after the timers are moved.
    const auto result = startTask(service.fetchMarineWeather(GeoPoint{.lat = 32.7, .lon = -117.0}));

    // The request must be under way before time is moved, otherwise the advance could come before
    // its timer has started.
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(kPointPath) == 1; }));
    timers.advance(14'999);
    // Gives real time to the event loop, so that a zone request sent too early would have arrived
    // and been counted.
    processEventsFor(std::chrono::milliseconds(50));
    EXPECT_EQ(server.requestCount(kZonePath), 0);
    timers.advance(1);
    // The point forecast gave up; the zone lookup has its own fifteen seconds.
    ASSERT_TRUE(waitUntil([&] { return server.requestCount(kZonePath) == 1; }));
    EXPECT_FALSE(result->has_value());
    // Counted from the start this is 29,999 ms, so the second request cannot have shared the first
    // one's limit.
    timers.advance(14'999);
    processEventsFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(result->has_value());
    timers.advance(1);
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    // The first star opens the holder, the second the finished task's optional; the report inside
    // is absent.
    EXPECT_EQ(**result, std::nullopt);
    const QStringList lines = log.lines(QStringLiteral("kelvara.weather"));
    ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.at(0).startsWith(QStringLiteral("Error fetching primary weather: ")))
        << lines.at(0).toStdString();
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("Error fetching zone info: "))) << lines.at(1).toStdString();
}

TEST(WeatherServiceTest, ParsesOffshoreTextForecasts)
{
    struct Row {
        const char* name;
        QString text;
        QStringList names;
        QStringList texts;
    };
    // In the "SAT NIGHT" row, h1 and h2 are dropped, and "...GALE WARNING..." and "intro" are
    // ignored because no period is open. The header opens SAT NIGHT with an empty text; the
    // trimmed "Seas 8 ft." is added after a space, the blank line adds nothing, and "...STORM..."
    // is added as text, since three dots with no name before them open no period. The result is "
    // Seas 8 ft. ...STORM...", with its leading space.
    const std::vector<Row> rows = {
        {"a period continued on the next line; $$ adds nothing",
         QStringLiteral("FZPN03 KNHC\nOFFPZ5\n.TONIGHT...NW winds 10 kt.\nSeas 3 ft.\n$$\n"),
         {QStringLiteral("TONIGHT")},
         {QStringLiteral("NW winds 10 kt. Seas 3 ft.")}},
        {"two lines: no periods", QStringLiteral(".TODAY...a\n.TONIGHT...b"), {}, {}},
        {"the first two lines are dropped even when they are headers",
         QStringLiteral(".A...one\n.B...two\n.C...three"),
         {QStringLiteral("C")},
         {QStringLiteral("three")}},
        {"lines before the first period are ignored; names trimmed; an empty text grows by a space and the line",
         QStringLiteral("h1\nh2\n...GALE WARNING...\nintro\n. SAT NIGHT ...\r\n  Seas 8 ft.  "
                        "\r\n\n...STORM...\r\n.SUN...Calm.\r\n"),
         {QStringLiteral("SAT NIGHT"), QStringLiteral("SUN")},
         {QStringLiteral(" Seas 8 ft. ...STORM..."), QStringLiteral("Calm.")}},
        {"a line starting with a space is text, not a period",
         QStringLiteral("h1\nh2\n.MON...Wind.\n .TUE...not a period\n"),
         {QStringLiteral("MON")},
         {QStringLiteral("Wind. .TUE...not a period")}},
        {"text after the first three dots keeps later dots",
         QStringLiteral("h1\nh2\n.WED...NE 5 kt...becoming E."),
         {QStringLiteral("WED")},
         {QStringLiteral("NE 5 kt...becoming E.")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Json parsed = WeatherService::parseMarineForecast(row.text, QStringLiteral("Zone X"));
        // Starts as an explicit list, so a row without periods expects [] and not null.
        Json names = Json::array();
        for (const QString& name : row.names)
            names.push_back(name.toStdString());
        Json texts = Json::array();
        for (const QString& text : row.texts)
            texts.push_back(text.toStdString());
        // The same member layout as a point forecast, which is what mapJsonToReport() reads.
        const Json expected{{"location", {{"areaDescription", "Zone X"}}},
                            {"time", {{"startPeriodName", names}}},
                            {"data", {{"text", texts}}}};
        // Comparing the dumped texts also fixes the order of the members, which ordered_json keeps
        // as inserted.
        EXPECT_EQ(parsed.dump(), expected.dump());
    }
}

TEST(WeatherServiceTest, MapsForecastObjectsToReports)
{
    // Braces around one string make a list of one; the "names not a list" row writes the string
    // bare to get a non-list.
    const Json names{"Tonight"};
    const Json texts{"Calm."};
    struct Row {
        const char* name;
        Json forecast;
        std::optional<QString> area; // the report's area; none: no report
    };
    // A missing area text still gives a report with an empty area, whereas a missing location,
    // null data, names that are no list, or an empty list of periods gives none.
    const std::vector<Row> rows = {
        {"complete",
         Json{{"location", {{"areaDescription", "Bay"}}},
              {"time", {{"startPeriodName", names}}},
              {"data", {{"text", texts}}}},
         QStringLiteral("Bay")},
        {"no area text: empty",
         Json{{"location", Json::object()}, {"time", {{"startPeriodName", names}}}, {"data", {{"text", texts}}}},
         QString()},
        {"no location", Json{{"time", {{"startPeriodName", names}}}, {"data", {{"text", texts}}}}, std::nullopt},
        {"null data", Json{{"location", Json::object()}, {"time", {{"startPeriodName", names}}}, {"data", nullptr}},
         std::nullopt},
        {"names not a list",
         Json{{"location", Json::object()}, {"time", {{"startPeriodName", "Tonight"}}}, {"data", {{"text", texts}}}},
         std::nullopt},
        {"no periods",
         Json{{"location", Json::object()},
              {"time", {{"startPeriodName", Json::array()}}},
              {"data", {{"text", Json::array()}}}},
         std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<WeatherReport> report = WeatherService::mapJsonToReport(row.forecast, QStringLiteral("S"));
        // Stops the test on a mismatch, because *row.area below may be read only when the row has
        // one.
        ASSERT_EQ(report.has_value(), row.area.has_value());
        if (report) {
            EXPECT_EQ(report->areaDescription, *row.area);
            EXPECT_EQ(report->source, QStringLiteral("S"));
            EXPECT_EQ(report->periodNames, QStringList{QStringLiteral("Tonight")});
            EXPECT_EQ(report->periodTexts, QStringList{QStringLiteral("Calm.")});
        }
    }
}

// Three different hosts, so two swapped keys would show; the last one also checks that a port is
// kept.
TEST(WeatherServiceTest, TakesItsHostsFromTheDeploymentSettings)
{
    DeploymentConfig config;
    config.set(DeploymentKey::kWeatherPointForecastBaseUrl, QStringLiteral("https://a.example"));
    config.set(DeploymentKey::kWeatherZoneLookupBaseUrl, QStringLiteral("https://b.example"));
    config.set(DeploymentKey::kWeatherOffshoreTextBaseUrl, QStringLiteral("https://c.example:8443"));
    const WeatherEndpoints endpoints = WeatherEndpoints::fromDeployment(config);
    EXPECT_EQ(endpoints.pointForecastBaseUrl, QStringLiteral("https://a.example"));
    EXPECT_EQ(endpoints.zoneLookupBaseUrl, QStringLiteral("https://b.example"));
    EXPECT_EQ(endpoints.offshoreTextBaseUrl, QStringLiteral("https://c.example:8443"));
}

} // namespace
