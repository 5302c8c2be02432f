// The map view model's camera side: the guard around its own moves, the initial view and what
// holds it back, the hand-over to the crosshair readout, the own position, the proxy port.
#include "tests/core/ui/map/view_models/map_view_model_fixture.h"

#include "tests/support/task_results.h"

#include <limits>
#include <stdexcept>

using namespace MapModelTesting;
using Json = nlohmann::ordered_json;

namespace {

class MapViewModelCameraTest : public MapViewModelFixture {};

// Awaits `task`; answers whether it threw.
QCoro::Task<bool> failed(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception&) {
        co_return true;
    }
    co_return false;
}

} // namespace

TEST_F(MapViewModelCameraTest, OwnMovesAreGuardedUntilTheyHaveSettled)
{
    MapViewModel& m = make();
    ready();
    ASSERT_EQ(initialViewRuns, 1);
    EXPECT_EQ(m.programmaticMoveDepth(), 0); // construction's hold released by the initial view

    struct Case {
        const char* name;
        bool failFly;
        std::function<QCoro::Task<>(MapViewModel&)> move;
        Json fly;
        qint64 guardMs; // fly time + 200 ms
    };
    const Case cases[] = {
        {"zoom",
         false,
         [](MapViewModel& vm) {
             return vm.zoomToLngLat({30, -70}, 8.7, 2500);
         },
         {{"lon", -70.0}, {"lat", 30.0}, {"zoom", 8.7}, {"durationMs", 2500}},
         2700},
        {"pan keeps the zoom",
         false,
         [](MapViewModel& vm) {
             return vm.panToLngLat({31, -71});
         },
         {{"lon", -71.0}, {"lat", 31.0}, {"zoom", nullptr}, {"durationMs", 1000}},
         1200},
        // A failed fly still holds the guard for the flight's time: the page may have moved.
        {"failed fly",
         true,
         [](MapViewModel& vm) {
             return vm.zoomToLngLat({32, -72}, 6, 500);
         },
         {{"lon", -72.0}, {"lat", 32.0}, {"zoom", 6.0}, {"durationMs", 500}},
         700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.failFly)
            surface.failNext("flyTo");
        auto threw = startTask(failed(c.move(m)));
        EXPECT_EQ(surface.last("flyTo"), c.fly);
        EXPECT_EQ(m.programmaticMoveDepth(), 1);
        advance(c.guardMs - 1);
        EXPECT_EQ(m.programmaticMoveDepth(), 1);
        EXPECT_FALSE(threw->has_value());
        advance(1);
        ASSERT_TRUE(waitUntil([&] { return threw->has_value(); }));
        EXPECT_EQ(m.programmaticMoveDepth(), 0);
        EXPECT_EQ(**threw, c.failFly);
    }

    // Without a surface nothing moves and nothing is held.
    m.unbindSurface(&surface);
    surface.clearCalls();
    auto done = startTask(failed(m.zoomToLngLat({0, 0}, 3)));
    EXPECT_EQ(done->value_or(true), false);
    EXPECT_TRUE(surface.calls().empty());
    EXPECT_EQ(m.programmaticMoveDepth(), 0);
}

TEST_F(MapViewModelCameraTest, TheInitialViewWaitsForTheDisclaimer)
{
    store.remove(DisclaimerViewModel::kAlreadyLaunchedKey); // first launch
    MapViewModel& m = make();
    ready();
    EXPECT_EQ(initialViewRuns, 0);
    EXPECT_FALSE(m.initialViewDone());
    EXPECT_EQ(m.programmaticMoveDepth(), 1);
    // Idle with nothing in flight: still held back by the notice.
    m.onDesktopMapIdle();
    EXPECT_EQ(initialViewRuns, 0);

    holdInitialView = true;
    disclaimer->acceptDisclaimer();
    EXPECT_EQ(initialViewRuns, 1);
    EXPECT_TRUE(m.initialViewDone());
    // The guard is held while the action runs and released once when it ends.
    EXPECT_EQ(m.programmaticMoveDepth(), 1);
    heldInitialViews.front()->release();
    EXPECT_EQ(m.programmaticMoveDepth(), 0);

    // Later triggers do not run it again.
    m.onDesktopMapIdle();
    EXPECT_EQ(initialViewRuns, 1);
}

