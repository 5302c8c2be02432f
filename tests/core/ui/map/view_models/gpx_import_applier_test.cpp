// A GPX file's points and routes reaching the chart: the applier over the real marked-point and
// route models with a recording map, and the chart screen's import of a file path.
#include "core/ui/map/view_models/gpx_import_applier.h"

#include "core/data/storage/memory_preference_store.h"
#include "core/ui/map/view_models/annotation_view_model.h"
#include "core/ui/map/view_models/gpx_import_map.h"
#include "core/ui/map/view_models/gpx_path_import.h"
#include "core/ui/map/view_models/route_view_model.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "tests/support/captured_log.h"
#include "tests/support/fake_clock.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/task_results.h"
#include "tests/support/test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Records the map calls of an import; the ready action is kept until the test runs it.
class RecordingImportMap final : public GpxImportMap {
public:
    void runWhenMapReady(AsyncAction action) override
    {
        calls << QStringLiteral("runWhenMapReady");
        readyActions.push_back(std::move(action));
    }
    QCoro::Task<> zoomToRoute(MapRoute route) override
    {
        calls << QStringLiteral("zoomToRoute ") + route.id + u' ' + route.waypointIds.join(u'|');
        co_return;
    }
    void handleDeepLink(const QString& title, GeoPoint point) override
    {
        calls << QStringLiteral("handleDeepLink %1 %2 %3").arg(title).arg(point.lat).arg(point.lon);
    }

    QStringList calls;
    std::vector<AsyncAction> readyActions;
};

GpxWaypoint wp(double lat, double lon, const char* name)
{
    return GpxWaypoint{.point = GeoPoint{.lat = lat, .lon = lon}, .name = QString::fromUtf8(name)};
}

struct Chart {
    Chart()
        : settings(store, QStringLiteral("en_GB"))
        , points(store)
        , routes(points, [](int n) { return QStringLiteral("Point #") + QString::number(n); }, settings, store, clock)
    {
        points.onPersisted = [this](MapAnnotation p) -> QCoro::Task<> {
            offeredToTeam << p.title;
            co_return;
        };
    }

    QStringList titles() const
    {
        QStringList out;
        for (const auto& [id, point] : points.annotations())
            out << point.title;
        return out;
    }

    MemoryPreferenceStore store;
    FakeClock clock{1'700'000'000'000'000};
    SettingsViewModel settings;
    AnnotationViewModel points;
    RouteViewModel routes;
    RecordingImportMap map;
    QStringList offeredToTeam;
};

TEST(GpxImportApplierTest, WaypointsBecomeMarkedPointsAndTheLastOneIsShown)
{
    Chart chart;
    chart.points.getOrCreateAnnotationAtPoint({10, 10}, {.title = QStringLiteral("Mine")});
    const GpxData data{.waypoints = {wp(32.7001, -117.0001, "First"), wp(32.7004, -117.0004, "Same cell"),
                                     wp(10.0002, 9.9998, "Over mine"), wp(-5, 6, "Last")}};

    GpxImportApplier::apply(chart.points, data, chart.map, chart.routes);

    // A waypoint in the cell of an existing point reuses it and leaves its title.
    EXPECT_EQ(chart.titles(), (QStringList{QStringLiteral("Mine"), QStringLiteral("First"), QStringLiteral("Last")}));
    EXPECT_EQ(chart.map.calls, QStringList{QStringLiteral("handleDeepLink Last -5 6")});
    EXPECT_TRUE(chart.routes.routes().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return chart.offeredToTeam.size() == 3; }));
    EXPECT_EQ(chart.offeredToTeam, (QStringList{QStringLiteral("Mine"), QStringLiteral("First"), QStringLiteral("Last")}));
}

