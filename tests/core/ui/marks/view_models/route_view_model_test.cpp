/*
 * Exercises the route model over a real point model, settings and preference store, with a fixed
 * clock so that generated ids are predictable. A table of scripted steps covers building,
 * extending and measuring; further tests cover edits to stored routes, distance texts, the GeoJSON
 * for drawing, the camera-driven live line, and loading. Changes made by the user reach the
 * in-memory table, the store and a hook, whereas the external entry points skip the hook. Hooks
 * and load notifications may arrive through the event loop, so tests drain or wait before they
 * count them.
 */
#include "core/ui/marks/view_models/route_view_model.h"

#include "core/data/storage/memory_preference_store.h"
#include "core/ui/marks/view_models/annotation_view_model.h"
#include "core/ui/marks/view_models/route_distance_format.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/utils/geo/geo_point.h"
#include "tests/support/fake_clock.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/task_results.h"
#include "tests/support/test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Runs a task that yields nothing to its end; answers whether it ended in time.
bool finished(QCoro::Task<> task)
{
    // finishTask reports a value or nothing, so a task without a result is wrapped in one that
    // returns true. The task is a parameter, not a capture: parameters live in the coroutine
    // frame, while captures would die with the temporary lambda at the end of this expression.
    return finishTask([](QCoro::Task<> t) -> QCoro::Task<bool> {
               co_await std::move(t);
               co_return true;
           }(std::move(task)))
        .has_value();
}

// Tests put raw JSON under this key and read it back, so it has to match the key the route model
// uses.
const QString kRoutesKey = QStringLiteral("routes");

// Points A to F on a line of latitude 10, one degree apart, and the models over one store.
struct Chart {
    // The initialisers run in declaration order: clock and settings exist before the models that
    // receive them, and `points` before `routes`. The store belongs to the caller and must outlive
    // the chart. Its content has to be in place beforehand, because the routes are loaded during
    // construction.
    explicit Chart(PreferenceStore& store)
        : settings(store, QStringLiteral("en_GB"))
        , points(store)
        , routes(
              points, [](int n) { return QStringLiteral("Point #") + QString::number(n); }, settings, store, clock)
    {
    }

    // Dereferences the lookup unchecked, so the point must have been created by make() or loaded
    // from the store.
    MapAnnotation point(char name) const { return *points.annotation(idOf(name)); }
    // The letter gives the longitude: 'A' is 0, 'C' is 2.
    static GeoPoint at(char name) { return GeoPoint{10, double(name - 'A')}; }
    // Ids are the coordinates with three decimals, so 'C' becomes "10.000, 2.000", the form the
    // JSON below spells out by hand.
    static QString idOf(char name) { return MapAnnotation::idFor(at(name)); }
    // One id per letter, in order and with repeats kept: "DEE" gives three ids, the last two
    // equal.
    static QStringList ids(const char* names)
    {
        QStringList out;
        for (const char* c = names; *c; ++c)
            out << idOf(*c);
        return out;
    }
    void make(const char* names)
    {
        // The letter also becomes the title, which lets a test recognise an open sheet by its
        // point's name.
        for (const char* c = names; *c; ++c)
            points.getOrCreateAnnotationAtPoint(at(*c), {.title = QString(QLatin1Char(*c))});
    }
    // Records every route hook call as one line.
    void recordHooks()
    {
        // Lines read "persisted <id> <number of waypoints>" and "removed <id>". The arguments are
        // taken by value, so the coroutine owns them. The lambdas write through `this`, so the
        // chart must not move once they are installed.
        routes.onPersisted = [this](MapRoute r) -> QCoro::Task<> {
            hooks.push_back(QStringLiteral("persisted ") + r.id + QStringLiteral(" ")
                            + QString::number(r.waypointIds.size()));
            co_return;
        };
        routes.onRemoved = [this](QString id) -> QCoro::Task<> {
            hooks.push_back(QStringLiteral("removed ") + id);
            co_return;
        };
    }