TEST_F(MapViewModelCameraTest, ADeferredInitialViewWaitsForIdleWithNoTilesInFlight)
{
    MapViewModel& m = make();
    ready();
    ASSERT_EQ(initialViewRuns, 1);
    m.deferInitialZoom(); // no own position yet

    struct Step {
        const char* name;
        std::function<void()> event;
        int runs;
    };
    const Step steps[] = {
        {"tiles start loading", [&] { inFlight.set(3); }, 1},
        {"idle, tiles still in flight", [&] { m.onDesktopMapIdle(); }, 1},
        {"the camera moved: not idle",
         [&] {
             m.onDesktopCameraChanged({.center = {1, 2}, .zoom = 4});
         },
         1},
        {"last tile done while moving", [&] { inFlight.set(0); }, 1},
        {"more tiles", [&] { inFlight.set(1); }, 1},
        {"idle again", [&] { m.onDesktopMapIdle(); }, 1},
        {"last tile done while idle", [&] { inFlight.set(0); }, 2},
    };
    for (const Step& step : steps) {
        step.event();
        EXPECT_EQ(initialViewRuns, step.runs) << step.name;
    }
}

TEST_F(MapViewModelCameraTest, APendingActionReplacesTheDefaultInitialView)
{
    MapViewModel& m = make();
    int imports = 0;
    const auto importAction = [&imports]() -> QCoro::Task<> {
        ++imports;
        co_return;
    };
    // Before the map is ready: it becomes the initial view.
    m.runWhenMapReady([&]() { return importAction(); });
    EXPECT_EQ(imports, 0);
    ready();
    EXPECT_EQ(imports, 1);
    EXPECT_EQ(initialViewRuns, 0);
    EXPECT_EQ(m.programmaticMoveDepth(), 0);

    // After the initial view: at once.
    m.runWhenMapReady([&]() { return importAction(); });
    EXPECT_EQ(imports, 2);
    EXPECT_EQ(initialViewRuns, 0);
}

TEST_F(MapViewModelCameraTest, ASpeciesRemountSkipsTheInitialViewAndReportsReadiness)
{
    MapViewModel& m = make();
    ready();
    ASSERT_EQ(initialViewRuns, 1);
    EXPECT_EQ(mapReadyCalls, 1);

    m.prepareSpeciesMapRemount();
    EXPECT_EQ(m.surface(), nullptr);
    EXPECT_FALSE(m.isMapInitialized());
    auto waited = startTask([](MapViewModel& vm) -> QCoro::Task<bool> {
        co_await vm.waitUntilMapReady();
        co_return true;
    }(m));
    advance(40);
    advance(40);
    EXPECT_FALSE(waited->has_value());

    FakeMapSurface remounted;
    m.bindSurface(&remounted);
    finishReady();
    EXPECT_FALSE(m.remountPending());
    EXPECT_TRUE(m.initialViewDone());
    EXPECT_EQ(initialViewRuns, 1);
    EXPECT_EQ(mapReadyCalls, 2);
    EXPECT_EQ(remounted.count("setDataRaster"), 1);
    advance(40);
    ASSERT_TRUE(waitUntil([&] { return waited->has_value(); }));

    // No page at all: the wait gives up after 8 s without an error.
    m.prepareSpeciesMapRemount();
    auto gaveUp = startTask([](MapViewModel& vm) -> QCoro::Task<bool> {
        co_await vm.waitUntilMapReady();
        co_return true;
    }(m));
    for (int i = 0; i < 199 && !gaveUp->has_value(); ++i)
        advance(40);
    EXPECT_FALSE(gaveUp->has_value());
    advance(40);
    EXPECT_TRUE(waitUntil([&] { return gaveUp->has_value(); }));
}

