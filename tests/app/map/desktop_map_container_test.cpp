#include "app/map/desktop_map_container.h"
#include "app/map/desktop_map_hover_scope.h"
#include "core/data/storage/memory_preference_store.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/utils/service_scope.h"
#include "tests/app/map/fake_map_web_host.h"
#include "tests/app/map/recording_map_model.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_timer_source.h"
#include "tests/support/task_results.h"
#include "tests/support/test_support.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Json = nlohmann::ordered_json;

namespace {

const QString kBase = QStringLiteral("http://127.0.0.1:4100/tiles");
const QString kOtherBase = QStringLiteral("http://127.0.0.1:4200/tiles");
const QString kRasterUrl = QStringLiteral(
    "http://127.0.0.1:4100/tiles/{z}/{x}/{y}.png?url=https://sst.example/{z}/{x}/{y}.png");

QString styleLoaded(const QString& base)
{
    return QString::fromStdString(Json{{"type", "styleLoaded"}, {"proxy", base.toStdString()}}.dump());
}

// Collects the warnings of the map's log category while it lives.
class MapLogCapture {
public:
    MapLogCapture()
    {
        lines().clear();
        _previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if ((type == QtWarningMsg || type == QtCriticalMsg) && context.category
                && QByteArray(context.category) == "kelvara.map")
                lines() << text;
        });
    }
    ~MapLogCapture() { qInstallMessageHandler(_previous); }
    static QStringList& lines()
    {
        static QStringList captured;
        return captured;
    }

private:
    QtMessageHandler _previous;
};

class DesktopMapContainerTest : public ::testing::Test {
protected:
    DesktopMapContainerTest()
    {
        settings = std::make_unique<SettingsViewModel>(store, QStringLiteral("en_GB"));
        root = std::make_unique<QWidget>();
        auto* scope = new ServiceScope(root.get());
        scope->provideExternal<MapContainerModel>(&model);
        scope->provideExternal<SettingsViewModel>(settings.get());
        host = new FakeMapWebHost();
        container = new DesktopMapContainer(
            host, [](const QString& base) { return QStringLiteral("<page for ") + base + QLatin1Char('>'); }, clock,
            timers, root.get());
        root->resize(400, 300);
        // The settings model's first notification comes from the event loop; let it pass.
        drainPostedEvents();
    }

    // Binds the container and gives the model a proxy base; answers when the page load began.
    bool loadPage(const QString& base = kBase)
    {
        container->bindModels();
        const qsizetype before = host->loads.size();
        model.setBase(base);
        return waitUntil([&] { return host->loads.size() > before; });
    }

    bool makeReady(const QString& base = kBase)
    {
        if (!loadPage(base))
            return false;
        const qsizetype before = model.calls.size();
        host->post(styleLoaded(base));
        const bool ready = waitUntil(
            [&] { return model.calls.size() > before && model.calls.last() == "flushUserLocation"; });
        host->scripts.clear();
        model.calls.clear();
        return ready;
    }

    // Shows the window and makes it the active one, so that its widgets can take the focus.
    bool activate()
    {
        root->show();
        if (!waitUntil([&] { return root->windowHandle() && root->windowHandle()->isExposed(); }))
            return false;
        root->activateWindow();
        QApplication::setActiveWindow(root.get());
        return waitUntil([&] { return root->isActiveWindow(); });
    }

    template <typename T>
    T run(QCoro::Task<T> task)
    {
        std::optional<T> result = finishTask(std::move(task));
        EXPECT_TRUE(result.has_value());
        return result.value_or(T{});
    }

    void run(QCoro::Task<> task)
    {
        bool done = false;
        task.then([&done] { done = true; });
        EXPECT_TRUE(waitUntil([&] { return done; }));
    }

    MemoryPreferenceStore store;
    FakeClock clock;
    FakeTimerSource timers{&clock};
    RecordingMapModel model;
    std::unique_ptr<SettingsViewModel> settings;
    std::unique_ptr<QWidget> root;
    FakeMapWebHost* host = nullptr;
    DesktopMapContainer* container = nullptr;
};

// Every surface operation, once, with the script it sends when the page is ready.
struct OperationCase {
    const char* name;
    std::function<QCoro::Task<>(DesktopMapContainer&)> call;
    QString script;
};