    // In microseconds; generated ids carry it divided by 1000, as in "route-1700000000000". It
    // stands still unless a test advances it, so routes made in a row compete for the same id.
    FakeClock clock{1'700'000'000'000'000};
    SettingsViewModel settings;
    AnnotationViewModel points;
    RouteViewModel routes;
    std::vector<QString> hooks;
};

QString storedRoutes(const PreferenceStore& store)
{
    // The marker keeps an absent key apart from a stored empty text or "[]".
    return store.getString(kRoutesKey).value_or(QStringLiteral("<none>"));
}

} // namespace

TEST(RouteViewModel, BuildStateMachine)
{
    // Every row starts from the stored route "route-1" = A, B, C and free points D, E.
    const QString now = QStringLiteral("1700000000000");
    const struct {
        const char* name;
        std::function<void(Chart&)> steps;
        BuildMode mode;
        const char* building;   // ids of the route being built; null: none
        const char* buildingId; // its id; null: any
        const char* route1;     // ids of "route-1" in the table afterwards
        const char* newRoute;   // ids of the route stored under "route-<now>"; null: none
        const char* selected;   // id of the selected route; null: none
        const char* pointSheet; // point whose sheet is open; 0: none
        const char* hooks;      // hook lines, joined by "|"
    } cases[] = {
        {"newRouteFromFreePoint", [](Chart& c) { c.routes.beginFromAnnotation(c.point('D')); }, BuildMode::newRoute,
         "D", "route-1700000000000", "ABC", nullptr, nullptr, nullptr, ""},
        {"newRouteGrowsAtTheBack",
         [](Chart& c) {
             c.routes.beginFromAnnotation(c.point('D'));
             c.routes.addWaypointAtCoordinates(Chart::at('E'));
             c.routes.addWaypointAtCoordinates({10.0002, 4.0003}); // E's cell again: same id twice
         },
         BuildMode::newRoute, "DEE", nullptr, "ABC", nullptr, nullptr, nullptr, ""},
        {"finishStoresAndShowsTheNewRoute",
         [](Chart& c) {
             c.routes.beginFromAnnotation(c.point('D'));
             c.routes.addWaypointAtCoordinates(Chart::at('E'));
             c.routes.finishRoute();
         },
         BuildMode::none, nullptr, nullptr, "ABC", "DE", "route-1700000000000", nullptr,
         "persisted route-1700000000000 2"},
        {"finishWithOnePointStoresNothingAndReopensItsSheet",
         [](Chart& c) {
             c.routes.beginFromAnnotation(c.point('D'));
             // A single point makes no route: nothing is stored, no hook runs, and the user is
             // returned to the point where building began.
             c.routes.finishRoute();
         },
         BuildMode::none, nullptr, nullptr, "ABC", nullptr, nullptr, "D", ""},
        {"extendBackFromTheLastPoint",
         [](Chart& c) {
             c.routes.beginFromAnnotation(c.point('C'));
             // The start point picks the mode: the last point of a stored route extends its back,
             // the first its front, an inside point only measures, and a free point starts a new
             // route. The table shows the added point before finishRoute(), but no hook has run
             // yet.
             c.routes.addWaypointAtCoordinates(Chart::at('E'));
         },
         BuildMode::extendBack, "ABCE", "route-1", "ABCE", nullptr, nullptr, nullptr, ""},
        {"extendFrontInsertsBeforeTheFirst",
         [](Chart& c) {
             c.routes.beginFromAnnotation(c.point('A'));
             c.routes.addWaypointAtCoordinates(Chart::at('E'));
             // Each point goes before the current first one, so ABC becomes EABC and then DEABC.
             // Adding E first is what leaves D in front.
             c.routes.addWaypointAtCoordinates(Chart::at('D'));
             c.routes.finishRoute();
         },
         BuildMode::none, nullptr, nullptr, "DEABC", nullptr, "route-1", nullptr, "persisted route-1 5"},
        {"measureFromAnInsidePoint", [](Chart& c) { c.routes.beginFromAnnotation(c.point('B')); },
         BuildMode::measureOnly, "B", "measure-1700000000000", "ABC", nullptr, nullptr, nullptr, ""},
        {"finishingAMeasurementStoresNothing",
         [](Chart& c) {
             c.routes.beginFromAnnotation(c.point('B'));
             // The measurement has two points by now, enough for a route, and is still discarded;
             // the sheet of its start point B opens again.
             c.routes.addWaypointAtCoordinates(Chart::at('E'));
             c.routes.finishRoute();
         },
         BuildMode::none, nullptr, nullptr, "ABC", nullptr, nullptr, "B", ""},
        {"beginWhileBuildingDropsTheUnsavedRoute",
         [](Chart& c) {
             c.routes.beginFromAnnotation(c.point('D'));
             c.routes.addWaypointAtCoordinates(Chart::at('E'));
             // D and E vanish without a hook, and the mode is worked out afresh from C, the last
             // point of "route-1".
             c.routes.beginFromAnnotation(c.point('C'));
         },
         BuildMode::extendBack, "ABC", "route-1", "ABC", nullptr, nullptr, nullptr, ""},
        {"extendingHidesTheSelectedRoute",
         [](Chart& c) {
             c.routes.selectRouteAndShowDetails(*c.routes.route(QStringLiteral("route-1")));
             c.routes.beginFromAnnotation(c.point('A'));
         },
         BuildMode::extendFront, "ABC", "route-1", "ABC", nullptr, nullptr, nullptr, ""},
        {"deleteAllRoutesEndsBuilding",
         [](Chart& c) {
             c.routes.beginFromAnnotation(c.point('C'));
             c.routes.addWaypointAtCoordinates(Chart::at('E'));
             // A failed ASSERT returns from this lambda only, so the checks after the steps still
             // run for the row.
             ASSERT_TRUE(finished(c.routes.deleteAllRoutes()));
         },
         BuildMode::none, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "removed route-1"},
    };

    for (const auto& c : cases) {
        MemoryPreferenceStore store;
        // Stored before the chart is built. The steps look up "route-1" before any event is
        // processed, so the table has to be filled by the constructor.
        store.setString(kRoutesKey, QStringLiteral(R"([{"id":"route-1","waypointIds":[)")
                                        + QStringLiteral(R"("10.000, 0.000","10.000, 1.000","10.000, 2.000"]}])"));
        Chart chart(store);
        chart.make("ABCDE");
        chart.recordHooks();
        c.steps(chart);
        ASSERT_TRUE(drainPostedEvents());

        RouteViewModel& r = chart.routes;
        EXPECT_EQ(r.buildMode(), c.mode) << c.name;
        // Must stop the test on a mismatch, because the lines below dereference the optional.
        ASSERT_EQ(r.buildingRoute().has_value(), c.building != nullptr) << c.name;
        if (c.building) {
            EXPECT_EQ(r.buildingRoute()->waypointIds, Chart::ids(c.building)) << c.name;
            if (c.buildingId) {
                EXPECT_EQ(r.buildingRoute()->id, QString::fromLatin1(c.buildingId)) << c.name;
            }
        }
        const auto route1 = r.route(QStringLiteral("route-1"));
        ASSERT_EQ(route1.has_value(), c.route1 != nullptr) << c.name;
        if (c.route1) {
            EXPECT_EQ(route1->waypointIds, Chart::ids(c.route1)) << c.name;
        }
        const auto added = r.route(QStringLiteral("route-") + now);
        ASSERT_EQ(added.has_value(), c.newRoute != nullptr) << c.name;
        if (c.newRoute) {
            EXPECT_EQ(added->waypointIds, Chart::ids(c.newRoute)) << c.name;
        }
        // fromLatin1(nullptr) gives a null QString, which compares equal to an empty one, so a
        // null in the row matches "nothing selected". The point sheet below relies on the same
        // rule.
        EXPECT_EQ(r.selectedRoute() ? r.selectedRoute()->id : QString(), QString::fromLatin1(c.selected)) << c.name;
        EXPECT_EQ(r.showRouteDetails(), c.selected != nullptr) << c.name;
        const auto& sheet = chart.points.selectedAnnotation();
        // A selected point counts only while its sheet is shown.
        EXPECT_EQ(sheet && chart.points.showSheet() ? sheet->title : QString(), QString::fromLatin1(c.pointSheet))
            << c.name;
        QStringList hooks;
        for (const QString& line : chart.hooks)
            hooks << line;
        EXPECT_EQ(hooks.join(QLatin1Char('|')), QString::fromLatin1(c.hooks)) << c.name;
        // What is stored is always the table.
        auto table = nlohmann::ordered_json::array();
        // ordered_json keeps object keys in insertion order, so the dump can be compared with the
        // stored text character by character. After deleteAllRoutes() both are "[]".
        for (const auto& [id, route] : r.routes())
            table.push_back(route.toJson());
        // Rows without a hook are skipped: an unfinished extension such as "ABCE" changes the
        // table before the route is persisted.
        if (!chart.hooks.empty()) {
            EXPECT_EQ(storedRoutes(store), QString::fromStdString(table.dump())) << c.name;
        }
    }
}