TEST_F(MapViewModelCameraTest, TheReadoutFollowsTheCentreOrThePointer)
{
    MapViewModel& m = make();
    ready();
    m.setLayer(QString("SST"), QString("MODIS-A Day"));
    const QString dem = kProxy + "/{z}/{x}/{y}.png?url=https://dem.test/tiles/{z}/{x}/{y}";
    EXPECT_EQ(m.demUrlTemplate(), dem);

    // Nothing is read before the first camera report gives a zoom.
    EXPECT_TRUE(readouts.values.empty());

    m.onDesktopCameraChanged({.center = {30, -70}, .zoom = 5.2});
    ASSERT_EQ(readouts.values.size(), 1u);
    EXPECT_EQ(readouts.values.back().url, *m.reticleDataUrl());
    EXPECT_EQ(readouts.values.back().point.lat, 30);
    EXPECT_EQ(readouts.values.back().zoom, 5.2);
    EXPECT_EQ(readouts.depths.back().url, dem);

    // The pointer wins while it hovers; its screen point goes to the cursor crosshairs.
    advance(100);
    m.onDesktopHover({200, 150}, {31, -71}, false);
    EXPECT_EQ(reticle.cursorOffset().value(), QPointF(200, 150));
    ASSERT_EQ(readouts.values.size(), 2u);
    EXPECT_EQ(readouts.values.back().point.lat, 31);
    advance(100);
    m.onDesktopCameraChanged({.center = {32, -72}, .zoom = 5.2});
    EXPECT_EQ(readouts.values.size(), 2u); // the pointer is still the point

    // Over land nothing is looked up.
    advance(100);
    m.onDesktopHover({210, 150}, {33, -73}, true);
    EXPECT_EQ(readouts.values.size(), 2u);
    EXPECT_EQ(reticle.state().lat, 33);
    EXPECT_EQ(reticle.state().layer, QStringLiteral("SST"));

    // The pointer leaves: nothing until the next camera report, which reads the centre.
    advance(100);
    m.onDesktopHoverEnded();
    EXPECT_EQ(reticle.state().lat, 33);
    m.onDesktopCameraChanged({.center = {34, -74}, .zoom = 5.2});
    EXPECT_EQ(readouts.values.back().point.lat, 34);

    // The pointer over a view laid over the map: the page is asked where that is.
    m.onDesktopOverlayHover({12, 34});
    EXPECT_EQ(surface.last("hoverAtScreen"), (Json{{"x", 12.0}, {"y", 34.0}}));
    EXPECT_EQ(reticle.cursorOffset().value(), QPointF(12, 34));
}

TEST_F(MapViewModelCameraTest, CameraReportsFillTheCameraSnapshot)
{
    MapViewModel& m = make();
    ParticleCameraState& camera = m.particleCameraState();
    EXPECT_FALSE(camera.hasCamera());
    EXPECT_EQ(camera.proxyBaseUrl(), kProxy);

    struct Case {
        const char* name;
        double centerLon;
        double swLon;
        double neLon;
        double west;
        double east;
    };
    const Case cases[] = {
        {"plain box", -70, -80, -60, -80, -60},
        {"across the antimeridian, as the page orders it", 179, 170, -170, 170, -170},
        // Corners in an order whose span misses the centre: exchanged so the box holds it.
        {"corners that miss the centre", 179, -170, 170, 170, -170},
    };
    for (const Case& c : cases) {
        m.onDesktopCameraChanged({.center = {10, c.centerLon},
                                  .zoom = 4,
                                  .bearing = 15,
                                  .southWest = {5, c.swLon},
                                  .northEast = {15, c.neLon}});
        EXPECT_TRUE(camera.hasCamera() && camera.hasBounds()) << c.name;
        EXPECT_EQ(camera.longitude(), c.centerLon) << c.name;
        EXPECT_EQ(camera.bearing(), 15) << c.name;
        EXPECT_EQ(camera.west(), c.west) << c.name;
        EXPECT_EQ(camera.east(), c.east) << c.name;
        EXPECT_EQ(camera.south(), 5) << c.name;
        EXPECT_EQ(camera.north(), 15) << c.name;
    }
    EXPECT_EQ(m.cameraZoom(), 4);
    EXPECT_FALSE(m.mapIdle());
}

