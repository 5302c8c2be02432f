// The point sheet over the real marked-point and route view models, with its forecast from a
// loopback server in the forecast services' shapes, and the route bars' texts.
#include "core/ui/marks/views/point_details_sheet.h"

#include "core/data/storage/memory_preference_store.h"
#include "core/ui/marks/view_models/annotation_view_model.h"
#include "core/ui/marks/view_models/point_details_view_model.h"
#include "core/ui/marks/view_models/route_bar_text.h"
#include "core/ui/marks/view_models/route_view_model.h"
#include "core/ui/marks/views/route_builder_bar.h"
#include "core/ui/marks/views/route_details_sheet.h"
#include "core/ui/marks/views/weather_list_view.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/ui/widgets/controls/editable_coordinate_text.h"
#include "core/ui/widgets/controls/editable_title_field.h"
#include "core/ui/widgets/sheets/dismissible_bottom_sheet.h"
#include "core/ui/widgets/sheets/metadata_row.h"
#include "core/ui/widgets/sheets/sheet_header.h"
#include "core/ui/widgets/style/styled_text.h"
#include "core/utils/service_scope.h"
#include "core/utils/text_stream.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_navigation_services.h"
#include "tests/support/fake_timer_source.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/test_support.h"

#include <QPointer>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Selecting a point through the chart's annotations opens the sheet, which then asks the loopback
// server for a forecast, and the tests check what the sheet, the routes and the recorded hooks
// show afterwards. The Chart struct wires all of this together, and no chart is shared between
// tests. Two kinds of time are in play: HTTP answers and widget work need the real event loop, so
// they are awaited with waitUntil, while the delayed delete runs on fake timers that move when a
// test advances them. A gate on the forecast path holds answers back, so that a test decides what
// happens before they arrive.
const QByteArray kPointPath = "/MapClick.php";

// A point forecast whose only period names the point it was asked for ("AT <lat>").
QByteArray forecastFor(const RecordedRequest& request)
{
    // Keeps what follows the question mark: a target of "/MapClick.php?lat=25.5" leaves
    // "lat=25.5", and the forecast then reads "AT 25.5". The text on the sheet so tells which
    // point's request produced it.
    const QUrlQuery query(QString::fromUtf8(request.target.mid(request.target.indexOf('?') + 1)));
    const QString lat = query.queryItemValue(QStringLiteral("lat"));
    return QStringLiteral(R"({"location":{"areaDescription":"Demo Waters","county":"marine"},)"
                          R"("time":{"startPeriodName":["Tonight"]},"data":{"text":["AT %1"]}})")
        .arg(lat)
        .toUtf8();
}

// Declaration order matters here. The view models, timers, server and hud stand before area, and
// members are destroyed in reverse, so area takes the sheet down while the objects the sheet was
// given by reference still exist. Moving area above them would leave the sheet outliving what it
// uses.
struct Chart {
    MemoryPreferenceStore store;
    SettingsViewModel settings{store, QStringLiteral("en_GB")};
    FakeClock clock;
    FakeTimerSource timers{&clock};
    AnnotationViewModel annotations{store};
    RouteViewModel routes{annotations, [](int n) { return QStringLiteral("Point #%1").arg(n); }, settings, store,
                          clock};
    LoopbackHttpServer server;
    FakeHud hud;
    // The hooks below append to these two lists, so a test can check both what was called and in
    // which order.
    QList<GeoPoint> pans;
    QList<QString> shared;
    QWidget area;
    PointDetailsViewModel distances{{.settings = settings, .positionStream = {}, .currentPosition = {}}};
    // Owned by area as its Qt parent, not by this pointer, so nothing here deletes it.
    PointDetailsSheet* sheet = nullptr;