TEST(RouteViewModel, WaypointEditsTouchTheFirstOccurrenceAndDropShortRoutes)
{
    MemoryPreferenceStore store;
    Chart chart(store);
    chart.make("ABCD");
    chart.recordHooks();
    // A occurs twice here on purpose, to show which occurrence an edit touches. B and C are shared
    // with the two-point routes that follow.
    chart.routes.importRoute({chart.point('A'), chart.point('B'), chart.point('A'), chart.point('C')});
    chart.routes.importRoute({chart.point('B'), chart.point('C')});
    chart.routes.importRoute({chart.point('C'), chart.point('D')});
    // A copy of the keys, still usable after the routes behind them are deleted. The clock has not
    // moved, so the second and third import take the next free number.
    const QStringList ids = chart.routes.routes().keys();
    ASSERT_EQ(ids, (QStringList{QStringLiteral("route-1700000000000"), QStringLiteral("route-1700000000001"),
                                QStringLiteral("route-1700000000002")}))
        << "routes made within one millisecond keep the form and get distinct ids";
    // Lets the hooks of the three imports finish, so that the list compared later holds just the
    // edits.
    ASSERT_TRUE(drainPostedEvents());
    chart.hooks.clear();

    chart.routes.updateWaypointId(Chart::idOf('A'), QStringLiteral("moved"));
    EXPECT_EQ(chart.routes.route(ids[0])->waypointIds,
              (QStringList{QStringLiteral("moved"), Chart::idOf('B'), Chart::idOf('A'), Chart::idOf('C')}));
    // An id that no route names also causes no hook: the expected list below has one "persisted"
    // line with 4 points, from the edit before this.
    chart.routes.updateWaypointId(QStringLiteral("absent"), QStringLiteral("x")); // changes nothing

    // The selected two-point route loses B and goes; the four-point one keeps three.
    chart.routes.selectRouteAndShowDetails(*chart.routes.route(ids[1]));
    // Route 0 shrinks from four to three points and is persisted. Route 1 would be left with C
    // alone, below the minimum of two, so it is removed, and the selection and details go with it.
    chart.routes.removeWaypointFromRoutes(Chart::idOf('B'));
    EXPECT_EQ(chart.routes.route(ids[0])->waypointIds,
              (QStringList{QStringLiteral("moved"), Chart::idOf('A'), Chart::idOf('C')}));
    EXPECT_FALSE(chart.routes.route(ids[1]).has_value());
    EXPECT_FALSE(chart.routes.selectedRoute().has_value());
    EXPECT_FALSE(chart.routes.showRouteDetails());
    EXPECT_TRUE(chart.routes.isAnnotationRouteEndpoint(Chart::idOf('C')));
    // A now sits between "moved" and C, and being inside a route does not make it an endpoint.
    EXPECT_FALSE(chart.routes.isAnnotationRouteEndpoint(Chart::idOf('A')));
    // C is also the first point of the third route, so the lookup has two candidates.
    EXPECT_EQ(chart.routes.routeForAnnotation(Chart::idOf('C'))->id, ids[0]) << "first route in table order";

    // Deleting a route with its points deletes them from the point table, also those another
    // route still names.
    std::vector<QString> removedPoints;
    chart.points.onRemoved = [&removedPoints](QString id) -> QCoro::Task<> {
        removedPoints.push_back(id);
        co_return;
    };
    // C is still the last point of route 0, yet no "persisted" line for that route follows:
    // deleting the points does not rewrite the other routes.
    chart.routes.deleteRouteAndPoints(ids[2]);
    ASSERT_TRUE(drainPostedEvents());
    EXPECT_EQ(removedPoints, (std::vector<QString>{Chart::idOf('C'), Chart::idOf('D')}));
    EXPECT_EQ(chart.routes.routes().keys(), QStringList{ids[0]});
    EXPECT_EQ(chart.hooks, (std::vector<QString>{
                               QStringLiteral("persisted route-1700000000000 4"),
                               QStringLiteral("persisted route-1700000000000 3"),
                               QStringLiteral("removed route-1700000000001"),
                               QStringLiteral("removed route-1700000000002"),
                           }));

    // The team sync's entry points call no hook.
    chart.hooks.clear();
    chart.routes.upsertExternal(MapRoute{QStringLiteral("teamroute:9"), {Chart::idOf('A'), Chart::idOf('B')}});
    // Removes the last route the user made, which leaves the external one as the whole stored
    // table.
    chart.routes.removeExternal(ids[0]);
    // An unknown id is accepted and changes nothing.
    chart.routes.removeExternal(QStringLiteral("never-there"));
    ASSERT_TRUE(drainPostedEvents());
    EXPECT_TRUE(chart.hooks.empty());
    // External changes skip the hooks but are still written to the store.
    EXPECT_EQ(storedRoutes(store),
              QStringLiteral(R"([{"id":"teamroute:9","waypointIds":["10.000, 0.000","10.000, 1.000"]}])"));
}

