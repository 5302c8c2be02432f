// The map view model's gestures and GeoJSON sources: click precedence, long presses, the route
// builder, the guard against clearing a route on this object's own moves, and what is written
// to the page's sources before and after it is ready.
#include "tests/core/ui/map/view_models/map_view_model_fixture.h"

#include "core/ui/marks/view_models/map_style_helper.h"
#include "tests/support/task_results.h"

using namespace MapModelTesting;
using Json = nlohmann::ordered_json;

namespace {

Json flight(GeoPoint to, std::optional<double> zoom, int durationMs)
{
    return {{"lon", to.lon}, {"lat", to.lat}, {"zoom", zoom ? Json(*zoom) : Json(nullptr)}, {"durationMs", durationMs}};
}

// Starts a gesture and lets it run on; the fake surface answers at once.
void start(QCoro::Task<> task)
{
    Q_UNUSED(task);
}

// ---- click precedence ----

enum class Picked { nothing, point, route, vessel };

struct ClickCase {
    const char* name;
    std::optional<double> pageZoom = 4; // radius 150 / 4⁴ = 0.586°
    std::optional<double> cameraZoom;
    bool pointNearby = false;
    enum { noRoute, knownRoute, unknownRoute } routeUnderneath = noRoute;
    bool secondVesselAtTheSameDistance = false;
    bool otherSheetOpen = false;
    Picked picked = Picked::nothing;
    QStringList events;
    Json fly = nullptr; // the flight that follows, if any
};

void PrintTo(const ClickCase& c, std::ostream* os)
{
    *os << c.name;
}

// The tap is at (10, 20). A point 0.125° east of it, a vessel 0.25° east ("111"), a second one
// 0.25° west ("222"); the route lies far away and is found only through the page's query.
const GeoPoint kTap{10, 20};
const GeoPoint kNearbyPoint{10, 20.125};

const ClickCase kClickCases[] = {
    {.name = "PointBeforeRouteAndVessel",
     .pointNearby = true,
     .routeUnderneath = ClickCase::knownRoute,
     .picked = Picked::point,
     .events = {"cleared"},
     .fly = flight(kNearbyPoint, 6, 500)},
    {.name = "RouteBeforeVessel",
     .routeUnderneath = ClickCase::knownRoute,
     .picked = Picked::route,
     .events = {"cleared"}},
    {.name = "UnknownRouteIdCountsAsNone",
     .routeUnderneath = ClickCase::unknownRoute,
     .picked = Picked::vessel,
     .events = {"cleared", "ais-layer:111"},
     .fly = flight({10, 20.25}, 6, 500)},
    {.name = "VesselsTiedTheEarlierWins",
     .secondVesselAtTheSameDistance = true,
     .picked = Picked::vessel,
     .events = {"cleared", "ais-layer:111"},
     .fly = flight({10, 20.25}, 6, 500)},
    {.name = "ZoomBelowThreeFindsNoVessel", .pageZoom = 2.9, .pointNearby = true, .events = {"cleared"}},
    {.name = "NoPageZoomUsesTheCameraZoom",
     .pageZoom = std::nullopt,
     .cameraZoom = 4,
     .picked = Picked::vessel,
     .events = {"cleared", "ais-layer:111"},
     .fly = flight({10, 20.25}, 6, 500)},
    {.name = "NoZoomAnywhereUsesTheSnapshotsWorldView", .pageZoom = std::nullopt, .events = {"cleared"}},
    {.name = "EmptyWaterWithASheetOpenDismissesIt", .pageZoom = 7, .otherSheetOpen = true, .events = {"cleared"}},
};

class MapViewModelClickTest : public MapViewModelFixture, public ::testing::WithParamInterface<ClickCase> {};

} // namespace