    Chart()
    {
        server.setHandler([](const RecordedRequest& request) {
            HttpRoute route;
            // Only the point forecast path is answered. A request to another path gets a 404, so
            // the text in the list can come from forecastFor alone.
            if (request.path == kPointPath) {
                route.headers = {{"Content-Type", "application/json"}};
                route.body = forecastFor(request);
            } else {
                route.status = 404;
            }
            return route;
        });
        // The scope is a child of area and goes with it, while distances stays a member of this
        // struct and is handed over by address.
        auto* scope = new ServiceScope(&area);
        scope->provideExternal<DistanceStreamProvider>(&distances);
        area.resize(900, 700);
        const QString base = server.baseUrl();
        // The same base address fills all three endpoints, so whichever service the sheet asks,
        // the request ends at the loopback server.
        sheet = new PointDetailsSheet(annotations, routes,
                                      PointDetailsSheet::Environment{
                                          .weather = WeatherEndpoints{base, base, base},
                                          .hooks = {
                                              .panTo = [this](GeoPoint p) -> QCoro::Task<> {
                                                  // The coroutine records the point and finishes
                                                  // without suspending, so code that awaits the pan
                                                  // carries on without a turn of the event loop.
                                                  pans << p;
                                                  co_return;
                                              },
                                              .hudEnabled = [this] { return hud.isEnabled(); },
                                              .toggleHud = [this] { hud.toggleEnabled(); },
                                              .share = [this](const MapAnnotation& p) { shared << p.id; },
                                          },
                                          .timers = timers,
                                      },
                                      &area);
        // As the navigation view model does: the display going off clears the selection.
        QObject::connect(&hud, &HeadsUpDisplayFeed::changed, &area, [this] {
            // The state is read here because a change can also mean that the display went on.
            // Navigating to a point turns it on and must keep that point selected.
            if (!hud.isEnabled())
                annotations.clearSelection();
        });
        area.show();
    }

    // Returns the point by value, so a later move or delete in the view model does not show in it.
    // Tests look the current point up again by id.
    MapAnnotation add(GeoPoint at, const QString& title)
    {
        return annotations.getOrCreateAnnotationAtPoint(at, {.title = title});
    }

    // The texts of the forecast list now.
    QStringList forecastTexts() const
    {
        // Stays empty while there is no weather list, which lets waitUntil poll this before the
        // list has been built. The texts are found by object name at any depth below the list.
        QStringList texts;
        if (sheet->weatherList()) {
            for (const StyledText* text :
                 sheet->weatherList()->findChildren<StyledText*>(QStringLiteral("WeatherPeriodText")))
                texts << text->text();
        }
        return texts;
    }
};

} // namespace

TEST(PointDetailsSheet, OpensWithTheTitleShowsLoadingThenTheForecast)
{
    Chart chart;
    // The gate has to be in place before the point is selected. Without it the answer could arrive
    // first, and the loading state would be over before it was checked.
    chart.server.gate(kPointPath);
    const MapAnnotation point = chart.add({25.5, -80.25}, QStringLiteral("Canyon edge"));
    chart.annotations.selectAndShowSheet(point);
    // No event loop has run since the selection, so this also shows that the sheet is built within
    // the call.
    ASSERT_NE(chart.sheet->sheet(), nullptr);
    EXPECT_EQ(chart.sheet->titleField()->text(), QStringLiteral("Canyon edge"));
    EXPECT_FALSE(chart.sheet->titleField()->isReadOnly());

    // Once open, it asks for the forecast and shows that it is loading.
    ASSERT_TRUE(chart.server.gate(kPointPath).waitForHeld(1));
    ASSERT_TRUE(waitUntil([&] { return chart.sheet->weatherList()->showsSpinner(); }));
    EXPECT_TRUE(chart.sheet->state()->loading());

    chart.server.release(kPointPath);
    ASSERT_TRUE(waitUntil([&] { return !chart.forecastTexts().isEmpty(); }));
    // The latitude comes back from the request itself, so this proves that the sheet asked for the
    // selected point.
    EXPECT_EQ(chart.forecastTexts(), QStringList{QStringLiteral("AT 25.5")});
    EXPECT_FALSE(chart.sheet->weatherList()->showsSpinner());
    // With a forecast the sheet rises to its preview size.
    ASSERT_TRUE(waitUntil([&] { return chart.sheet->sheet()->size() >= 0.45 - 1e-6; }));
}