TEST_F(MapViewModelCameraTest, TheProxyPortGivesTheBaseUrlAndANewProbe)
{
    MapViewModel& m = make(false);
    EXPECT_EQ(m.proxyBaseUrl(), QString());
    ready(); // without a port: the raster is cleared
    EXPECT_EQ(surface.count("setDataRaster"), 0);
    EXPECT_EQ(surface.count("clearDataRaster"), 1);
    EXPECT_EQ(m.reticleDataUrl(), std::nullopt);
    const std::size_t probesBefore = probes.calls.size();
    const int notifications = changes->count();

    port.set(9999);
    EXPECT_EQ(m.proxyBaseUrl(), QStringLiteral("http://127.0.0.1:9999/tiles"));
    EXPECT_EQ(m.particleCameraState().proxyBaseUrl(), m.proxyBaseUrl());
    EXPECT_EQ(probes.calls.size(), probesBefore + 1);
    EXPECT_GT(changes->count(), notifications);

    // The page reloads for the new base and reports ready: now the layer is drawn.
    finishReady();
    EXPECT_TRUE(
        QString::fromStdString(surface.last("setDataRaster")["url"]).startsWith("http://127.0.0.1:9999/tiles/"));
    ASSERT_TRUE(m.reticleDataUrl());
    EXPECT_TRUE(m.reticleDataUrl()->startsWith("http://127.0.0.1:9999/tiles/"));
}

TEST_F(MapViewModelCameraTest, TheOwnPositionIsShownAndShownAgainOnAReloadedPage)
{
    MapViewModel& m = make();
    m.onUserLocationUpdated({30, -70}, 45); // no surface yet: kept only
    EXPECT_EQ(m.userPosition()->lat, 30);
    ready();
    m.flushUserLocation();
    EXPECT_EQ(surface.last("setUserLocation"), (Json{{"lon", -70.0}, {"lat", 30.0}, {"heading", 45.0}}));

    struct Case {
        std::optional<double> heading;
        Json sent;
    };
    const Case cases[] = {
        {90.5, 90.5},
        {std::nullopt, nullptr},
        {-1, nullptr}, // no heading known
        {std::numeric_limits<double>::quiet_NaN(), nullptr},
    };
    for (const Case& c : cases) {
        m.onUserLocationUpdated({31, -71}, c.heading);
        EXPECT_EQ(surface.last("setUserLocation")["heading"], c.sent);
    }
}

TEST(MapFeatureTargetTest, TheNearestVesselWithinTheTapRadius)
{
    const QList<MapFeatureTarget> vessels{
        {"111", "ais-layer", {.lat = 10.0, .lon = 20.0}},  {"222", "ais-layer", {.lat = 10.0, .lon = 20.5}},
        {"333", "ais-layer", {.lat = 10.0, .lon = 19.0}},  {"444", "ais-layer", {.lat = 0.0, .lon = 0.0}},
        {"555", "ais-layer", {.lat = 60.0, .lon = 100.4}}, // 0.4° of longitude east of (60, 100): 0.2° in metres
        {"666", "ais-layer", {.lat = 60.3, .lon = 100.0}}, // 0.3° of latitude north of it
    };
    struct Case {
        const char* name;
        GeoPoint tap;
        double zoom;
        std::optional<QString> id;
    };
    // Radius 150 / zoom⁴ degrees: zoom 3 → 1.85°, zoom 4 → 0.586°, zoom 5 → 0.24°.
    const Case cases[] = {
        {"on a vessel", {10.0, 20.01}, 4, "111"},
        {"nearer the second", {10.0, 20.4}, 4, "222"},
        {"a tie: the earlier in the list", {10.0, 20.25}, 4, "111"},
        {"outside the radius", {10.0, 20.25}, 5, std::nullopt},
        {"exactly on the radius is outside", {0.24, 0.0}, 5, std::nullopt},
        {"zoom 2.9 finds none however close", {10.0, 20.0}, 2.9, std::nullopt},
        {"zoom 3 reaches far", {11.5, 20.0}, 3, "111"},
        {"degrees, not metres: latitude is not corrected", {60.0, 100.0}, 4, "666"},
    };
    for (const Case& c : cases) {
        const std::optional<MapFeatureTarget> found = nearestFeatureTarget(vessels, c.tap, c.zoom);
        EXPECT_EQ(found ? std::optional<QString>(found->id) : std::nullopt, c.id) << c.name;
    }
    EXPECT_EQ(nearestFeatureTarget({}, {10, 20}, 10), std::nullopt);
}
