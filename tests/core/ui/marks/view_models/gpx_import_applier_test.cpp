// A GPX file's points and routes reaching the chart: the applier and the chart screen's import
// of a file path, over the real marked-point, route and map view models with the recording map
// surface.
#include "core/ui/marks/view_models/gpx_import_applier.h"

#include "core/ui/marks/view_models/gpx_path_import.h"
#include "tests/core/ui/map/view_models/map_view_model_fixture.h"
#include "tests/support/captured_log.h"
#include "tests/support/task_results.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

GpxWaypoint wp(double lat, double lon, const char* name)
{
    return GpxWaypoint{.point = GeoPoint{.lat = lat, .lon = lon}, .name = QString::fromUtf8(name)};
}

Json flight(GeoPoint to, double zoom, int durationMs)
{
    return {{"lon", to.lon}, {"lat", to.lat}, {"zoom", zoom}, {"durationMs", durationMs}};
}

class GpxImportTest : public MapModelTesting::MapViewModelFixture {
protected:
    // The newest-date probes of map ready have no part here: answered with nothing, so no flow
    // is left waiting when the test ends.
    void TearDown() override
    {
        for (std::size_t i = 0; i < probes.calls.size(); ++i) {
            if (!probes.calls[i].gate->isReleased())
                probes.answer(i, std::nullopt);
        }
        advance(1'000);
    }

    QStringList titles() const
    {
        QStringList out;
        for (const auto& [id, point] : annotations.annotations())
            out << point.title;
        return out;
    }
    // Records the titles of the points offered to the team sync from now on.
    void recordTeamOffers()
    {
        annotations.onPersisted = [this](MapAnnotation p) -> QCoro::Task<> {
            offeredToTeam << p.title;
            co_return;
        };
    }
    // The two routes of `routesData`, framed by the last: (3, 3) to (4, 4).
    static GpxData routesData()
    {
        return GpxData{
            .waypoints = {wp(1, 1, "A")},
            .routes = {{wp(1, 1, "A again"), wp(2, 2, "B")},
                       {wp(3, 3, "C"), wp(4, 4, "D"), wp(3.0001, 3.0001, "C twin")}},
        };
    }
    static inline const Json kLastRouteBounds{
        {"west", 3.0}, {"south", 3.0}, {"east", 4.0}, {"north", 4.0}, {"durationMs", 800}};

    QStringList offeredToTeam;
};

TEST_F(GpxImportTest, WaypointsBecomeMarkedPointsAndTheLastOneIsShownOnceTheMapIsReady)
{
    MapViewModel& m = make();
    annotations.getOrCreateAnnotationAtPoint({10, 10}, {.title = QStringLiteral("Mine")});
    recordTeamOffers();
    const GpxData data{.waypoints = {wp(32.7001, -117.0001, "First"), wp(32.7004, -117.0004, "Same cell"),
                                     wp(10.0002, 9.9998, "Over mine"), wp(-5, 6, "Last")}};

    ASSERT_TRUE(GpxImportApplier::apply(store, annotations, data, m, routes));

    // A waypoint in the cell of an existing point reuses it and leaves its title.
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("Mine"), QStringLiteral("First"), QStringLiteral("Last")}));
    ASSERT_TRUE(annotations.selectedAnnotation());
    EXPECT_EQ(annotations.selectedAnnotation()->title, QStringLiteral("Last"));
    EXPECT_TRUE(annotations.showSheet());
    EXPECT_TRUE(routes.routes().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return offeredToTeam.size() == 2; }));
    EXPECT_EQ(offeredToTeam, (QStringList{QStringLiteral("First"), QStringLiteral("Last")}));

    ready();
    EXPECT_EQ(initialViewRuns, 0); // the last point's flight replaces the default initial view
    advance(100);
    ASSERT_TRUE(waitUntil([&] { return surface.count("flyTo") == 1; }));
    EXPECT_EQ(surface.last("flyTo"), flight({-5, 6}, 10, 2000));
    EXPECT_EQ(surface.count("fitBounds"), 0);
    // The flight ends and lets go of the camera.
    advance(2'200);
    EXPECT_EQ(m.programmaticMoveDepth(), 0);
}