// Both requests are held at once, the one for 25.5 and the one for 26.5, so the outdated answer is
// certain to arrive while the second point is on the sheet.
TEST(PointDetailsSheet, AForecastThatAnswersAfterAnotherPointWasSelectedIsDropped)
{
    Chart chart;
    LoopbackRouteGate gate = chart.server.gate(kPointPath);
    const MapAnnotation first = chart.add({25.5, -80.25}, QStringLiteral("First"));
    const MapAnnotation second = chart.add({26.5, -81.25}, QStringLiteral("Second"));
    chart.annotations.selectAndShowSheet(first);
    ASSERT_TRUE(gate.waitForHeld(1));
    // The first request is still held here: selecting another point sends its own request without
    // waiting for the earlier one.
    chart.annotations.selectAndShowSheet(second);
    ASSERT_TRUE(gate.waitForHeld(2));
    EXPECT_EQ(chart.sheet->titleField()->text(), QStringLiteral("Second"));

    // Both answer, the first point's first: only the second point's forecast shows.
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return !chart.forecastTexts().isEmpty(); }));
    ASSERT_TRUE(drainPostedEvents());
    // That something does not happen can't be awaited with a condition, so the loop runs for a
    // fixed real time to give a late answer its chance to show.
    processEventsFor(50ms); // nothing more arrives after it
    EXPECT_EQ(chart.forecastTexts(), QStringList{QStringLiteral("AT 26.5")});
    // Two requests for two selections: dropping the outdated answer does not make the sheet ask
    // again.
    EXPECT_EQ(chart.server.requestCount(kPointPath), 2);
}

TEST(PointDetailsSheet, AForecastThatAnswersAfterTheSheetClosedIsDropped)
{
    Chart chart;
    LoopbackRouteGate gate = chart.server.gate(kPointPath);
    chart.annotations.selectAndShowSheet(chart.add({25.5, -80.25}, QStringLiteral("First")));
    ASSERT_TRUE(gate.waitForHeld(1));
    // Closes the sheet while its request is still held. The null sheet on the next line shows that
    // closing does not wait for the answer.
    chart.annotations.clearSelection();
    EXPECT_EQ(chart.sheet->sheet(), nullptr);
    EXPECT_TRUE(chart.sheet->isHidden());
    gate.release();
    processEventsFor(100ms); // the late answer reaches nobody and breaks nothing
    EXPECT_EQ(chart.sheet->sheet(), nullptr);
}

TEST(PointDetailsSheet, ATeamPointIsReadOnlyButItsActionsWork)
{
    Chart chart;
    // The task is kept in a local while drainPostedEvents gives it the event loop to finish in.
    // The point is looked up after that, since the dereference below needs it in the store.
    QCoro::Task<> adding = chart.annotations.upsertExternal(
        MapAnnotation{QStringLiteral("team:abc"), QStringLiteral("Shared reef"), {24.5, -81.5}});
    ASSERT_TRUE(drainPostedEvents());
    const MapAnnotation team = *chart.annotations.annotation(QStringLiteral("team:abc"));
    chart.annotations.selectAndShowSheet(team);
    ASSERT_NE(chart.sheet->sheet(), nullptr);
    EXPECT_TRUE(chart.sheet->titleField()->isReadOnly());
    EXPECT_FALSE(chart.sheet->titleField()->isEnabled());
    EXPECT_FALSE(chart.sheet->header()->metadataRow()->coordinates()->isEditable());
    // The row is called directly, past the disabled input, and the point must still stay at 24.5,
    // -81.5. The refusal therefore does not rest on the widget being disabled.
    chart.sheet->header()->metadataRow()->submit(QStringLiteral("25.0, -80.0"));
    EXPECT_EQ(chart.annotations.annotation(QStringLiteral("team:abc"))->point, (GeoPoint{24.5, -81.5}));

    chart.sheet->state()->share();
    EXPECT_EQ(chart.shared, QList<QString>{QStringLiteral("team:abc")});
    // Navigating turns the display on and hides the sheet, but leaves the selection alone, which
    // the checks below take one by one.
    chart.sheet->state()->navigate();
    EXPECT_TRUE(chart.hud.isEnabled());
    EXPECT_FALSE(chart.annotations.showSheet());
    EXPECT_EQ(chart.annotations.selectedAnnotation()->id, QStringLiteral("team:abc"));
    EXPECT_EQ(chart.sheet->sheet(), nullptr); // the point stays selected, the sheet goes

    chart.annotations.selectAndShowSheet(team);
    // Deleting first turns the display off, and the chart's handler answers that by clearing the
    // selection. The point itself goes when the 25 ms timer falls due.
    chart.sheet->state()->deletePoint();
    EXPECT_FALSE(chart.hud.isEnabled());
    chart.timers.advance(25);
    EXPECT_FALSE(chart.annotations.annotation(QStringLiteral("team:abc")));
}