TEST(RouteViewModel, FormatsDistancesInTheUsersUnit)
{
    // Below 0.1 of the unit the text is a bare "0", up to and including 10 it has one decimal, and
    // above that it is a whole number. The choice uses the unrounded value: 185 m is 0.0999 nm and
    // gives "0 nm", 186 m is 0.1004 nm and gives "0.1 nm"; 16093.44 m is exactly 10 mi and gives
    // "10.0 mi", 16100 m is just over and gives "10 mi".
    const struct {
        double metres;
        DistanceUnit unit;
        const char* text;
    } cases[] = {
        {5, DistanceUnit::kilometers, "0 km"},         {99, DistanceUnit::kilometers, "0 km"},
        {100, DistanceUnit::kilometers, "0.1 km"},     {4321, DistanceUnit::kilometers, "4.3 km"},
        {9960, DistanceUnit::kilometers, "10.0 km"},   {10400, DistanceUnit::kilometers, "10 km"},
        {10500, DistanceUnit::kilometers, "11 km"},    {37040, DistanceUnit::nauticalMiles, "20 nm"},
        {1852, DistanceUnit::nauticalMiles, "1.0 nm"}, {185, DistanceUnit::nauticalMiles, "0 nm"},
        {186, DistanceUnit::nauticalMiles, "0.1 nm"},  {160, DistanceUnit::miles, "0 mi"},
        {161, DistanceUnit::miles, "0.1 mi"},          {16093.44, DistanceUnit::miles, "10.0 mi"},
        {16100, DistanceUnit::miles, "10 mi"},         {0, DistanceUnit::miles, "0 mi"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatDistance(c.metres, c.unit), QString::fromLatin1(c.text)) << c.metres << " " << c.text;

    MemoryPreferenceStore store;
    Chart chart(store);
    chart.settings.setDistanceUnit(DistanceUnit::kilometers);
    // The member takes the unit from the settings, where the free function above is told it.
    EXPECT_EQ(chart.routes.formatDistance(4321), QStringLiteral("4.3 km"));
}

TEST(RouteViewModel, AMissingPointIsBridgedInTheDrawingButDroppedFromTheTotal)
{
    MemoryPreferenceStore store;
    Chart chart(store);
    chart.settings.setDistanceUnit(DistanceUnit::kilometers);
    chart.make("ABCD");
    chart.routes.importRoute({chart.point('A'), chart.point('B'), chart.point('C'), chart.point('D')});
    const QString id = chart.routes.routes().keys().first();
    // Measured directly from A to C, since this is the leg drawn once B is missing.
    const double ac = Geo::distanceM(Chart::at('A'), Chart::at('C'));
    const double cd = Geo::distanceM(Chart::at('C'), Chart::at('D'));
    const double ab = Geo::distanceM(Chart::at('A'), Chart::at('B'));
    const double bc = Geo::distanceM(Chart::at('B'), Chart::at('C'));
    EXPECT_DOUBLE_EQ(chart.routes.calculateTotalDistanceMeters(*chart.routes.route(id)), ab + bc + cd);

    // B goes from the point table only (deleted elsewhere, the route still names it).
    ASSERT_TRUE(finished(chart.points.removeExternal(Chart::idOf('B'))));
    // Both legs that touch B drop out, A to B and B to C; they are not replaced by the direct leg.
    EXPECT_DOUBLE_EQ(chart.routes.calculateTotalDistanceMeters(*chart.routes.route(id)), cd);

    const nlohmann::ordered_json legs = chart.routes.buildRoutesGeoJson();
    // Two legs for three remaining points: A to C, bridging the gap, and C to D.
    ASSERT_EQ(legs["features"].size(), 2u);
    const auto& first = legs["features"][0];
    // "selected" is true although the test never selected the route, so importing selects it. The
    // comparison is on dumped text, so the order of the properties counts too.
    EXPECT_EQ(first["properties"].dump(), R"({"routeId":")" + id.toStdString() + R"(","selected":true,"distance":")"
                                              + formatDistance(ac, DistanceUnit::kilometers).toStdString() + R"("})");
    // 101 coordinates make 100 steps, with both ends included; index 100 is therefore C. Each pair
    // is longitude first, then latitude, as GeoJSON requires.
    EXPECT_EQ(first["geometry"]["coordinates"].size(), 101u);
    EXPECT_NEAR(first["geometry"]["coordinates"][0][0].get<double>(), 0.0, 1e-9);
    EXPECT_NEAR(first["geometry"]["coordinates"][0][1].get<double>(), 10.0, 1e-9);
    EXPECT_NEAR(first["geometry"]["coordinates"][100][0].get<double>(), 2.0, 1e-9);
    EXPECT_EQ(legs["features"][1]["properties"]["distance"],
              formatDistance(cd, DistanceUnit::kilometers).toStdString());

    // A total that leaves out both legs next to B does not equal the labels' sum.
    EXPECT_NE(formatDistance(ac + cd, DistanceUnit::kilometers),
              formatDistance(chart.routes.calculateTotalDistanceMeters(*chart.routes.route(id)),
                             DistanceUnit::kilometers));
    // One point has no leg, so the total is zero.
    EXPECT_EQ(chart.routes.calculateTotalDistanceMeters(MapRoute{QStringLiteral("x"), {Chart::idOf('A')}}), 0.0);
}