TEST_P(MapViewModelClickTest, ResolvesPointThenRouteThenVessel)
{
    const ClickCase& c = GetParam();
    MapViewModel& m = make();
    ready();
    const MapAnnotation a = annotations.getOrCreateAnnotationAtPoint({40, -60});
    const MapAnnotation b = annotations.getOrCreateAnnotationAtPoint({41, -61});
    routes.importRoute({a, b});
    routes.clearSelection();
    const QString routeId = routes.routes().begin()->first;
    if (c.pointNearby)
        annotations.getOrCreateAnnotationAtPoint(kNearbyPoint, {.title = QString("Near")});
    if (c.otherSheetOpen)
        annotations.selectAndShowSheet(a);
    m.setFeatureTargets({{"111", "ais-layer", 10, 20.25}});
    if (c.secondVesselAtTheSameDistance)
        m.setFeatureTargets({{"111", "ais-layer", 10, 20.25}, {"222", "ais-layer", 10, 19.75}});
    if (c.cameraZoom)
        m.onDesktopCameraChanged({.center = {0, 0}, .zoom = *c.cameraZoom});
    surface.setZoom(c.pageZoom);
    surface.setRouteAt([&](GeoPoint) -> std::optional<QString> {
        if (c.routeUnderneath == ClickCase::knownRoute)
            return routeId;
        if (c.routeUnderneath == ClickCase::unknownRoute)
            return QString("route-404");
        return std::nullopt;
    });
    m.toggleLayerPickerDrawer();
    surface.clearCalls();
    featureEvents.clear();

    start(m.handleMapTapAt(kTap));

    EXPECT_EQ(featureEvents, c.events);
    EXPECT_EQ(m.openPanel(), std::nullopt);
    EXPECT_EQ(annotations.selectedAnnotation() && annotations.selectedAnnotation()->title == "Near",
              c.picked == Picked::point);
    // A dismissed sheet stays until its closing animation ends; it is only asked to go.
    EXPECT_EQ(annotations.showSheet(), c.picked == Picked::point || c.otherSheetOpen);
    EXPECT_EQ(routes.showRouteDetails(), c.picked == Picked::route);
    // The point wins without asking the page for a route.
    EXPECT_EQ(surface.count("queryRouteAt"), c.picked == Picked::point ? 0 : 1);
    EXPECT_EQ(surface.last("flyTo"), c.fly);
    if (c.picked == Picked::route) {
        EXPECT_EQ(surface.last("fitBounds"),
                  (Json{{"west", -61.0}, {"south", 40.0}, {"east", -60.0}, {"north", 41.0}, {"durationMs", 800}}));
    } else {
        EXPECT_EQ(surface.count("fitBounds"), 0);
    }
    EXPECT_EQ(annotations.dismissSheetRequested(), c.otherSheetOpen);
}

INSTANTIATE_TEST_SUITE_P(Clicks, MapViewModelClickTest, ::testing::ValuesIn(kClickCases),
                         [](const ::testing::TestParamInfo<ClickCase>& info) { return std::string(info.param.name); });

namespace {

class MapViewModelGesturesTest : public MapViewModelFixture {};

} // namespace

TEST_F(MapViewModelGesturesTest, LongPressMarksAPointAndFliesToIt)
{
    MapViewModel& m = make();
    ready();
    struct Step {
        const char* name;
        GeoPoint press;
        double zoom;
        QString title; // of the point whose sheet shows
        int pointCount;
        Json fly;
    };
    const Step steps[] = {
        {"new point at zoom 4: flown to at zoom 6", {12, 34}, 4, "Point #1", 1, flight({12, 34}, 6, 500)},
        {"new point at zoom 9: the zoom is kept", {13, 35}, 9, "Point #2", 2, flight({13, 35}, 9, 500)},
        // At zoom 9 the snap radius is 0.023°: a press 0.01° away takes the existing point.
        {"near an existing point: that one", {13.01, 35}, 9, "Point #2", 2, flight({13, 35}, 9, 500)},
    };
    for (const Step& step : steps) {
        surface.setZoom(step.zoom);
        start(m.handleMapLongPressAt(step.press));
        ASSERT_TRUE(annotations.selectedAnnotation()) << step.name;
        EXPECT_EQ(annotations.selectedAnnotation()->title, step.title) << step.name;
        EXPECT_TRUE(annotations.showSheet()) << step.name;
        EXPECT_EQ(int(annotations.annotations().size()), step.pointCount) << step.name;
        EXPECT_EQ(surface.last("flyTo"), step.fly) << step.name;
        advance(1000);
    }

    // Only the layer picker closes; another panel stays.
    m.toggleDatePickerDrawer();
    start(m.handleMapLongPressAt({14, 36}));
    EXPECT_EQ(m.openPanel(), OpenMapPanel::datePicker);
    m.toggleLayerPickerDrawer();
    start(m.handleMapLongPressAt({15, 37}));
    EXPECT_EQ(m.openPanel(), std::nullopt);
}