// Point ids are derived from the position, so a move into another cell is a change of id, and
// whatever refers to the old id has to follow.
TEST(PointDetailsSheet, MovingAPointIntoAnotherCellRewritesItsRoutesPansAndReloadsTheForecast)
{
    Chart chart;
    const MapAnnotation a = chart.add({25.5, -80.25}, QStringLiteral("A"));
    const MapAnnotation b = chart.add({25.6, -80.35}, QStringLiteral("B"));
    chart.routes.importRoute({a, b});
    chart.routes.clearSelection();
    chart.annotations.selectAndShowSheet(a);
    // Waits for the first forecast request before moving, so that the later count of three is made
    // up of this one and the two that the move causes.
    ASSERT_TRUE(waitUntil([&] { return chart.server.requestCount(kPointPath) == 1; }));

    ASSERT_TRUE(chart.sheet->header()->metadataRow()->submit(QStringLiteral("25.7, -80.45")));
    const QString newId = MapAnnotation::idFor({25.7, -80.45});
    // The new id asks for the forecast again (the sheet shows another point), and so does the
    // move when it is done.
    ASSERT_TRUE(waitUntil([&] { return chart.server.requestCount(kPointPath) == 3; }));
    EXPECT_FALSE(chart.annotations.annotation(a.id));
    EXPECT_TRUE(chart.annotations.annotation(newId));
    // The new id takes the old one's place at the front of the route, and B keeps its position:
    // the order of waypoints survives the move.
    EXPECT_EQ(chart.routes.routes().begin()->second.waypointIds, (QStringList{newId, b.id}));
    EXPECT_EQ(chart.pans, QList<GeoPoint>{(GeoPoint{25.7, -80.45})});
    ASSERT_TRUE(waitUntil([&] { return chart.forecastTexts() == QStringList{QStringLiteral("AT 25.7")}; }));
}

// A route needs two points. Once B is marked for deletion only A would be left, so the route goes
// as a whole, while A is not deleted with it.
TEST(PointDetailsSheet, DeletingTheOnlyOtherPointOfATwoPointRouteDeletesTheRoute)
{
    Chart chart;
    const MapAnnotation a = chart.add({25.5, -80.25}, QStringLiteral("A"));
    const MapAnnotation b = chart.add({25.6, -80.35}, QStringLiteral("B"));
    chart.routes.importRoute({a, b});
    chart.hud.set(true);
    chart.annotations.selectAndShowSheet(b);
    chart.sheet->state()->deletePoint();
    // At once: the display goes off and the route with it; the point itself 25 ms later.
    EXPECT_FALSE(chart.hud.isEnabled());
    EXPECT_TRUE(chart.routes.routes().isEmpty());
    EXPECT_TRUE(chart.annotations.annotation(b.id));
    // Stepping 24 ms and then 1 ms pins the delay from both sides: the point is still there at 24
    // and gone at 25.
    chart.timers.advance(24);
    EXPECT_TRUE(chart.annotations.annotation(b.id));
    chart.timers.advance(1);
    EXPECT_FALSE(chart.annotations.annotation(b.id));
    EXPECT_EQ(chart.sheet->sheet(), nullptr);
}