TEST(GpxImportApplierTest, RoutesAreStoredAndTheMapFitsTheLastOnceReady)
{
    Chart chart;
    const GpxData data{
        .waypoints = {wp(1, 1, "A")},
        .routes = {{wp(1, 1, "A again"), wp(2, 2, "B")}, {wp(3, 3, "C"), wp(4, 4, "D"), wp(3.0001, 3.0001, "C twin")}},
    };
    GpxImportApplier::apply(chart.points, data, chart.map, chart.routes);

    EXPECT_EQ(chart.titles(), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")}));
    const RouteTable routes = chart.routes.routes();
    ASSERT_EQ(routes.size(), 2);
    const MapRoute first = routes.begin()->second;
    const MapRoute last = std::prev(routes.end())->second;
    EXPECT_EQ(last.waypointIds, (QStringList{MapAnnotation::idFor({3, 3}), MapAnnotation::idFor({4, 4}), MapAnnotation::idFor({3, 3})}));
    ASSERT_TRUE(chart.routes.selectedRoute().has_value());
    EXPECT_EQ(chart.routes.selectedRoute()->id, last.id);
    EXPECT_TRUE(chart.routes.showRouteDetails());
    EXPECT_EQ(first.waypointIds, (QStringList{MapAnnotation::idFor({1, 1}), MapAnnotation::idFor({2, 2})}));
    EXPECT_NE(first.id, last.id);

    // Nothing moves until the map is ready; then it fits the last route.
    EXPECT_EQ(chart.map.calls, QStringList{QStringLiteral("runWhenMapReady")});
    ASSERT_EQ(chart.map.readyActions.size(), 1u);
    ASSERT_TRUE(finishTask(chart.map.readyActions.front()()));
    EXPECT_EQ(chart.map.calls.last(), QStringLiteral("zoomToRoute ") + last.id + u' ' + last.waypointIds.join(u'|'));
}

TEST(GpxImportApplierTest, EmptyDataChangesNothing)
{
    Chart chart;
    processEventsFor(std::chrono::milliseconds(20)); // the load notifications
    SignalRecorder<> pointChanges(&chart.points, &AnnotationViewModel::changed);
    SignalRecorder<> routeChanges(&chart.routes, &RouteViewModel::changed);
    GpxImportApplier::apply(chart.points, GpxData{}, chart.map, chart.routes);
    EXPECT_EQ(pointChanges.count(), 0);
    EXPECT_EQ(routeChanges.count(), 0);
    EXPECT_TRUE(chart.map.calls.isEmpty());
}

TEST(GpxPathImportTest, ImportsAFileOnlyWhenThereIsSomethingToShow)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto file = [&folder](const char* name, const QByteArray& bytes) {
        QFile f(folder.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    const QString good = file("Reef.GPX", R"(<gpx><wpt lat="32.7" lon="-117"><name>Reef</name></wpt></gpx>)");
    const QString empty = file("empty.gpx", R"(<gpx><trk><trkseg><trkpt lat="1" lon="2"/></trkseg></trk></gpx>)");
    const QString broken = file("broken.gpx", R"(<gpx><wpt lat="abc" lon="1"/></gpx>)");

    struct Row {
        const char* name;
        QString path;
        bool shown = true;
        QStringList titles;      // afterwards
        bool tabSwitched = false;
        const char* logged = nullptr; // the start of the one log line, if any
    };
    const std::vector<Row> rows = {
        {.name = "a file with a point: the map tab first, then the point",
         .path = good, .titles = {QStringLiteral("Reef")}, .tabSwitched = true},
        {.name = "nothing for the chart: not even the tab changes", .path = empty},
        {.name = "the screen is gone", .path = good, .shown = false},
        {.name = "an unreadable path is logged", .path = folder.filePath(QStringLiteral("missing.gpx")),
         .logged = "GPX import failed: cannot read "},
        {.name = "a bad coordinate is logged and nothing is imported", .path = broken,
         .logged = "GPX import failed: wpt at line 1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Chart chart;
        QStringList titlesWhenTabSwitched{QStringLiteral("<never>")};
        const GpxPathImport import(GpxPathImport::Screen{
            .annotations = chart.points,
            .routes = chart.routes,
            .map = chart.map,
            .isShown = [&row] { return row.shown; },
            .showMapTab = [&] { titlesWhenTabSwitched = chart.titles(); },
        });
        CapturedLog log;
        import.importPath(row.path);

        EXPECT_EQ(chart.titles(), row.titles);
        EXPECT_EQ(titlesWhenTabSwitched, row.tabSwitched ? QStringList() : QStringList{QStringLiteral("<never>")});
        const QStringList lines = log.lines(QStringLiteral("kelvara.sharing"));
        if (row.logged) {
            ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
            EXPECT_TRUE(lines.front().startsWith(QString::fromUtf8(row.logged))) << lines.front().toStdString();
        } else {
            EXPECT_TRUE(lines.isEmpty()) << lines.join(u'\n').toStdString();
        }
        EXPECT_EQ(chart.store.keys().isEmpty(), row.titles.isEmpty());
    }
}

} // namespace