TEST(RouteViewModel, LiveDistanceAndBuilderLineFollowTheCamera)
{
    MemoryPreferenceStore store;
    Chart chart(store);
    chart.make("AB");
    SignalRecorder<> changed(&chart.routes, &RouteViewModel::changed);
    chart.routes.onCameraMove(true, {1, 1});
    EXPECT_EQ(changed.count(), 0) << "not building: ignored";
    EXPECT_FALSE(chart.routes.buildBuilderLineGeoJson().has_value());

    chart.routes.beginFromAnnotation(chart.point('A'));
    EXPECT_FALSE(chart.routes.buildBuilderLineGeoJson().has_value()) << "no camera position yet";
    // Starting a route may notify as well; clearing leaves the camera moves as the only thing
    // counted.
    changed.clear();
    // With false as its first argument a move is ignored even while building, so the line still
    // has no far end.
    chart.routes.onCameraMove(false, {11, 1});
    EXPECT_EQ(changed.count(), 0);
    chart.routes.onCameraMove(true, {11, 2});
    EXPECT_EQ(changed.count(), 1);
    // The live distance runs from the active end, here A, to the camera position.
    EXPECT_DOUBLE_EQ(*chart.routes.liveDistanceMeters(), Geo::distanceM(Chart::at('A'), {11, 2}));
    const auto line = chart.routes.buildBuilderLineGeoJson();
    ASSERT_TRUE(line.has_value());
    const auto& coordinates = (*line)["geometry"]["coordinates"];
    // 33 coordinates make 32 steps, from A at index 0 to the camera at index 32.
    ASSERT_EQ(coordinates.size(), 33u);
    EXPECT_NEAR(coordinates[0][0].get<double>(), 0.0, 1e-9);
    EXPECT_NEAR(coordinates[0][1].get<double>(), 10.0, 1e-9);
    EXPECT_NEAR(coordinates[32][0].get<double>(), 2.0, 1e-9);
    EXPECT_NEAR(coordinates[32][1].get<double>(), 11.0, 1e-9);

    chart.routes.addWaypointAtCoordinates(Chart::at('B'));
    // Adding a waypoint forgets the camera position, so distance and line stay empty until the
    // next move. From then on they would start at B, the new active end.
    EXPECT_FALSE(chart.routes.liveDistanceMeters().has_value());
    EXPECT_FALSE(chart.routes.buildBuilderLineGeoJson().has_value());
    EXPECT_EQ(chart.routes.activeEndId(), Chart::idOf('B'));
    // While building, the route being built is drawn after the stored ones.
    EXPECT_EQ(chart.routes.buildRoutesGeoJson()["features"].size(), 1u);
}