TEST_F(MapViewModelGesturesTest, BuildingARouteByLongPressesAndAClick)
{
    MapViewModel& m = make();
    ready();
    surface.setZoom(5);

    // A route of one point: the click ends it and pans back to that point in 400 ms.
    const MapAnnotation a = annotations.getOrCreateAnnotationAtPoint({30, -70});
    routes.beginFromAnnotation(a);
    start(m.handleMapTapAt({31, -71}));
    EXPECT_EQ(routes.buildMode(), BuildMode::none);
    EXPECT_TRUE(routes.routes().isEmpty());
    EXPECT_EQ(surface.last("flyTo"), flight(a.point, std::nullopt, 400));
    advance(1000);

    // New route: a long press adds a waypoint and pans there (the zoom stays); no point sheet.
    routes.beginFromAnnotation(a);
    start(m.handleMapLongPressAt({32, -72}));
    EXPECT_EQ(routes.buildingRoute()->waypointIds.size(), 2);
    EXPECT_EQ(surface.last("flyTo"), flight({32, -72}, std::nullopt, 1000));
    advance(1200);

    // Measuring (from inside a route) is not building: a long press marks a point.
    start(m.handleMapTapAt({0, 0})); // ends the route: stored, shown, framed
    EXPECT_EQ(routes.routes().size(), 1);
    EXPECT_TRUE(routes.showRouteDetails());
    EXPECT_EQ(surface.last("fitBounds"),
              (Json{{"west", -72.0}, {"south", 30.0}, {"east", -70.0}, {"north", 32.0}, {"durationMs", 800}}));
    advance(1800);
    const MapAnnotation middle = annotations.getOrCreateAnnotationAtPoint({31, -71});
    MapRoute three = routes.routes().begin()->second;
    three.waypointIds.insert(1, middle.id);
    routes.upsertExternal(three);
    routes.beginFromAnnotation(middle);
    ASSERT_EQ(routes.buildMode(), BuildMode::measureOnly);
    const std::size_t pointsBefore = annotations.annotations().size();
    start(m.handleMapLongPressAt({20, -50}));
    EXPECT_EQ(annotations.annotations().size(), pointsBefore + 1);
    EXPECT_TRUE(annotations.showSheet());
}

TEST_F(MapViewModelGesturesTest, OwnMovesDoNotClearTheRouteOnShow)
{
    MapViewModel& m = make();
    ready();
    const MapAnnotation a = annotations.getOrCreateAnnotationAtPoint({30, -70});
    const MapAnnotation b = annotations.getOrCreateAnnotationAtPoint({31, -71});
    routes.importRoute({a, b});
    ASSERT_TRUE(routes.showRouteDetails());

    start(m.zoomToLngLat({30, -70}, 8, 1000));
    m.onDesktopCameraChanged({.center = {30.5, -70.5}, .zoom = 7});
    advance(1199);
    m.onDesktopCameraChanged({.center = {30.2, -70.2}, .zoom = 7.9});
    EXPECT_TRUE(routes.showRouteDetails());
    advance(1);
    // 200 ms after the flight's duration the camera is the user's again.
    m.onDesktopCameraChanged({.center = {30.1, -70.1}, .zoom = 8});
    EXPECT_FALSE(routes.showRouteDetails());
}

TEST_F(MapViewModelGesturesTest, PointerMovesWhileBuildingNotifyAtMostEveryHundredMilliseconds)
{
    MapViewModel& m = make();
    ready();
    routes.beginFromAnnotation(annotations.getOrCreateAnnotationAtPoint({30, -70}));
    SignalRecorder<> routeChanges(&routes, &RouteViewModel::changed);
    m.onDesktopCameraChanged({.center = {30, -70}, .zoom = 6}); // the gate opens once here
    routeChanges.clear();
    advance(100);

    int lat = 0;
    for (int step = 0; step < 9; ++step) { // every 30 ms for 240 ms
        m.onDesktopHover({10.0 * step, 10}, {31.0 + (++lat), -71}, false);
        EXPECT_EQ(routes.cameraLat(), 31.0 + lat); // the position is always stored
        advance(30);
    }
    // Notified at 0, 120 and 240 ms.
    EXPECT_EQ(routeChanges.count(), 3);
    // The builder line ends at the pointer.
    EXPECT_EQ(surface.sourceData("route-builder-source"), *routes.buildBuilderLineGeoJson());

    // While hovering, camera reports do not move the line's end.
    m.onDesktopCameraChanged({.center = {0, 0}, .zoom = 6});
    EXPECT_EQ(routes.cameraLat(), 31.0 + lat);
}