// Clicks the real button instead of calling the state, because the point here is what stays alive
// while the click handler is on the stack.
TEST(PointDetailsSheet, DeletingWithTheDisplayOnClosesTheSheetOnlyAfterTheTapReturns)
{
    Chart chart;
    const MapAnnotation a = chart.add({25.5, -80.25}, QStringLiteral("A"));
    const MapAnnotation b = chart.add({25.6, -80.35}, QStringLiteral("B"));
    chart.routes.importRoute({a, b});
    chart.routes.clearSelection();
    chart.hud.set(true);
    chart.annotations.selectAndShowSheet(b);
    ASSERT_NE(chart.sheet->sheet(), nullptr);
    auto* button = chart.sheet->sheet()->findChild<QWidget*>(QStringLiteral("PointDeleteButton"));
    ASSERT_NE(button, nullptr);
    // A QPointer turns null when its object is destroyed, so these two can be checked after the
    // sheet has let go of both objects.
    const QPointer<PointSheetState> state = chart.sheet->state();
    const QPointer<QWidget> tapped = button;

    // The display going off clears the selection, which closes the sheet while the tap and
    // the state's delete are still running: neither may be freed under its own call.
    bool inTap = true;
    QStringList freedDuringTap;
    // Destruction is recorded by name and only while the click runs. Once inTap is false, the
    // expected later destruction leaves the list empty.
    QObject::connect(state, &QObject::destroyed, [&] {
        if (inTap)
            freedDuringTap << QStringLiteral("state");
    });
    QObject::connect(button, &QObject::destroyed, [&] {
        if (inTap)
            freedDuringTap << QStringLiteral("button");
    });
    // The click is delivered synchronously, so the whole delete, with the display going off and
    // the sheet closing, has run when this returns.
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    inTap = false;
    EXPECT_EQ(freedDuringTap, QStringList());

    EXPECT_FALSE(chart.hud.isEnabled());
    EXPECT_FALSE(chart.annotations.selectedAnnotation());
    EXPECT_EQ(chart.sheet->sheet(), nullptr);
    // The sheet already reports no state, although the object itself still lives until the event
    // loop deletes it. A caller must not take this null for proof of destruction.
    EXPECT_EQ(chart.sheet->state(), nullptr);
    EXPECT_TRUE(chart.routes.routes().isEmpty());
    chart.timers.advance(25);
    EXPECT_FALSE(chart.annotations.annotation(b.id));
    EXPECT_TRUE(chart.annotations.annotation(a.id));
    // Back in the event loop, the closed sheet's objects go.
    ASSERT_TRUE(waitUntil([&] { return !state && !tapped; }));
}

TEST(PointDetailsSheet, MeasureClosesTheSheetAndStartsBuilding)
{
    Chart chart;
    const MapAnnotation a = chart.add({25.5, -80.25}, QStringLiteral("A"));
    chart.annotations.selectAndShowSheet(a);
    chart.sheet->state()->measure();
    // This is a request, not the finished closing: building has already begun on the next line,
    // while the selection is cleared some turns of the event loop later.
    EXPECT_TRUE(chart.annotations.dismissSheetRequested());
    EXPECT_EQ(chart.routes.buildMode(), BuildMode::newRoute);
    // The sheet closes on its own and then clears the selection.
    ASSERT_TRUE(waitUntil([&] { return !chart.annotations.selectedAnnotation(); }));
    EXPECT_EQ(chart.sheet->sheet(), nullptr);
}