TEST(RouteViewModel, PersistsAndReloadsThroughTheIniStore)
{
    // Declared outside both scopes, because the directory and the file in it are deleted with this
    // object.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.ini"));
    QStringList ids;
    {
        SettingsPreferenceStore store(path);
        Chart chart(store);
        chart.make("ABC");
        chart.routes.importRoute({chart.point('A'), chart.point('B')});
        chart.routes.importRoute({chart.point('C'), chart.point('B'), chart.point('A')});
        ids = chart.routes.routes().keys();
    }
    {
        // The first store is destroyed before this one opens the same path, so what the chart sees
        // has come through the file.
        SettingsPreferenceStore store(path);
        Chart chart(store);
        // Connected after construction and still in time: loading fills the table at once but
        // reports it later, from the event loop.
        SignalRecorder<> changed(&chart.routes, &RouteViewModel::changed);
        EXPECT_EQ(chart.routes.routes().keys(), ids);
        EXPECT_EQ(chart.routes.route(ids[1])->waypointIds, Chart::ids("CBA"));
        EXPECT_EQ(chart.points.annotations().size(), 3);
        ASSERT_TRUE(changed.waitForCount(1));
        // Waiting for one signal would not reveal a second, so events run a little longer before
        // the exact count is checked.
        processEventsFor(10ms);
        EXPECT_EQ(changed.count(), 1);
    }

    // An empty array notifies once; an absent key not at all; unreadable entries are skipped and
    // the readable ones kept.
    const struct {
        // In "someUnreadable" the entries dropped are a numeric id, a waypoint that is not a
        // string, and a bare string. "route-3" stays although it has no waypoints: the two-point
        // minimum of the edits is not applied on loading.
        const char* name;
        const char* stored; // null: absent
        int notifications;
        QStringList ids;
    } cases[] = {
        {"emptyArray", "[]", 1, {}},
        {"absent", nullptr, 0, {}},
        {"notJson", "[{\"id\":", 1, {}},
        {"notAnArray", R"({"id":"route-1","waypointIds":[]})", 1, {}},
        {"someUnreadable",
         R"([{"id":"route-1","waypointIds":["a","b"]},{"id":7,"waypointIds":[]},{"id":"route-2","waypointIds":["a",3]},"x",)"
         R"({"id":"route-3","waypointIds":[]}])",
         1,
         {QStringLiteral("route-1"), QStringLiteral("route-3")}},
    };
    for (const auto& c : cases) {
        MemoryPreferenceStore store;
        if (c.stored)
            store.setString(kRoutesKey, QString::fromLatin1(c.stored));
        Chart chart(store);
        SignalRecorder<> changed(&chart.routes, &RouteViewModel::changed);
        // Waits only where a signal is due. The drain afterwards gives unexpected ones the chance
        // to show up, which is what makes the zero for the absent key meaningful.
        if (c.notifications > 0) {
            ASSERT_TRUE(changed.waitForCount(c.notifications)) << c.name;
        }
        ASSERT_TRUE(drainPostedEvents());
        EXPECT_EQ(changed.count(), c.notifications) << c.name;
        EXPECT_EQ(chart.routes.routes().keys(), c.ids) << c.name;
        if (c.stored) {
            // The text stays as it was, with its unreadable entries, even though the table holds
            // fewer routes.
            EXPECT_EQ(storedRoutes(store), QString::fromLatin1(c.stored)) << c.name << ": nothing written back on load";
        }
    }
}
