// The point sheet (own and team point, forecast loading and loaded), the route builder bar and
// the route sheet, over a painted map, in English, Arabic and Japanese. The forecast comes from a
// loopback stand-in for the forecast services; the distance line from a fixed own position.
#include "gallery.h"

#include "gallery_support.h"

#include "core/data/storage/memory_preference_store.h"
#include "core/ui/marks/view_models/annotation_view_model.h"
#include "core/ui/marks/view_models/point_details_view_model.h"
#include "core/ui/marks/view_models/route_view_model.h"
#include "core/ui/marks/views/point_details_sheet.h"
#include "core/ui/marks/views/route_builder_bar.h"
#include "core/ui/marks/views/route_details_sheet.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/utils/clock.h"
#include "core/utils/service_scope.h"
#include "core/utils/timer_source.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/test_support.h"

#include <cstdio>

#include <deque>

namespace {

// Used for both servers: one answers on this path, the other holds requests to it.
const QByteArray kPointPath = "/MapClick.php";

// The forecast services on loopback: one point forecast for every point; a second server that
// never answers, for the loading state.
LoopbackHttpServer& forecastServer(bool answering)
{
    // Function statics are built on the first call and last until the program ends, so a base URL
    // given to one page's sheet stays valid while later pages are drawn.
    static LoopbackHttpServer answers;
    static LoopbackHttpServer silent;
    // The initialiser runs once however many pictures ask for a server, and prepares both servers
    // whichever one was asked for first.
    static const bool started = [] {
        HttpRoute route;
        route.headers = {{"Content-Type", "application/json"}};
        // Adjacent literals join into one JSON body. Names and texts are parallel lists of three,
        // so "Tonight" goes with "SE winds 10 to 15 kt" and "Monday" with "E winds 15 to 20 kt";
        // keep their lengths equal when editing.
        route.body = R"({"location":{"areaDescription":"Straits of Florida from Ocean Reef to Craig Key",)"
                     R"("county":"marine"},"time":{"startPeriodName":["Tonight","Monday","Monday Night"]},)"
                     R"("data":{"text":["SE winds 10 to 15 kt. Seas 2 to 4 ft. Scattered showers.",)"
                     R"("E winds 15 to 20 kt. Seas 3 to 5 ft.","E winds 10 to 15 kt. Seas 2 to 4 ft."]}})";
        answers.setRoute(kPointPath, route);
        silent.gate(kPointPath);
        return true;
    }();
    Q_UNUSED(started);
    return answering ? answers : silent;
}

// What a picture's views read, for the life of the gallery.
struct Marks {
    // Members are built in declaration order and destroyed in reverse. The store must stay first
    // and routes after annotations and settings, since each later constructor is handed the
    // earlier objects.
    MemoryPreferenceStore store;
    SettingsViewModel settings{store, QStringLiteral("en_GB")};
    AnnotationViewModel annotations{store};
    // Supplies numbered point names: 3 gives "Point #3".
    RouteViewModel routes{annotations, [](int n) { return QStringLiteral("Point #%1").arg(n); }, settings, store,
                          SystemClock::instance()};
    // The position is a constant and the stream is empty, so the distance line comes out the same
    // on every run and needs no location service.
    PointDetailsViewModel distances{{
        .settings = settings,
        .positionStream = {},
        .currentPosition = []() -> QCoro::Task<std::optional<GeoPoint>> {
            co_return GeoPoint{24.9, -80.1};
        },
    }};
};

Marks& marksFor(QWidget* page)
{
    // A deque keeps references to its elements valid when emplace_back adds more, which a growing
    // vector would not. Each call adds a new Marks, so points made for one picture don't show up
    // in another.
    static std::deque<Marks> all;
    Marks& marks = all.emplace_back();
    auto* scope = new ServiceScope(page);
    // The scope goes with the page, while the provider it points to stays in the static deque and
    // outlives it.
    scope->provideExternal<DistanceStreamProvider>(&marks.distances);
    return marks;
}

QWidget* mapArea(QWidget* page)
{
    // The page's size is copied once, here; the map doesn't follow a later resize.
    auto* map = new MapBackdrop(page);
    map->setGeometry(page->rect());
    return map;
}

void addPointSheet(Gallery& gallery, const char* state, bool team, bool answering)
{
    // The flags are captured by value because the callbacks run in renderAll, after this function
    // has returned. The state only forms the name: "own" gives "points-sheet-own".
    gallery.add(
        QStringLiteral("points-sheet-%1").arg(QLatin1String(state)), {900, 720},
        [team, answering](QWidget* page) {
            Marks& marks = marksFor(page);
            QWidget* map = mapArea(page);
            const QString base = forecastServer(answering).baseUrl();
            // Created before the point is selected, so the sheet already exists when
            // selectAndShowSheet asks for it. All three weather endpoints share one loopback
            // address.
            new PointDetailsSheet(marks.annotations, marks.routes,
                                  PointDetailsSheet::Environment{
                                      .weather = WeatherEndpoints{base, base, base},
                                      .hooks = {},
                                      .timers = QtTimerSource::instance(),
                                  },
                                  map);
            MapAnnotation point;
            if (team) {
                point = {QStringLiteral("team:7f3a"), QStringLiteral("Pelican Shoal (team)"), {24.5, -81.6}};
                // A QCoro task starts running as soon as it is called, so the insert begins here
                // without an await; the named variable only holds the returned task.
                QCoro::Task<> adding = marks.annotations.upsertExternal(point);
                Q_UNUSED(adding);
            } else {
                point = marks.annotations.getOrCreateAnnotationAtPoint({24.5, -80.3},
                                                                       {.title = QStringLiteral("Canyon edge")});
            }
            marks.annotations.selectAndShowSheet(point);
        },
        [answering](QWidget* page) {
            // The silent server holds its reply, so waiting here could only run into the timeout.
            if (!answering)
                return;
            // Period text widgets serve as the sign that the reply was fetched and laid out. A
            // timeout is reported on stderr but does not stop the run.
            const bool arrived = waitUntil(
                [page] { return !page->findChildren<QWidget*>(QStringLiteral("WeatherPeriodText")).isEmpty(); });
            if (!arrived)
                std::fprintf(stderr, "gallery: the forecast did not arrive\n");
        });
}

void addRouteBars(Gallery& gallery)
{
    gallery.add(QStringLiteral("points-route-builder"), {900, 520}, [](QWidget* page) {
        Marks& marks = marksFor(page);
        QWidget* map = mapArea(page);
        new RouteBuilderBar(marks.routes, map);
        // The start point plus two waypoints make a three-point route, and the camera then moves
        // on past the last one to 24.8, -79.9.
        marks.routes.beginFromAnnotation(marks.annotations.getOrCreateAnnotationAtPoint({24.5, -80.3}));
        marks.routes.addWaypointAtCoordinates({24.6, -80.1});
        marks.routes.addWaypointAtCoordinates({24.75, -80.05});
        marks.routes.onCameraMove(true, {24.8, -79.9});
    });
    gallery.add(QStringLiteral("points-route-sheet"), {900, 520}, [](QWidget* page) {
        Marks& marks = marksFor(page);
        QWidget* map = mapArea(page);
        new RouteDetailsSheet(marks.routes, marks.annotations, {}, map);
        // A braced list is evaluated left to right, so the points are created in route order, from
        // 24.5 to 24.9 north.
        marks.routes.importRoute({marks.annotations.getOrCreateAnnotationAtPoint({24.5, -80.3}),
                                  marks.annotations.getOrCreateAnnotationAtPoint({24.6, -80.1}),
                                  marks.annotations.getOrCreateAnnotationAtPoint({24.9, -79.8})});
    });
}

} // namespace

void addPointPages(Gallery& gallery)
{
    addPointSheet(gallery, "own", false, true);
    addPointSheet(gallery, "team", true, true);
    // An own point again, this time with the silent server, which keeps the sheet in its loading
    // state.
    addPointSheet(gallery, "loading", false, false);
    addRouteBars(gallery);
}