TEST_F(MapViewModelGesturesTest, BuilderLineWritesAreCoalesced)
{
    MapViewModel& m = make();
    ready();
    routes.beginFromAnnotation(annotations.getOrCreateAnnotationAtPoint({30, -70}));
    surface.hold("setSourceData");
    surface.clearCalls();
    const auto builderWrites = [&] {
        int n = 0;
        for (const auto& call : surface.callsNamed("setSourceData"))
            n += call.args["sourceId"] == "route-builder-source" ? 1 : 0;
        return n;
    };

    m.onDesktopCameraChanged({.center = {31, -71}, .zoom = 6});
    m.onDesktopCameraChanged({.center = {32, -72}, .zoom = 6});
    m.onDesktopCameraChanged({.center = {33, -73}, .zoom = 6});
    EXPECT_EQ(builderWrites(), 1); // one write in flight, the others wait
    surface.releaseOne("setSourceData");
    EXPECT_EQ(builderWrites(), 2); // the latest line, once
    EXPECT_EQ(surface.last("setSourceData")["data"], *routes.buildBuilderLineGeoJson());
    EXPECT_EQ(routes.cameraLat(), 33);
    surface.releaseOne("setSourceData");
    EXPECT_EQ(builderWrites(), 2);

    // A failed write is dropped; the next move writes again.
    surface.release("setSourceData");
    surface.failNext("setSourceData");
    m.onDesktopCameraChanged({.center = {34, -74}, .zoom = 6});
    m.onDesktopCameraChanged({.center = {35, -75}, .zoom = 6});
    EXPECT_EQ(builderWrites(), 4);
    EXPECT_EQ(surface.last("setSourceData")["data"], *routes.buildBuilderLineGeoJson());

    // Not building: an empty collection.
    routes.finishRoute();
    EXPECT_EQ(surface.sourceData("route-builder-source"), MapStyleHelper::emptyFeatureCollection());
}

TEST_F(MapViewModelGesturesTest, SourcesAreWrittenOnlyWhileTheMapIsReady)
{
    MapViewModel& m = make();
    const std::vector<std::vector<GeoPoint>> track{{{30, -70}, {30.1, -70.1}}};
    const std::vector<AisMapVessel> vessels{
        {.mmsi = 366000001, .lat = 30, .lng = -70, .cog = 90, .name = QString("ALPHA")}};
    const MapAnnotation marked = annotations.getOrCreateAnnotationAtPoint({30, -70}, {.title = QString("Reef")});

    // Before the page is ready, pushes change nothing on the map.
    m.bindSurface(&surface);
    start(m.pushBreadcrumbs(track));
    start(m.pushAisVessels(vessels, std::nullopt));
    start(m.pushCourseLine(std::nullopt));
    annotations.selectAndShowSheet(marked);
    EXPECT_TRUE(surface.calls().empty());

    // On ready: points, routes and the builder line first, then the layers, then what the
    // screen pushes again from the map-ready callback.
    mapReadyHook = [&]() -> QCoro::Task<> {
        auto crumbs = m.pushBreadcrumbs(track);
        co_await std::move(crumbs);
        auto ais = m.pushAisVessels(vessels, 366000001);
        co_await std::move(ais);
    };
    finishReady();
    QStringList sources;
    for (const auto& call : surface.calls())
        if (call.name.startsWith("setSourceData"))
            sources << QString::fromStdString(call.args["sourceId"]);
    EXPECT_EQ(sources, (QStringList{"annotation-source", "route-source", "route-builder-source", "breadcrumb-source",
                                    "ais-source"}));
    EXPECT_LT(surface.names().indexOf("setSourceData"), surface.names().indexOf("setDataRaster"));
    qsizetype breadcrumbWrite = -1;
    for (std::size_t i = 0; i < surface.calls().size() && breadcrumbWrite < 0; ++i)
        if (surface.calls()[i].args.value("sourceId", "") == "breadcrumb-source")
            breadcrumbWrite = qsizetype(i);
    EXPECT_GT(breadcrumbWrite, surface.names().indexOf("setPitchEnabled"));
    EXPECT_EQ(surface.sourceData("annotation-source"),
              MapStyleHelper::annotationGeoJson(annotations.annotations(), marked.id));
    EXPECT_EQ(surface.sourceData("breadcrumb-source"), MapStyleHelper::breadcrumbGeoJson(track));
    EXPECT_EQ(surface.sourceData("ais-source"), MapStyleHelper::aisGeoJson(vessels, 366000001));

    // Null lines are empty collections; a feature is written as given.
    start(m.pushCourseLine(std::nullopt));
    EXPECT_EQ(surface.sourceData("course-source"), MapStyleHelper::emptyFeatureCollection());
    const Json line = generateGreatCircleFeature({.to = {31, -71}, .from = {30, -70}});
    start(m.pushNavigationLine(line));
    EXPECT_EQ(surface.sourceData("navigation-source"), line);
    start(m.pushBreadcrumbs());
    EXPECT_EQ(surface.sourceData("breadcrumb-source"), MapStyleHelper::emptyFeatureCollection());

    // A change of the points rewrites them and the routes (from the event loop).
    surface.clearCalls();
    annotations.clearSelection();
    ASSERT_TRUE(drainPostedEvents());
    EXPECT_EQ(surface.sourceData("annotation-source"),
              MapStyleHelper::annotationGeoJson(annotations.annotations(), std::nullopt));
    EXPECT_EQ(surface.sourceData("route-source"), routes.buildRoutesGeoJson());

    // Between a species remount and the next ready nothing is written.
    m.prepareSpeciesMapRemount();
    m.bindSurface(&surface);
    surface.clearCalls();
    start(m.pushCourseLine(std::vector<GeoPoint>{{30, -70}, {31, -71}}));
    annotations.selectAndShowSheet(marked);
    EXPECT_TRUE(surface.calls().empty());
}