std::vector<OperationCase> operationCases()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    return {
        {"setDataRaster",
         [](DesktopMapContainer& c) {
             return c.setDataRaster({.tileUrlTemplate = kRasterUrl, .trueColor = true, .maxTileZoom = 7});
         },
         QStringLiteral("setDataRaster(\"") + kRasterUrl + QStringLiteral("\", 7.0, false, true, false);")},
        {"clearDataRaster",
         [](DesktopMapContainer& c) -> QCoro::Task<> {
             co_await c.setDataRaster({.tileUrlTemplate = kRasterUrl, .maxTileZoom = 8});
             co_await c.clearDataRaster();
         },
         QStringLiteral("clearDataRaster();")},
        {"setDataContours",
         [](DesktopMapContainer& c) {
             return c.setDataContours(QStringLiteral("https://c.example/{z}.pbf"),
                                      Json::parse(R"([">=", ["get", "value"], 60.5])"));
         },
         QStringLiteral(R"(setDataContours("https://c.example/{z}.pbf", [">=",["get","value"],60.5]);)")},
        {"setDataContours without URL", [](DesktopMapContainer& c) { return c.setDataContours(std::nullopt, nullptr); },
         QStringLiteral("setDataContours(null, null);")},
        {"setOverlayContours",
         [](DesktopMapContainer& c) {
             return c.setOverlayContours({{QStringLiteral("sst"), QStringLiteral("https://o.example/a.pbf")}});
         },
         QStringLiteral(R"(setOverlayContours([{"id":"sst","url":"https://o.example/a.pbf"}]);)")},
        {"setCurrents",
         [](DesktopMapContainer& c) { return c.setCurrents(QStringLiteral("https://v.example/{z}/{x}/{y}.png")); },
         QStringLiteral(R"(window.setCurrents && window.setCurrents("https://v.example/{z}/{x}/{y}.png");)")},
        {"setTerrain", [](DesktopMapContainer& c) { return c.setTerrain(false); },
         QStringLiteral("window.setTerrainEnabled && window.setTerrainEnabled(false);")},
        {"setPitch", [](DesktopMapContainer& c) { return c.setPitch(45, MapSurface::kPitchDurationMs); },
         QStringLiteral("window.setMapPitch && window.setMapPitch(45.0, 400);")},
        {"setPitchEnabled", [](DesktopMapContainer& c) { return c.setPitchEnabled(true); },
         QStringLiteral("window.setPitchEnabled && window.setPitchEnabled(true);")},
        {"setUserLocation heading 0",
         [](DesktopMapContainer& c) {
             return c.setUserLocation({41.25, -70.5}, 0.0);
         },
         QStringLiteral("window.setUserLocation && window.setUserLocation(-70.5, 41.25, 0.0);")},
        {"setUserLocation heading -1",
         [](DesktopMapContainer& c) {
             return c.setUserLocation({41.25, -70.5}, -1.0);
         },
         QStringLiteral("window.setUserLocation && window.setUserLocation(-70.5, 41.25, null);")},
        {"setUserLocation heading NaN",
         [nan](DesktopMapContainer& c) {
             return c.setUserLocation({41.25, -70.5}, nan);
         },
         QStringLiteral("window.setUserLocation && window.setUserLocation(-70.5, 41.25, null);")},
        {"setUserLocation heading infinite",
         [inf](DesktopMapContainer& c) {
             return c.setUserLocation({41.25, -70.5}, inf);
         },
         QStringLiteral("window.setUserLocation && window.setUserLocation(-70.5, 41.25, null);")},
        {"setSourceData",
         [](DesktopMapContainer& c) {
             return c.setSourceData(QStringLiteral("ais-source"),
                                    Json{{"type", "FeatureCollection"}, {"features", Json::array()}});
         },
         QStringLiteral(
             R"(window.setSourceData && window.setSourceData("ais-source", {"type":"FeatureCollection","features":[]});)")},
        {"flyTo keeping the zoom",
         [](DesktopMapContainer& c) {
             return c.flyTo({10, 20}, std::nullopt, 0);
         },
         QStringLiteral("window.flyToLngLat && window.flyToLngLat(20.0, 10.0, null, 0);")},
        {"flyTo with a zoom that is not finite",
         [inf](DesktopMapContainer& c) {
             return c.flyTo({10, 20}, inf, 2000);
         },
         QStringLiteral("window.flyToLngLat && window.flyToLngLat(20.0, 10.0, null, 2000);")},
        {"fitBounds",
         [](DesktopMapContainer& c) {
             return c.fitBounds({.west = -10, .south = -5.5, .east = 10, .north = 5.5},
                                MapSurface::kFitBoundsDurationMs);
         },
         QStringLiteral("window.fitBounds && window.fitBounds(-10.0, -5.5, 10.0, 5.5, 800);")},
        {"hoverAtScreen", [](DesktopMapContainer& c) { return c.hoverAtScreen(12.5, 300); },
         QStringLiteral("window.hoverAtScreen && window.hoverAtScreen(12.5, 300.0);")},
    };
}

} // namespace

TEST_F(DesktopMapContainerTest, BeforeTheStyleLoadsNothingIsSentAndQueriesAnswerNothing)
{
    ASSERT_TRUE(loadPage());
    EXPECT_EQ(host->loads.last().html, QStringLiteral("<page for ") + kBase + QLatin1Char('>'));
    EXPECT_EQ(host->loads.last().baseUrl, QUrl(QStringLiteral("http://127.0.0.1:4100/")));
    for (const OperationCase& operation : operationCases())
        run(operation.call(*container));
    EXPECT_EQ(run(container->getZoom()), std::nullopt);
    EXPECT_EQ(run(container->queryRouteAt({1, 2})), std::nullopt);
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    EXPECT_FALSE(container->handleKey(container, left));
    EXPECT_TRUE(host->scripts.isEmpty());
    EXPECT_TRUE(host->evaluations.isEmpty());
    EXPECT_FALSE(container->isPageReady());

    // A "styleLoaded" of another page does not make this one ready.
    host->post(styleLoaded(kOtherBase));
    processEventsFor(std::chrono::milliseconds(5));
    EXPECT_FALSE(container->isPageReady());
    EXPECT_TRUE(model.calls.isEmpty());

    // Its own does: the model hears of it, then the scale bar gets the unit, then the position.
    host->post(styleLoaded(kBase));
    ASSERT_TRUE(waitUntil([&] { return model.calls.size() == 2; }));
    EXPECT_TRUE(container->isPageReady());
    EXPECT_EQ(model.calls, (QStringList{"ready", "flushUserLocation"}));
    EXPECT_EQ(host->scripts, QStringList{"window.setScaleUnit && window.setScaleUnit(\"nautical\");"});
    EXPECT_EQ(model.surface(), container);
}

TEST_F(DesktopMapContainerTest, EachOperationSendsOneScriptWithItsArgumentsInOrder)
{
    ASSERT_TRUE(makeReady());
    for (const OperationCase& operation : operationCases()) {
        SCOPED_TRACE(operation.name);
        run(container->clearDataRaster()); // known state for the raster rows
        host->scripts.clear();
        // Live features go at most once a second.
        timers.advance(LiveFeatureBatch::kInterval.count());
        run(operation.call(*container));
        ASSERT_TRUE(waitUntil([&] { return !host->scripts.isEmpty(); }));
        EXPECT_EQ(host->scripts.last(), operation.script);
    }
}

TEST_F(DesktopMapContainerTest, RepeatedLayersAreSentOnce)
{
    using Step = std::function<QCoro::Task<>(DesktopMapContainer&)>;
    const Step raster7 = [](DesktopMapContainer& c) {
        return c.setDataRaster({.tileUrlTemplate = kRasterUrl, .maxTileZoom = 7});
    };
    const Step raster8 = [](DesktopMapContainer& c) {
        return c.setDataRaster({.tileUrlTemplate = kRasterUrl, .maxTileZoom = 8});
    };
    const Step rasterNow = [](DesktopMapContainer& c) {
        return c.setDataRaster({.tileUrlTemplate = kRasterUrl, .replaceImmediately = true, .maxTileZoom = 7});
    };
    const Step clear = [](DesktopMapContainer& c) { return c.clearDataRaster(); };
    const Step noCurrents = [](DesktopMapContainer& c) { return c.setCurrents(std::nullopt); };
    const Step currentsA = [](DesktopMapContainer& c) { return c.setCurrents(QStringLiteral("a")); };
    const Step currentsB = [](DesktopMapContainer& c) { return c.setCurrents(QStringLiteral("b")); };
    const Step contours = [](DesktopMapContainer& c) {
        return c.setDataContours(QStringLiteral("u"), Json::array({1}));
    };
    const Step contoursOtherFilter = [](DesktopMapContainer& c) {
        return c.setDataContours(QStringLiteral("u"), Json::array({2}));
    };
    const Step overlays = [](DesktopMapContainer& c) {
        return c.setOverlayContours({{QStringLiteral("a"), QStringLiteral("u")}});
    };
    const Step noOverlays = [](DesktopMapContainer& c) { return c.setOverlayContours({}); };
    const Step terrain = [](DesktopMapContainer& c) { return c.setTerrain(true); };

    struct Case {
        const char* name;
        std::vector<Step> steps;
        int scripts;
    };
    const Case cases[] = {
        {"the same raster twice", {raster7, raster7}, 1},
        {"the same raster, a new maximum zoom", {raster7, raster8}, 2},
        {"replace-immediately always sends", {raster7, rasterNow, rasterNow}, 3},
        {"a cleared raster is sent again", {raster7, clear, raster7}, 3},
        {"clearing with no raster shown", {clear, clear}, 0},
        {"no currents on a fresh page, twice", {noCurrents, noCurrents}, 1},
        {"currents: same, same, other", {currentsA, currentsA, currentsB}, 2},
        {"contours: same, same, other filter", {contours, contours, contoursOtherFilter}, 2},
        {"overlays: same, same, none", {overlays, overlays, noOverlays}, 2},
        {"terrain is never skipped", {terrain, terrain}, 2},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh page for each row: every cache starts over.
        ASSERT_TRUE(makeReady(QStringLiteral("http://127.0.0.1:%1/tiles").arg(5000 + row++)));
        for (const Step& step : c.steps)
            run(step(*container));
        EXPECT_EQ(host->scripts.size(), c.scripts) << host->scripts.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(DesktopMapContainerTest, CachesAreSetBeforeTheScriptCompletesAndForgottenWhenItFails)
{
    ASSERT_TRUE(makeReady());
    const MapSurface::DataRaster raster{.tileUrlTemplate = kRasterUrl, .maxTileZoom = 7};

    // Two calls in a row while the first has not completed: one script.
    host->hold();
    bool firstDone = false;
    container->setDataRaster(raster).then([&] { firstDone = true; });
    run(container->setDataRaster(raster));
    EXPECT_FALSE(firstDone);
    host->release();
    ASSERT_TRUE(waitUntil([&] { return firstDone; }));
    EXPECT_EQ(host->scripts.size(), 1);

    // A failed send forgets the key: the same raster goes again.
    host->scripts.clear();
    host->failScripts = 1;
    run(container->setCurrents(QStringLiteral("v")));
    run(container->setCurrents(QStringLiteral("v")));
    run(container->setCurrents(QStringLiteral("v")));
    EXPECT_EQ(host->scripts.size(), 2);
}

TEST_F(DesktopMapContainerTest, ANewProxyBaseLoadsAFreshPageThatMustReportReadyAgain)
{
    ASSERT_TRUE(makeReady(kBase));
    run(container->setDataRaster({.tileUrlTemplate = kRasterUrl, .maxTileZoom = 7}));
    ASSERT_TRUE(loadPage(kOtherBase));
    EXPECT_FALSE(container->isPageReady());
    EXPECT_EQ(host->loads.size(), 2);
    // The old page's ready message changes nothing.
    host->post(styleLoaded(kBase));
    processEventsFor(std::chrono::milliseconds(5));
    EXPECT_FALSE(container->isPageReady());
    host->post(styleLoaded(kOtherBase));
    ASSERT_TRUE(waitUntil([&] { return container->isPageReady(); }));
    host->scripts.clear();
    // The same raster as on the old page is sent to the new one.
    run(container->setDataRaster({.tileUrlTemplate = kRasterUrl, .maxTileZoom = 7}));
    EXPECT_EQ(host->scripts.size(), 1);
    // The same base again loads nothing.
    model.setBase(kOtherBase);
    processEventsFor(std::chrono::milliseconds(5));
    EXPECT_EQ(host->loads.size(), 2);
}

TEST_F(DesktopMapContainerTest, ScriptArgumentsCannotBreakOutOfTheirValues)
{
    ASSERT_TRUE(makeReady());
    const std::string title = "\"); x(); (\" \\ back\\slash\nnew line </script><script>alert(1)</script> \u2028";
    const Json feature = {{"type", "Feature"},
                          {"properties", {{"title", title}, {"nan", std::numeric_limits<double>::quiet_NaN()}}},
                          {"geometry", {{"type", "Point"}, {"coordinates", {1.5, 2.5}}}}};
    const QString sourceId = QStringLiteral("annotation-source\"); evil(); (\"");
    run(container->setSourceData(sourceId, feature));
    ASSERT_EQ(host->scripts.size(), 1);
    const QString script = host->scripts.first();
    EXPECT_FALSE(script.contains(QLatin1Char('<')));
    EXPECT_FALSE(script.contains(QLatin1Char('\n')));
    EXPECT_FALSE(script.contains(QChar(0x2028)));

    // Exactly two values between the parentheses, reading back as what was given.
    const QString prefix = QStringLiteral("window.setSourceData && window.setSourceData(");
    ASSERT_TRUE(script.startsWith(prefix));
    ASSERT_TRUE(script.endsWith(QStringLiteral(");")));
    const QString args = script.mid(prefix.size(), script.size() - prefix.size() - 2);
    const Json parsed = Json::parse("[" + args.toStdString() + "]", nullptr, false);
    ASSERT_FALSE(parsed.is_discarded());
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0].get<std::string>(), sourceId.toStdString());
    EXPECT_EQ(parsed[1]["properties"]["title"].get<std::string>(), title);
    EXPECT_TRUE(parsed[1]["properties"]["nan"].is_null());

    // Ready JSON text goes in with the same escapes, and only when it is one JSON value.
    host->scripts.clear();
    run(container->setSourceDataText(QStringLiteral("breadcrumb-source"), feature.dump()));
    ASSERT_TRUE(waitUntil([&] { return !host->scripts.isEmpty(); }));
    ASSERT_EQ(host->scripts.size(), 1);
    EXPECT_FALSE(host->scripts.first().contains(QLatin1Char('<')));
    const QString textPrefix = QStringLiteral("window.setSourceData && window.setSourceData(\"breadcrumb-source\", ");
    ASSERT_TRUE(host->scripts.first().startsWith(textPrefix));
    const QString textArg = host->scripts.first().mid(textPrefix.size()).chopped(2);
    EXPECT_EQ(Json::parse(textArg.toStdString())["properties"]["title"].get<std::string>(), title);
    for (const std::string& broken :
         {std::string(R"({"a": 1}); evil(); ({"b": 2})"), std::string(R"({"a": "unterminated)"), std::string("")}) {
        run(container->setSourceDataText(QStringLiteral("breadcrumb-source"), broken));
    }
    EXPECT_EQ(host->scripts.size(), 1);
}

TEST_F(DesktopMapContainerTest, LiveFeaturesGoTogetherAtMostOnceASecondSourcesFirst)
{
    ASSERT_TRUE(makeReady());
    const auto collection = [](int count) {
        Json features = Json::array();
        for (int i = 0; i < count; ++i)
            features.push_back(Json{{"id", i}});
        return Json{{"type", "FeatureCollection"}, {"features", features}};
    };
    const QString ais = QStringLiteral("ais-source");
    const QString vessels1 = QStringLiteral(R"(window.setSourceData && window.setSourceData("ais-source", )")
                             + QString::fromStdString(collection(1).dump()) + QStringLiteral(");");
    const QString vessels2 = QStringLiteral(R"(window.setSourceData && window.setSourceData("ais-source", )")
                             + QString::fromStdString(collection(2).dump()) + QStringLiteral(");");
    const QString track = QStringLiteral(R"(window.setSourceData && window.setSourceData("breadcrumb-source", [1]);)");
    const QString position = QStringLiteral("window.setUserLocation && window.setUserLocation(2.0, 1.0, 90.0);");
    const QString points = QStringLiteral(
        R"(window.setSourceData && window.setSourceData("annotation-source", {"type":"FeatureCollection","features":[]});)");

    // One instrument second: fixes, the vessels, a track point; a marked point goes at once, alone.
    run(container->setUserLocation({5, 6}, 10.0));
    run(container->setSourceData(ais, collection(0)));
    run(container->setUserLocation({1, 2}, 90.0));
    run(container->setSourceDataText(QStringLiteral("breadcrumb-source"), "[1]"));
    run(container->setSourceData(ais, collection(1)));
    run(container->setSourceData(QStringLiteral("annotation-source"), collection(0)));
    ASSERT_TRUE(waitUntil([&] { return host->scripts.size() == 2; }));
    EXPECT_EQ(host->scripts, (QStringList{points, vessels1 + track + position}));

    // The next within the second waits for it, then goes with the latest of each.
    host->scripts.clear();
    run(container->setSourceData(ais, collection(0)));
    run(container->setSourceData(ais, collection(2)));
    processEventsFor(std::chrono::milliseconds(5));
    timers.advance(LiveFeatureBatch::kInterval.count() - 1);
    processEventsFor(std::chrono::milliseconds(5));
    EXPECT_TRUE(host->scripts.isEmpty());
    timers.advance(1);
    ASSERT_TRUE(waitUntil([&] { return !host->scripts.isEmpty(); }));
    EXPECT_EQ(host->scripts, QStringList{vessels2});

    // A fresh page takes the next at once.
    ASSERT_TRUE(makeReady(kOtherBase));
    run(container->setUserLocation({1, 2}, 90.0));
    ASSERT_TRUE(waitUntil([&] { return !host->scripts.isEmpty(); }));
    EXPECT_EQ(host->scripts, QStringList{position});
}

TEST_F(DesktopMapContainerTest, ChannelMessagesReachTheModelOnlyWhenWellFormed)
{
    ASSERT_TRUE(makeReady());
    struct Case {
        const char* text;
        QString call; // empty: dropped
    };
    const Case cases[] = {
        {R"({"type":"camera","lng":-70.5,"lat":41.25,"zoom":5,"bearing":10,"pitch":20,"swLng":-80,"swLat":30,"neLng":-60,"neLat":50,"overLand":true})",
         "camera -70.5 41.25 5.0 10.0 20.0 -80.0 30.0 -60.0 50.0 land"},
        {R"({"type":"camera","lng":1,"lat":2,"zoom":3,"swLng":0,"swLat":1,"neLng":2,"neLat":3})",
         "camera 1.0 2.0 3.0 0.0 0.0 0.0 1.0 2.0 3.0 sea"},
        {R"({"type":"camera","lng":1,"lat":2,"zoom":3,"bearing":null,"pitch":null,"swLng":0,"swLat":1,"neLng":2,"neLat":3,"overLand":"true"})",
         "camera 1.0 2.0 3.0 0.0 0.0 0.0 1.0 2.0 3.0 sea"},
        {R"({"type":"camera","lng":1,"lat":2,"swLng":0,"swLat":1,"neLng":2,"neLat":3})", ""},
        {R"({"type":"camera","lng":"1","lat":2,"zoom":3,"swLng":0,"swLat":1,"neLng":2,"neLat":3})", ""},
        {R"({"type":"camera","lng":1,"lat":2,"zoom":3,"bearing":"north","swLng":0,"swLat":1,"neLng":2,"neLat":3})", ""},
        {R"({"type":"hover","x":10,"y":20.5,"lng":-1,"lat":1,"overLand":true})", "hover 10.0 20.5 -1.0 1.0 land"},
        {R"({"type":"hover","x":10,"lng":-1,"lat":1})", ""},
        {R"({"type":"hoverEnd"})", "hoverEnd"},
        {R"({"type":"click","lng":3.5,"lat":-4})", "tap 3.5 -4.0"},
        {R"({"type":"click","lng":3.5})", ""},
        {R"({"type":"idle"})", "idle"},
        {R"({"type":"somethingElse","lng":1,"lat":2})", ""},
        {R"({"lng":1,"lat":2})", ""},
        {R"({"type":7})", ""},
        {R"([{"type":"idle"}])", ""},
        {R"({"type":"idle")", ""},
        {"", ""},
        {R"({"type":"styleLoaded","proxy":42})", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        model.calls.clear();
        host->post(QString::fromUtf8(c.text));
        if (!c.call.isEmpty()) {
            ASSERT_TRUE(waitUntil([&] { return !model.calls.isEmpty(); }));
        }
        ASSERT_TRUE(drainPostedEvents());
        EXPECT_EQ(model.calls, c.call.isEmpty() ? QStringList{} : QStringList{c.call});
    }
}

TEST_F(DesktopMapContainerTest, LongPressesAreSpacedByAtLeast400Milliseconds)
{
    ASSERT_TRUE(makeReady());
    const QString press = QStringLiteral(R"({"type":"longPress","lng":1,"lat":2})");
    struct Case {
        qint64 gapMicros;
        int passed;
    };
    for (const Case& c : {Case{399'999, 1}, Case{400'000, 2}, Case{1'000'000, 2}}) {
        SCOPED_TRACE(c.gapMicros);
        clock.advanceMillis(10'000); // far from every earlier press
        model.calls.clear();
        host->post(press);
        clock.advanceMicros(c.gapMicros);
        host->post(press);
        ASSERT_TRUE(waitUntil([&] { return model.calls.size() >= c.passed; }));
        ASSERT_TRUE(drainPostedEvents());
        EXPECT_EQ(model.calls.size(), c.passed);
        EXPECT_EQ(model.calls.value(0), QStringLiteral("longPress 1.0 2.0"));
    }
}

TEST_F(DesktopMapContainerTest, ArrowKeysPanOnlyWhenTheChartHasTheKeyboard)
{
    ASSERT_TRUE(activate());
    ASSERT_TRUE(makeReady());
    auto* field = new QLineEdit(root.get());
    auto* slider = new QSlider(root.get());
    auto* list = new QListWidget(root.get());
    auto* button = new QPushButton(root.get());
    for (QWidget* control : {static_cast<QWidget*>(field), static_cast<QWidget*>(slider), static_cast<QWidget*>(list),
                             static_cast<QWidget*>(button)})
        control->show();
    auto* otherWindow = new QWidget();
    std::unique_ptr<QWidget> otherOwner(otherWindow);

    enum class Focus { button, field, slider, list };
    struct Case {
        const char* name;
        int key;
        QEvent::Type type = QEvent::KeyPress;
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
        bool autoRepeat = false;
        Focus focus = Focus::button;
        bool otherReceiver = false;
        bool hidden = false;
        QString script; // empty: not handled
    };
    const Case cases[] = {
        {.name = "left", .key = Qt::Key_Left, .script = "window.panByKeyboard && window.panByKeyboard(100, 0);"},
        {.name = "right", .key = Qt::Key_Right, .script = "window.panByKeyboard && window.panByKeyboard(-100, 0);"},
        {.name = "up", .key = Qt::Key_Up, .script = "window.panByKeyboard && window.panByKeyboard(0, 100);"},
        {.name = "down", .key = Qt::Key_Down, .script = "window.panByKeyboard && window.panByKeyboard(0, -100);"},
        {.name = "held key repeats",
         .key = Qt::Key_Left,
         .autoRepeat = true,
         .script = "window.panByKeyboard && window.panByKeyboard(100, 0);"},
        {.name = "shift still pans",
         .key = Qt::Key_Left,
         .modifiers = Qt::ShiftModifier,
         .script = "window.panByKeyboard && window.panByKeyboard(100, 0);"},
        {.name = "key up", .key = Qt::Key_Left, .type = QEvent::KeyRelease},
        {.name = "other key", .key = Qt::Key_A},
        {.name = "ctrl shortcut", .key = Qt::Key_Left, .modifiers = Qt::ControlModifier},
        {.name = "text field", .key = Qt::Key_Left, .focus = Focus::field},
        {.name = "slider", .key = Qt::Key_Right, .focus = Focus::slider},
        {.name = "list", .key = Qt::Key_Down, .focus = Focus::list},
        {.name = "another window", .key = Qt::Key_Left, .otherReceiver = true},
        {.name = "chart not shown", .key = Qt::Key_Left, .hidden = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* focus = c.focus == Focus::field    ? static_cast<QWidget*>(field)
                         : c.focus == Focus::slider ? static_cast<QWidget*>(slider)
                         : c.focus == Focus::list   ? static_cast<QWidget*>(list)
                                                    : static_cast<QWidget*>(button);
        focus->setFocus();
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == focus; }));
        container->setVisible(!c.hidden);
        host->scripts.clear();
        QKeyEvent event(c.type, c.key, c.modifiers, QString(), c.autoRepeat);
        QWidget* receiver = c.otherReceiver ? otherWindow : focus;
        QApplication::sendEvent(receiver, &event);
        if (!c.script.isEmpty()) {
            ASSERT_TRUE(waitUntil([&] { return !host->scripts.isEmpty(); }));
        }
        ASSERT_TRUE(drainPostedEvents());
        EXPECT_EQ(host->scripts, c.script.isEmpty() ? QStringList{} : QStringList{c.script});
        container->setVisible(true);
    }
}

TEST_F(DesktopMapContainerTest, PressingTheMapTakesTheFocusFromAControl)
{
    ASSERT_TRUE(activate());
    ASSERT_TRUE(makeReady());
    auto* field = new QLineEdit(root.get());
    field->show();
    field->setFocus();
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    host->post(QStringLiteral(R"({"type":"pointerDown"})"));
    EXPECT_TRUE(waitUntil([&] { return !field->hasFocus(); }));
}

TEST_F(DesktopMapContainerTest, AStyleThatNeverLoadsIsLoggedShownAndLoadedAgainUntilReady)
{
    MapLogCapture log;
    host->consoleError = QStringLiteral("Uncaught ReferenceError: mapboxgl is not defined");
    ASSERT_TRUE(loadPage());
    timers.advance(DesktopMapContainer::kStyleLoadTimeout.count() - 1);
    EXPECT_EQ(host->loads.size(), 1);
    EXPECT_EQ(container->startFailureText(), QString());
    timers.advance(1);
    ASSERT_TRUE(waitUntil([&] { return host->loads.size() == 2; }));
    ASSERT_EQ(MapLogCapture::lines().size(), 1);
    EXPECT_TRUE(MapLogCapture::lines().first().contains(QStringLiteral("no \"styleLoaded\" 20 s after")));
    EXPECT_TRUE(MapLogCapture::lines().first().contains(host->consoleError));
    // The user sees it too, over the dark page.
    EXPECT_TRUE(container->startFailureText().startsWith(QStringLiteral("The map could not start.")));
    EXPECT_TRUE(container->startFailureText().contains(QStringLiteral("did not get ready within 20 s")));

    // The retry gets retries of its own; the same failure is not warned about again.
    timers.advance(DesktopMapContainer::kStyleLoadTimeout.count());
    ASSERT_TRUE(waitUntil([&] { return host->loads.size() == 3; }));
    EXPECT_EQ(MapLogCapture::lines().size(), 1);

    // A page that reports ready in time is left alone, and the words go.
    ASSERT_TRUE(makeReady(kOtherBase));
    EXPECT_EQ(container->startFailureText(), QString());
    timers.advance(DesktopMapContainer::kStyleLoadTimeout.count() * 2);
    processEventsFor(std::chrono::milliseconds(5));
    EXPECT_EQ(host->loads.size(), 4);
    EXPECT_EQ(MapLogCapture::lines().size(), 1);
}

TEST_F(DesktopMapContainerTest, AMapThatCannotStartIsShownAndLoadedAgainWithABackOff)
{
    ASSERT_TRUE(loadPage());
    const auto failed = [&](const char* reason) {
        container->handlePageMessage(QString::fromStdString(
            Json{{"type", "mapFailed"}, {"proxy", kBase.toStdString()}, {"reason", reason}}.dump()));
    };
    // A message of another page changes nothing.
    container->handlePageMessage(QString::fromStdString(
        Json{{"type", "mapFailed"}, {"proxy", kOtherBase.toStdString()}, {"reason", "library"}}.dump()));
    EXPECT_EQ(container->startFailureText(), QString());

    const struct {
        const char* reason;
        const char* says;
        std::chrono::milliseconds delay;
    } rows[] = {
        {"library", "The map library could not be loaded", DesktopMapContainer::kFirstRetryDelay},
        {"webgl", "refused WebGL", DesktopMapContainer::kFirstRetryDelay * 2},
        {"webgl", "refused WebGL", DesktopMapContainer::kFirstRetryDelay * 4},
        {"webgl", "refused WebGL", DesktopMapContainer::kFirstRetryDelay * 8},
        {"webgl", "refused WebGL", DesktopMapContainer::kMaxRetryDelay},
        {"webgl", "refused WebGL", DesktopMapContainer::kMaxRetryDelay},
    };
    qsizetype loads = host->loads.size();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.delay.count());
        failed(row.reason);
        EXPECT_TRUE(container->startFailureText().contains(QString::fromUtf8(row.says)));
        timers.advance(row.delay.count() - 1);
        processEventsFor(std::chrono::milliseconds(2));
        EXPECT_EQ(host->loads.size(), loads);
        timers.advance(1);
        ASSERT_TRUE(waitUntil([&] { return host->loads.size() == loads + 1; }));
        loads = host->loads.size();
    }
    // Ready at last: the words go and the next failure waits the first delay again.
    ASSERT_TRUE(makeReady(kOtherBase));
    EXPECT_EQ(container->startFailureText(), QString());
}

TEST_F(DesktopMapContainerTest, QueriesReadTheirResultsOrAnswerNothing)
{
    ASSERT_TRUE(makeReady());
    struct ZoomCase {
        Outcome<QVariant> answer;
        std::optional<double> zoom;
    };
    const ZoomCase zooms[] = {
        {QVariant(5.5), 5.5},
        {QVariant(3), 3.0},
        {QVariant(QStringLiteral(" 6.25 ")), 6.25},
        {QVariant(QStringLiteral("six")), std::nullopt},
        {QVariant(), std::nullopt},
        {Failure{QStringLiteral("gone")}, std::nullopt},
    };
    for (const ZoomCase& c : zooms) {
        host->results.push_back(c.answer);
        EXPECT_EQ(run(container->getZoom()), c.zoom);
    }
    EXPECT_EQ(host->evaluations.last(), QStringLiteral("window.map ? window.map.getZoom() : null"));

    struct RouteCase {
        Outcome<QVariant> answer;
        std::optional<QString> route;
    };
    const RouteCase routes[] = {
        {QVariant(QString()), std::nullopt},
        {QVariant(QStringLiteral("null")), std::nullopt},
        {QVariant(QStringLiteral("\"route-7\"")), QStringLiteral("route-7")},
        {QVariant(QStringLiteral("  r2 ")), QStringLiteral("r2")},
        {QVariant(), std::nullopt},
        {Failure{QStringLiteral("gone")}, std::nullopt},
    };
    for (const RouteCase& c : routes) {
        host->results.push_back(c.answer);
        EXPECT_EQ(run(container->queryRouteAt({41.5, -70.25})), c.route);
    }
    EXPECT_EQ(host->evaluations.last(),
              QStringLiteral("window.queryRouteAtLngLat && window.queryRouteAtLngLat(-70.25, 41.5)"));
}

TEST_F(DesktopMapContainerTest, BindsToTheModelsOfItsScopeAndFollowsTheDistanceUnit)
{
    ASSERT_TRUE(makeReady());
    settings->setDistanceUnit(DistanceUnit::kilometers);
    ASSERT_TRUE(waitUntil([&] { return !host->scripts.isEmpty(); }));
    EXPECT_EQ(host->scripts.last(), QStringLiteral("window.setScaleUnit && window.setScaleUnit(\"metric\");"));
    settings->setDistanceUnit(DistanceUnit::miles);
    ASSERT_TRUE(waitUntil([&] { return host->scripts.size() == 2; }));
    EXPECT_EQ(host->scripts.last(), QStringLiteral("window.setScaleUnit && window.setScaleUnit(\"imperial\");"));

    // Moved under another scope with another model: the old model loses the surface.
    QWidget otherRoot;
    auto* otherScope = new ServiceScope(&otherRoot);
    RecordingMapModel other;
    otherScope->provideExternal<MapContainerModel>(&other);
    container->setParent(&otherRoot);
    EXPECT_EQ(model.surface(), nullptr);
    EXPECT_EQ(other.surface(), container);

    delete container;
    EXPECT_EQ(other.surface(), nullptr);
}

TEST_F(DesktopMapContainerTest, TheHoverScopeReportsPointerMovesOverTheControlsOnTheMap)
{
    QWidget window;
    auto* scope = new ServiceScope(&window);
    RecordingMapModel hoverModel;
    scope->provideExternal<MapContainerModel>(&hoverModel);
    auto* stack = new QWidget();
    auto* button = new QPushButton(stack);
    button->setGeometry(50, 40, 80, 30);
    auto* hoverScope = new DesktopMapHoverScope(stack, &window);
    hoverScope->setGeometry(0, 0, 300, 200);
    window.resize(300, 200);
    window.show();

    QMouseEvent move(QEvent::MouseMove, QPointF(5, 6), button->mapToGlobal(QPointF(5, 6)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(button, &move);
    // The one move reaches the button as a mouse and a hover event and propagates to the stack:
    // it is reported once. The next move is reported too.
    EXPECT_EQ(hoverModel.calls, QStringList{"overlayHover 55.0 46.0"});
    QMouseEvent next(QEvent::MouseMove, QPointF(6, 6), button->mapToGlobal(QPointF(6, 6)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(button, &next);
    EXPECT_EQ(hoverModel.calls, (QStringList{"overlayHover 55.0 46.0", "overlayHover 56.0 46.0"}));
    // The control still gets its events.
    EXPECT_TRUE(button->hasMouseTracking());
}