TEST_F(GpxImportTest, RoutesAreStoredAndTheMapFitsTheLastOnceReady)
{
    MapViewModel& m = make();
    ASSERT_TRUE(GpxImportApplier::apply(store, annotations, routesData(), m, routes));

    EXPECT_EQ(titles(),
              (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")}));
    const RouteTable table = routes.routes();
    ASSERT_EQ(table.size(), 2);
    const MapRoute first = table.begin()->second;
    const MapRoute last = std::prev(table.end())->second;
    EXPECT_EQ(first.waypointIds, (QStringList{MapAnnotation::idFor({1, 1}), MapAnnotation::idFor({2, 2})}));
    EXPECT_EQ(last.waypointIds,
              (QStringList{MapAnnotation::idFor({3, 3}), MapAnnotation::idFor({4, 4}), MapAnnotation::idFor({3, 3})}));
    ASSERT_TRUE(routes.selectedRoute().has_value());
    EXPECT_EQ(routes.selectedRoute()->id, last.id);
    EXPECT_TRUE(routes.showRouteDetails());

    // Nothing moves before the map is ready; then it fits the last route instead of the
    // default initial view.
    EXPECT_EQ(surface.count("fitBounds"), 0);
    ready();
    ASSERT_TRUE(waitUntil([&] { return surface.count("fitBounds") == 1; }));
    EXPECT_EQ(surface.last("fitBounds"), kLastRouteBounds);
    EXPECT_EQ(initialViewRuns, 0);
    EXPECT_EQ(surface.count("flyTo"), 0);
    advance(1'000);
    EXPECT_EQ(m.programmaticMoveDepth(), 0);
}

TEST_F(GpxImportTest, OnAReadyMapTheRouteIsFramedAtOnce)
{
    MapViewModel& m = make();
    ready();
    advance(1'000);
    ASSERT_EQ(initialViewRuns, 1);
    surface.clearCalls();

    ASSERT_TRUE(GpxImportApplier::apply(store, annotations, routesData(), m, routes));
    ASSERT_TRUE(waitUntil([&] { return surface.count("fitBounds") == 1; }));
    EXPECT_EQ(surface.last("fitBounds"), kLastRouteBounds);
    advance(1'000);
    EXPECT_EQ(m.programmaticMoveDepth(), 0);
}

TEST_F(GpxImportTest, EmptyDataChangesNothing)
{
    MapViewModel& m = make();
    ASSERT_TRUE(drainPostedEvents()); // the load notifications
    SignalRecorder<> pointChanges(&annotations, &AnnotationViewModel::changed);
    SignalRecorder<> routeChanges(&routes, &RouteViewModel::changed);
    ASSERT_TRUE(GpxImportApplier::apply(store, annotations, GpxData{}, m, routes));
    ready();
    advance(1'000);
    EXPECT_EQ(pointChanges.count(), 0);
    EXPECT_EQ(routeChanges.count(), 0);
    EXPECT_EQ(initialViewRuns, 1); // the default initial view, as without an import
}

struct PathCase {
    const char* name;
    const char* file; // created in a fresh folder with `content`; null: a path to nothing
    QByteArray content;
    bool shown = true;
    QStringList titles = {}; // afterwards
    bool tabSwitched = false;
    const char* logged = nullptr; // the start of the one log line, if any
};

const PathCase kPathCases[] = {
    {.name = "APointAfterTheMapTab",
     .file = "Reef.GPX",
     .content = R"(<gpx><wpt lat="32.7" lon="-117"><name>Reef</name></wpt></gpx>)",
     .titles = {QStringLiteral("Reef")},
     .tabSwitched = true},
    {.name = "NothingForTheChartNotEvenTheTab",
     .file = "track.gpx",
     .content = R"(<gpx><trk><trkseg><trkpt lat="1" lon="2"/></trkseg></trk></gpx>)"},
    {.name = "ScreenGone",
     .file = "Reef.gpx",
     .content = R"(<gpx><wpt lat="32.7" lon="-117"><name>Reef</name></wpt></gpx>)",
     .shown = false},
    {.name = "UnreadablePathLogged", .file = nullptr, .logged = "GPX import failed: cannot read "},
    {.name = "BadCoordinateLoggedNothingImported",
     .file = "broken.gpx",
     .content = R"(<gpx><wpt lat="1" lon="1"><name>ok</name></wpt><wpt lat="abc" lon="1"/></gpx>)",
     .logged = "GPX import failed: wpt at line 1"},
};

class GpxPathImportTest : public GpxImportTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(GpxPathImportTest, ImportsAFileOnlyWhenThereIsSomethingToShow)
{
    const PathCase& c = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QString path = folder.filePath(QStringLiteral("missing.gpx"));
    if (c.file) {
        QFile file(folder.filePath(QString::fromLatin1(c.file)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
        path = file.fileName();
    }
    MapViewModel& m = make();
    QStringList titlesWhenTabSwitched{QStringLiteral("<never>")};
    GpxPathImport import(GpxPathImport::Screen{
        .store = store,
        .annotations = annotations,
        .routes = routes,
        .map = m,
        .isShown = [&c] { return c.shown; },
        .showMapTab = [&] { titlesWhenTabSwitched = titles(); },
    });
    CapturedLog log;
    ASSERT_TRUE(finishTask(import.importPath(path)));

    EXPECT_EQ(titles(), c.titles);
    EXPECT_EQ(titlesWhenTabSwitched, c.tabSwitched ? QStringList() : QStringList{QStringLiteral("<never>")});
    const QStringList lines = log.lines(QStringLiteral("kelvara.sharing"));
    if (c.logged) {
        ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(lines.front().startsWith(QString::fromUtf8(c.logged))) << lines.front().toStdString();
    } else {
        EXPECT_TRUE(lines.isEmpty()) << lines.join(u'\n').toStdString();
    }
    EXPECT_EQ(annotations.selectedAnnotation().has_value(), !c.titles.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Files, GpxPathImportTest, ::testing::ValuesIn(kPathCases),
                         [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

// A reader stuck in the file system (a hung network mount) never holds the window's close, and
// a later file is still imported while it is stuck.
TEST_F(GpxImportTest, ClosingDoesNotWaitForAStuckReader)
{
    MapViewModel& m = make();
    auto stuck = std::make_shared<std::promise<void>>();
    std::shared_future<void> unstuck = stuck->get_future().share();
    std::atomic<bool> reading = false;
    auto import = std::make_unique<GpxPathImport>(GpxPathImport::Screen{
        .store = store,
        .annotations = annotations,
        .routes = routes,
        .map = m,
        .isShown = [] { return true; },
        .showMapTab = [] {},
        .read = [unstuck, &reading](const QString& path) -> Outcome<GpxData> {
            if (path == QStringLiteral("/stuck.gpx")) {
                reading = true;
                unstuck.wait();
                return Failure{QStringLiteral("gone")};
            }
            return GpxData{.waypoints = {wp(1, 2, "Later")}};
        },
    });
    QCoro::Task<> stuckImport = import->importPath(QStringLiteral("/stuck.gpx"));
    ASSERT_TRUE(waitUntil([&] { return reading.load(); }));
    ASSERT_TRUE(finishTask(import->importPath(QStringLiteral("/later.gpx"))));
    EXPECT_EQ(titles(), QStringList{QStringLiteral("Later")});

    // Lets the reader go once closed, or after a while, so that a close that waits for it ends
    // (and fails here).
    std::promise<void> closing;
    std::atomic<bool> released = false;
    std::thread releaser([&, closed = closing.get_future()] {
        closed.wait_for(std::chrono::seconds(5));
        released = true;
        stuck->set_value();
    });
    CapturedLog log;
    import.reset();
    const bool closedWhileStuck = !released;
    closing.set_value();
    releaser.join();
    EXPECT_TRUE(closedWhileStuck) << "closing waited for the stuck reader";
    EXPECT_EQ(log.lines(QStringLiteral("kelvara.sharing")),
              QStringList{QStringLiteral("A GPX file is still being read at close; not waiting for it")});
    // The reader, let go, ends and its import finds the screen gone.
    EXPECT_TRUE(finishTask(std::move(stuckImport)));
}

} // namespace