TEST_F(MapViewModelGesturesTest, ManyChangesOfThePointsInOneTurnReachTheMapAsOneWrite)
{
    make();
    ready();
    ASSERT_TRUE(drainPostedEvents());
    const auto writesOf = [this](const char* source) {
        int n = 0;
        for (const auto& call : surface.calls())
            n += call.name.startsWith("setSourceData") && call.args["sourceId"] == source ? 1 : 0;
        return n;
    };

    // A pull applied point by point, a selection and a removal, all in one turn: nothing is
    // written while the turn lasts, then one write of each source with the end state.
    surface.clearCalls();
    for (int i = 0; i < 300; ++i)
        annotations.upsertExternalAll(
            {MapAnnotation{QStringLiteral("team:%1").arg(i), QStringLiteral("T%1").arg(i), {10.0 + i * 0.01, 20.0}}});
    const MapAnnotation picked = *annotations.annotation("team:7");
    annotations.selectAndShowSheet(picked);
    annotations.removeExternalAll({"team:3"});
    EXPECT_EQ(writesOf("annotation-source"), 0);
    ASSERT_TRUE(drainPostedEvents());
    EXPECT_EQ(writesOf("annotation-source"), 1);
    EXPECT_EQ(writesOf("route-source"), 1);
    EXPECT_EQ(surface.sourceData("annotation-source"),
              MapStyleHelper::annotationGeoJson(annotations.annotations(), picked.id));

    // While the page takes a write, later changes wait and go out together after it.
    surface.clearCalls();
    surface.hold("setSourceDataText");
    annotations.removeExternalAll({"team:4"});
    ASSERT_TRUE(drainPostedEvents());
    ASSERT_EQ(writesOf("annotation-source"), 1);
    for (int i = 0; i < 3; ++i) {
        annotations.removeExternalAll({QStringLiteral("team:%1").arg(10 + i)});
        ASSERT_TRUE(drainPostedEvents());
    }
    EXPECT_EQ(writesOf("annotation-source"), 1);
    surface.release("setSourceDataText");
    ASSERT_TRUE(drainPostedEvents());
    EXPECT_EQ(writesOf("annotation-source"), 2);
    EXPECT_EQ(surface.sourceData("annotation-source"),
              MapStyleHelper::annotationGeoJson(annotations.annotations(), picked.id));
}

TEST_F(MapViewModelGesturesTest, AHandedOverPointIsShownAndFlownToOnceTheMapIsReady)
{
    MapViewModel& m = make();
    m.handleDeepLink("Canyon", {33.5, -118.25});
    ASSERT_TRUE(annotations.selectedAnnotation());
    EXPECT_EQ(annotations.selectedAnnotation()->title, "Canyon");
    EXPECT_TRUE(annotations.showSheet());

    ready();
    EXPECT_EQ(initialViewRuns, 0); // it replaced the default initial view
    EXPECT_EQ(surface.count("flyTo"), 0);
    advance(100);
    ASSERT_TRUE(waitUntil([&] { return surface.count("flyTo") == 1; }));
    EXPECT_EQ(surface.last("flyTo"), flight({33.5, -118.25}, 10, 2000));
}