// Points on the equator, so that distances along it are easy to state: 1° of longitude is
// 111.32 km on the 6,378,137 m sphere.
TEST(RouteBars, BuilderAndRouteTexts)
{
    struct Row {
        const char* name;
        QList<double> longitudes;     // points of the route being built, on the equator
        std::optional<double> liveTo; // the pointer's longitude
        DistanceUnit unit;
        QString expected;
    };
    // About 0.008983 degrees. The circumference 2π × 6378.137 km divided by 360 gives the 111.3195
    // km in one degree.
    const double km = 1.0 / 111.3195; // one kilometre of longitude on the equator
    // The route's length comes first and the stretch to the pointer second, and a part that is
    // missing or too short is left out with its plus sign. In nautical miles, 5 / 1.852 = 2.70
    // gives "2.7" and 3 / 1.852 = 1.62 gives "1.6".
    const Row rows[] = {
        {"only the start, no pointer", {0}, std::nullopt, DistanceUnit::kilometers, QString()},
        {"only the start, pointer 2 km away", {0}, 2 * km, DistanceUnit::kilometers, QStringLiteral("2.0 km")},
        {"two points 5 km apart, pointer 3 km beyond",
         {0, 5 * km},
         8 * km,
         DistanceUnit::kilometers,
         QStringLiteral("5.0 km  +  3.0 km")},
        {"two points, pointer on the end", {0, 5 * km}, 5 * km, DistanceUnit::kilometers, QStringLiteral("5.0 km")},
        {"a live distance of 0.05 m is not shown",
         {0, 5 * km},
         5 * km + 0.00005 * km,
         DistanceUnit::kilometers,
         QStringLiteral("5.0 km")},
        {"in nautical miles", {0, 5 * km}, 8 * km, DistanceUnit::nauticalMiles, QStringLiteral("2.7 nm  +  1.6 nm")},
    };
    for (const Row& row : rows) {
        // A new chart for each row keeps the unit, the points and the half-built route of one row
        // out of the next.
        Chart chart;
        chart.settings.setDistanceUnit(row.unit);
        chart.routes.beginFromAnnotation(chart.add({0, row.longitudes[0]}, QStringLiteral("start")));
        // Starts at 1 because longitude 0 in the list has already become the starting point. A row
        // with one longitude adds no waypoint.
        for (qsizetype i = 1; i < row.longitudes.size(); ++i)
            chart.routes.addWaypointAtCoordinates({0, row.longitudes[i]});
        if (row.liveTo)
            chart.routes.onCameraMove(true, {0, *row.liveTo});
        EXPECT_EQ(routeBuilderText(chart.routes), row.expected) << row.name;
        // The bar is created after building began, so it has to read the current state on
        // construction and can't rely on a later signal.
        RouteBuilderBar bar(chart.routes, &chart.area);
        EXPECT_TRUE(bar.isShown()) << row.name;
        EXPECT_EQ(bar.text(), row.expected) << row.name;
    }
}

TEST(RouteBars, TheBuilderBarFollowsBuildingAndTheRouteSheetTheSelectedRoute)
{
    Chart chart;
    chart.settings.setDistanceUnit(DistanceUnit::kilometers);
    // Both views exist before anything is built or selected, unlike the bar in the table test
    // above, so here they have to react to changes.
    RouteBuilderBar builder(chart.routes, &chart.area);
    QList<std::pair<int, QString>> shares;
    RouteDetailsSheet details(
        chart.routes, chart.annotations,
        [&](std::vector<MapAnnotation> points, QString subject) {
            shares << std::pair{int(points.size()), subject};
        },
        &chart.area);
    EXPECT_FALSE(builder.isShown());
    EXPECT_FALSE(details.isShown());

    const double km = 1.0 / 111.3195;
    chart.routes.beginFromAnnotation(chart.add({0, 0}, QStringLiteral("start")));
    EXPECT_TRUE(builder.isShown());
    chart.routes.addWaypointAtCoordinates({0, 4 * km});
    chart.routes.addWaypointAtCoordinates({0, 12 * km});
    chart.routes.finishRoute();
    EXPECT_FALSE(builder.isShown());
    ASSERT_TRUE(details.isShown());
    // The legs are 4 km and 8 km. The finished route shows 12 km without a decimal, whereas the
    // builder's texts carry one.
    EXPECT_EQ(details.text(), QStringLiteral("12 km"));

    // Sharing skips a point deleted from the middle of the route.
    const MapRoute route = *chart.routes.selectedRoute();
    // Index 1 is the point 4 km along. The route was copied beforehand, so its ids can still be
    // used after the points and the route are gone.
    chart.annotations.deleteAnnotation(*chart.annotations.annotation(route.waypointIds[1]));
    details.shareRoute();
    EXPECT_EQ(shares, (QList<std::pair<int, QString>>{{2, QStringLiteral("Share Route")}}));

    // Deleting takes the route and its points, and the sheet closes.
    details.deleteRoute();
    EXPECT_FALSE(details.isShown());
    EXPECT_TRUE(chart.routes.routes().isEmpty());
    EXPECT_FALSE(chart.annotations.annotation(route.waypointIds[0]));
    EXPECT_FALSE(chart.annotations.annotation(route.waypointIds[2]));
}
