// Real amounts of data through the real services: a team of 10,000 shared points pulled, 10,000
// own points uploaded for the first time, signing out in the middle of either, and a GPX file of
// 20,000 waypoints imported. The team backend and the identity provider are the in-process
// loopback fakes of the tests (each answering on a thread of its own); the preference store is
// SQLite in a fresh folder per scenario, as a user's would be. The map is the map view model
// over a surface that builds the same page script the desktop map container sends (the page
// itself is not run), so the cost of each redraw on the GUI thread is in the figures.
//
// The GUI thread's lateness is probed with a 5 ms heartbeat timer: the longest gap between two
// beats, less the interval, is the longest stall the window would have shown. Memory is the
// process's resident size (VmRSS), before and after, and its peak (VmHWM, reset before each
// scenario).
//
// Prints one line per goal with the figure measured and whether it was met; the exit status is
// 1 when a goal was missed.
#include "app/map/script_text.h"
#include "core/data/services/account/auth_service.h"
#include "core/data/services/account/device_id_service.h"
#include "core/data/services/sharing/gpx_importer.h"
#include "core/data/services/team/team_api_client.h"
#include "core/data/services/team/team_membership_service.h"
#include "core/data/services/team/team_share_service.h"
#include "core/data/services/tiles/layers/raster_layer_table.h"
#include "core/data/storage/memory_secure_store.h"
#include "core/data/storage/sqlite_preference_store.h"
#include "core/ui/map/surface/map_surface.h"
#include "core/ui/map/view_models/disclaimer_view_model.h"
#include "core/ui/map/view_models/map_view_model.h"
#include "core/ui/map/view_models/reticle_view_model.h"
#include "core/ui/marks/view_models/annotation_view_model.h"
#include "core/ui/marks/view_models/gpx_import_applier.h"
#include "core/ui/marks/view_models/gpx_path_import.h"
#include "core/ui/marks/view_models/route_view_model.h"
#include "core/ui/marks/view_models/team_share_binding.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/utils/async/detach.h"
#include "core/utils/clock.h"
#include "core/utils/timer_source.h"
#include "tests/support/fake_identity_provider.h"
#include "tests/support/fake_team_backend.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace {

using Json = nlohmann::ordered_json;

// Each scenario builds its loopback peers and an Installation, then drives the services with
// runTask() and runUntil(), which run the Qt event loop on the calling thread until a coroutine
// has ended or a condition holds. Redraws end in ScriptSurface, whose counts tell the scenario
// when its points are drawn. One StallProbe serves all scenarios and is restarted for each
// measured part, while TracingApplication keeps the CPU time of the longest event. goal() adds to
// the shared count of misses that decides the exit status; fact() only prints.
constexpr int kTeamPoints = 10'000;
constexpr int kOwnPoints = 10'000;
constexpr int kGpxWaypoints = 20'000;
const QString kOrg = QStringLiteral("org-bench");
const QString kEmail = QStringLiteral("skipper@example.com");
const QString kMateEmail = QStringLiteral("mate@example.com");

// ---- measuring ------------------------------------------------------------------------------

// The longest time the GUI thread did not get round to a 5 ms timer.
class StallProbe {
public:
    StallProbe()
    {
        // The interval is also what is taken off each gap below, so both have to come from
        // kBeatMs.
        _timer.setInterval(kBeatMs);
        // A coarse timer may fire late by design, and that slack would be counted as a stall.
        _timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            const qint64 now = _clock.nsecsElapsed();
            // A beat that comes 32 ms after the last one counts as a stall of 27 ms. A beat that
            // comes early gives a negative value, which the maximum drops.
            _longestNs = std::max(_longestNs, now - _lastNs - kBeatMs * 1'000'000LL);
            _lastNs = now;
        });
        _clock.start();
    }
    // Also serves as a restart while the timer is running: the longest stall is forgotten and the
    // gap is counted from now, so earlier work does not reach the next figure.
    void start()
    {
        _longestNs = 0;
        _lastNs = _clock.nsecsElapsed();
        _timer.start();
    }
    // The longest stall since start() (or the last restart), in milliseconds.
    double longestMs()
    {
        // A stall still going on counts too.
        const qint64 now = _clock.nsecsElapsed();
        // Has to be read before stop(): without beats _lastNs stands still, and the time since the
        // last beat would be taken for a stall. The value is not stored, so reading it changes
        // nothing.
        return double(std::max(_longestNs, now - _lastNs - kBeatMs * 1'000'000LL)) / 1e6;
    }
    void stop() { _timer.stop(); }

private:
    static constexpr int kBeatMs = 5;
    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _lastNs = 0;
    qint64 _longestNs = 0;
};

// Reads one figure of the process status, which the kernel gives in kB: with the field "VmRSS:", a
// line "VmRSS:  204800 kB" gives 200. The field is passed with its colon, so that only the number
// and the unit are left after it. Answers 0 when the file cannot be opened or has no such line.
double statusMb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

double residentMb()
{
    return statusMb("VmRSS:");
}
double peakMb()
{
    return statusMb("VmHWM:");
}
void resetPeak()
{
    // Writing 5 to this file makes Linux set the peak resident size back to the current one. Where
    // it cannot be opened the peak stays as it was, and the peak figures then include earlier
    // scenarios.
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// Runs the event loop until `done` answers true or `timeoutMs` passes; answers `done()`.
bool runUntil(const std::function<bool()>& done, int timeoutMs)
{
    // A condition that already holds returns at once, without handling a single event.
    if (done())
        return true;
    // The condition is asked once a millisecond on this same thread, between other events, so it
    // may read the view models directly. It has to be cheap, as its cost falls into the measured
    // times.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    // With the loop as context, the timeout goes away with the loop when the condition is met
    // first; it cannot fire into a later wait.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start(1);
    loop.exec();
    // Asked once more because the loop ends in the same way for both reasons. Callers that pass a
    // condition that is never true use this as a pause in which events are still handled.
    return done();
}

// Runs a coroutine to its end from ordinary code and answers its value, or nothing when the time
// ran out. The coroutine is not cancelled by the timeout.
template <typename T>
std::optional<T> runTask(QCoro::Task<T> task, int timeoutMs = 120'000)
{
    // Shared with the coroutine, because after a timeout it may still finish and write its result
    // when this function has long returned.
    auto result = std::make_shared<std::optional<T>>();
    // The task and the result are parameters, not captures: a coroutine keeps its parameters in
    // its own frame, but the lambda object is gone at the end of this statement.
    detach([](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> out)
               -> QCoro::Task<> { *out = co_await std::move(t); }(std::move(task), result),
           QStringLiteral("bench step"));
    runUntil([&] { return result->has_value(); }, timeoutMs);
    return *result;
}

// The form for tasks without a value: a shared flag takes the place of the result. False means
// that the task had not finished within the time.
bool runTask(QCoro::Task<> task, int timeoutMs = 120'000)
{
    auto done = std::make_shared<bool>(false);
    detach(
        [](QCoro::Task<> t, std::shared_ptr<bool> out) -> QCoro::Task<> {
            co_await std::move(t);
            *out = true;
        }(std::move(task), done),
        QStringLiteral("bench step"));
    return runUntil([&] { return *done; }, timeoutMs);
}

// ---- the map ----------------------------------------------------------------------------------

// The map page's side of the map view model: each source write is turned into the script the
// desktop map container would run in the page, and counted.
class ScriptSurface final : public MapSurface {
public:
    // The calls that do not write a source finish at once without work, so the measured cost of
    // the map is that of building scripts for its sources.
    QCoro::Task<> setDataRaster(DataRaster) override { co_return; }
    QCoro::Task<> clearDataRaster() override { co_return; }
    QCoro::Task<> setDataContours(std::optional<QString>, Json) override { co_return; }
    QCoro::Task<> setOverlayContours(std::vector<OverlayContour>) override { co_return; }
    QCoro::Task<> setCurrents(std::optional<QString>) override { co_return; }
    QCoro::Task<> setTerrain(bool) override { co_return; }
    QCoro::Task<> setPitch(double, int) override { co_return; }
    QCoro::Task<> setPitchEnabled(bool) override { co_return; }
    QCoro::Task<> setUserLocation(GeoPoint, std::optional<double>) override { co_return; }
    QCoro::Task<> setSourceData(QString sourceId, Json geoJson) override
    {
        const QString script = ScriptText::guardedCall(QStringLiteral("setSourceData"),
                                                       {ScriptText::string(sourceId), ScriptText::json(geoJson)});
        record(sourceId, script);
        co_return;
    }
    // Takes GeoJSON that is already text, so only its conversion for the script is paid for. When
    // jsonText() gives nothing, no script is built and the write is not counted; pointsDrawn then
    // keeps its earlier value.
    QCoro::Task<> setSourceDataText(QString sourceId, std::string text) override
    {
        const std::optional<QString> data = ScriptText::jsonText(text);
        if (data) {
            const QString script = ScriptText::guardedCall(QStringLiteral("setSourceData"),
                                                           {ScriptText::string(sourceId), *data});
            record(sourceId, script);
        }
        co_return;
    }
    QCoro::Task<> flyTo(GeoPoint, std::optional<double>, int) override { co_return; }
    QCoro::Task<> fitBounds(GeoBox, int) override { co_return; }
    QCoro::Task<std::optional<double>> getZoom() override { co_return 8.0; }
    QCoro::Task<std::optional<QString>> queryRouteAt(GeoPoint) override { co_return std::nullopt; }
    QCoro::Task<> hoverAtScreen(double, double) override { co_return; }

    // pointsDrawn is left alone: it tells what the last write held and is not a sum, so a wait on
    // it still sees the map as it stands.
    void resetCounts()
    {
        pointWrites = 0;
        scriptBytes = 0;
    }

    int pointWrites = 0;
    qint64 scriptBytes = 0;
    // Features in the last write of the points.
    int pointsDrawn = 0;

private:
    // Text of all sources is added up, while the two point counts follow the annotation source
    // only. Features are found by their opening text, so the count relies on compact JSON with the
    // type as the first key; with spaces or another order it would be 0, and the waits for drawn
    // points would run into their timeouts.
    void record(const QString& sourceId, const QString& script)
    {
        // The size of a QString is in UTF-16 units, which is one for each character of plain ASCII
        // text.
        scriptBytes += script.size();
        if (sourceId != QStringLiteral("annotation-source"))
            return;
        ++pointWrites;
        // Counted in the text (the page would parse it; the bench does not add that work here).
        pointsDrawn = int(script.count(QLatin1String(R"({"type":"Feature")")));
    }
};

// Gives each listed source the same loopback base, so the layer table has a URL for all of them
// and none names an outside host.
UpstreamTileUrls upstreams()
{
    UpstreamTileUrls u;
    for (QString* base :
         {&u.sstTileBaseUrl, &u.chlTileBaseUrl, &u.aggregationTileBaseUrl, &u.terrainDemBaseUrl, &u.goesEastSstBaseUrl,
          &u.goesWestSstBaseUrl, &u.imageryTileBaseUrl, &u.contourApiBaseUrl, &u.currentsTileBaseUrl,
          &u.diveVisibilityTileBaseUrl, &u.seaSurfaceHeightTileBaseUrl, &u.mixedLayerDepthTileBaseUrl,
          &u.salinityTileBaseUrl, &u.salinityRtofsTileBaseUrl, &u.dissolvedOxygenTileBaseUrl})
        *base = QStringLiteral("http://127.0.0.1:9/tiles");
    return u;
}

// This and the next three stand in for lookups and callbacks that the map needs. They finish at
// once with an empty answer, so that no network wait gets into the figures.
QCoro::Task<std::optional<QDateTime>> noNewestDate()
{
    co_return std::nullopt;
}
QCoro::Task<ReadoutOutcome<DataPointResult>> noValue()
{
    co_return ReadoutOutcome<DataPointResult>(std::nullopt);
}
QCoro::Task<ReadoutOutcome<double>> noDepth()
{
    co_return ReadoutOutcome<double>(std::nullopt);
}
QCoro::Task<> nothing()
{
    co_return;
}

// ---- one installation -------------------------------------------------------------------------

// What the application builds for marks, sharing and the map, over its own SQLite store.
struct Installation {
    // The members are built in the order of their declaration below, whatever the order here. Once
    // they exist, the body starts sign-in, binds sharing and makes the map ready, so a scenario
    // receives an installation that has already started.
    Installation(const QString& backendUrl, FakeIdentityProvider& provider)
        : store(folder.filePath(QStringLiteral("preferences.db")), QString(), clock)
        , auth(AuthSettings{.endpoint = provider.endpoint(),
                            .region = QStringLiteral("xx-test-1"),
                            .clientId = FakeIdentityProvider::kClientId},
               secrets, store, clock, timers)
        , deviceIds(store)
        , client(backendUrl, auth, clock, timers)
        , memberships(backendUrl, auth, deviceIds, store, clock, timers)
        , settings(store)
        , points(store)
        , routes(
              points, [](int n) { return QStringLiteral("Point #%1").arg(n); }, settings, store, clock)
        , share(client, auth, deviceIds, memberships, store, clock)
        , disclaimer(store)
        , reticle(ReticleViewModel::Lookups{[](QString, QString, std::optional<QString>, GeoPoint, double) {
                                                return noValue();
                                            },
                                            [](QString, GeoPoint, double) { return noDepth(); }},
                  clock)
        , map(MapViewModel::Services{.layers = layers,
                                     .preferences = store,
                                     .clock = clock,
                                     .timers = timers,
                                     .proxyPort = port,
                                     .inFlightTileCount = inFlight,
                                     .reticle = reticle,
                                     .annotations = points,
                                     .routes = routes,
                                     .settings = settings,
                                     .disclaimer = disclaimer,
                                     .availabilityProbe = [](DatePickerConfig, QString,
                                                             std::optional<QString>) { return noNewestDate(); }},
              MapViewModel::Callbacks{.settingsChanged = {},
                                      .mapReady = [] { return nothing(); },
                                      .defaultInitialViewAction = [] { return nothing(); },
                                      .featureSelected = {},
                                      .featureSelectionCleared = {},
                                      .defaultPointTitle = {}})
    {
        store.setBool(DisclaimerViewModel::kAlreadyLaunchedKey, true);
        runTask(auth.init());
        // Bound before a scenario makes its first point, so sharing is connected to the view
        // models for all later changes.
        bindTeamSharing(share, points, routes);
        map.bindSurface(&surface);
        runTask(map.onDesktopMapReady());
        // Never true, so this handles events for 50 ms and lets work queued by the start-up run
        // before a scenario measures.
        runUntil([] { return false; }, 50);
    }
    // The members go only after this body. Hooks and a sync still under way use them, so these get
    // up to 10 seconds to end, and the map lets go of the surface while both still exist.
    ~Installation()
    {
        runUntil([this] { return share.hooksInFlight() == 0 && !share.isSyncing(); }, 10'000);
        map.unbindSurface(&surface);
    }

    // True only when the code was sent for, accepted, and the memberships were refreshed within
    // the time. The refresh comes last because it is made for the account that has just signed in.
    bool signIn(const QString& email)
    {
        const auto started = runTask(auth.startSignIn(email));
        if (!started || !started->ok())
            return false;
        const auto verified = runTask(auth.submitCode(QStringLiteral("123456")));
        return verified && verified->ok() && runTask(memberships.refresh());
    }
    // The refresh after signing out brings the memberships in line with the account being gone.
    // The team's points are not waited for here; pullTeam() runs a sync for that and times it.
    void signOut()
    {
        runTask(auth.signOut());
        runTask(memberships.refresh());
    }
    // Both parts are needed: a hook started by a change of a point can still be running when no
    // sync is.
    bool idle() const { return share.hooksInFlight() == 0 && !share.isSyncing(); }

    // The order of these members matters. The folder comes before the store that keeps its file in
    // it, and each service comes after those it is given by reference. Destruction runs the other
    // way, so users go before what they use, and the store before its folder is removed.
    QTemporaryDir folder;
    const SystemClock& clock = SystemClock::instance();
    QtTimerSource& timers = QtTimerSource::instance();
    SqlitePreferenceStore store;
    MemorySecureStore secrets;
    AuthService auth;
    DeviceIdService deviceIds;
    TeamApiClient client;
    TeamMembershipService memberships;
    SettingsViewModel settings;
    AnnotationViewModel points;
    RouteViewModel routes;
    TeamShareService share;
    RasterLayerTable layers{upstreams()};
    ObservableValue<std::optional<int>> port{8123};
    ObservableValue<int> inFlight{0};
    DisclaimerViewModel disclaimer;
    ReticleViewModel reticle;
    MapViewModel map;
    // Declared after the map and therefore destroyed before it, which is why the destructor has to
    // unbind it first.
    ScriptSurface surface;
};

// The membership given to the user who signs in; its organisation is the one under which the
// scenarios put and count records on the backend.
Membership member()
{
    return Membership{.orgId = kOrg, .plan = QStringLiteral("team"), .role = QStringLiteral("member"), .active = true};
}

// A shared point as the backend would hold it, owned by another user than the one who signs in.
// Points lie on a grid 100 wide: number 1234 is column 34 of row 12, at longitude -69.66 and
// latitude 30.12. The 10,000 points fill 100 rows, so no two share a place.
Json mateRecord(int i, qint64 micros)
{
    return Json{{"id", QStringLiteral("mate-%1").arg(i).toStdString()},
                {"owner_user_id", FakeIdentityProvider::userIdFor(kMateEmail).toStdString()},
                {"title", QStringLiteral("Mark %1").arg(i).toStdString()},
                {"lng", -70.0 + (i % 100) * 0.01},
                {"lat", 30.0 + (i / 100) * 0.01},
                {"updated_at", UtcTime::fromMicros(micros).toIsoString().toStdString()}};
}

// Own points made the way an import makes them (one transaction), before anyone signs in.
void makeOwnPoints(Installation& app, int count)
{
    // The same 100-wide grid as the mate's points, but elsewhere: number 1234 lies at latitude
    // 40.12 and longitude -59.66.
    std::vector<std::pair<GeoPoint, QString>> positions;
    for (int i = 0; i < count; ++i)
        positions.emplace_back(GeoPoint{.lat = 40.0 + (i / 100) * 0.01, .lon = -60.0 + (i % 100) * 0.01},
                               QStringLiteral("Own %1").arg(i));
    // Opened before storeImport() so that the writes of all points belong to it. The view model
    // adopts the points only after the commit, so it does not show points that the store did not
    // keep.
    PreferenceStore::Transaction transaction(app.store);
    Outcome<AnnotationViewModel::Import> made = app.points.storeImport(positions);
    if (made && transaction.commit())
        app.points.adoptImport(*made);
    // Adopting the points can start sharing hooks; they are waited for so that they do not run
    // into the sign-in that follows.
    runUntil([&app] { return app.idle(); }, 60'000);
}

// ---- reporting ----------------------------------------------------------------------------------

int missed = 0;

// A figure equal to its limit is met: a stall of exactly 100 ms passes with a limit of 100. A miss
// is only counted, so the remaining goals and scenarios still run.
void goal(const char* what, double measured, double limit, const char* unit, const char* note = "")
{
    const bool met = measured <= limit;
    missed += met ? 0 : 1;
    std::printf("  %-58s %10.1f %-3s goal <= %-8.0f %s%s\n", what, measured, unit, limit, met ? "met" : "MISSED", note);
}

void fact(const char* what, double measured, const char* unit)
{
    std::printf("  %-58s %10.1f %s\n", what, measured, unit);
}

// The first number in the file is the average over the last minute. Answers 0 when the file cannot
// be read.
double loadAverage()
{
    QFile load(QStringLiteral("/proc/loadavg"));
    return load.open(QIODevice::ReadOnly) ? load.readAll().split(' ').value(0).toDouble() : 0;
}

// The most GUI-thread CPU time one event took since the last call (see TracingApplication).
double takeLongestEventCpuMs();

// ---- scenarios ----------------------------------------------------------------------------------

struct Peers {
    // Each scenario declares its peers before its installation, so the backend and the identity
    // provider outlive the services that talk to them.
    FakeTeamBackend backend;
    FakeIdentityProvider provider;
};

// Measures two things in turn on one installation: a first sync up to the last point drawn, then a
// sync after signing out up to an empty map.
void pullTeam(StallProbe& stall)
{
    std::printf("pulling a team of %d shared points\n", kTeamPoints);
    Peers peers;
    // Has to be set before the sign-in, which fetches the memberships as its last step.
    peers.backend.setMemberships(FakeIdentityProvider::userIdFor(kEmail), {member()});
    const qint64 now = SystemClock::instance().nowMicros();
    for (int i = 0; i < kTeamPoints; ++i)
        peers.backend.putAnnotationRecord(kOrg, mateRecord(i, now));
    Installation app(peers.backend.baseUrl(), peers.provider);
    if (!app.signIn(kEmail)) {
        std::printf("  sign-in failed\n");
        // Nothing can be measured without an account, so this counts as one missed goal and makes
        // the exit status 1.
        ++missed;
        return;
    }
    // Lets work left over from the sign-in run before the memory and the times are taken.
    runUntil([] { return false; }, 100);
    resetPeak();
    const double before = residentMb();
    app.surface.resetCounts();
    QElapsedTimer took;
    took.start();
    stall.start();
    // Called for its side effect: it drops the longest event of the set-up, so the value read
    // later belongs to the pull.
    takeLongestEventCpuMs();
    runTask(app.share.sync());
    // The sync may end before the map has drawn the last points, so the time runs on until a write
    // holds them all. A timeout is not reported on its own; it shows as more than 60 s against the
    // goal of 10 s.
    runUntil([&app] { return app.surface.pointsDrawn >= kTeamPoints; }, 60'000);
    const double seconds = double(took.elapsed()) / 1000;
    // Read right after the wait and before the printing below, which blocks this thread and would
    // count as part of the gap.
    const double stalled = stall.longestMs();
    stall.stop();
    goal("done (stored, merged and drawn)", seconds, 10, "s");
    goal("longest GUI-thread stall", stalled, 100, "ms");
    fact("  of it, CPU time of the longest event", takeLongestEventCpuMs(), "ms");
    goal("main process growth (resident after - before)", residentMb() - before, 300, "MB");
    fact("main process peak growth", peakMb() - before, "MB");
    fact("map writes of the points", app.surface.pointWrites, "");
    fact("map script text sent", double(app.surface.scriptBytes) / 1e6, "MB");

    // Signing out clears the team's points.
    app.signOut();
    // The sign-out itself is over by now, so only the sync that clears the points and the redraw
    // are timed.
    took.restart();
    stall.start();
    takeLongestEventCpuMs();
    runTask(app.share.sync());
    runUntil([&app] { return app.surface.pointsDrawn == 0; }, 60'000);
    fact("after sign-out: team points cleared in", double(took.elapsed()), "ms");
    goal("after sign-out: longest stall while clearing", stall.longestMs(), 100, "ms");
    fact("  of it, CPU time of the longest event", takeLongestEventCpuMs(), "ms");
    stall.stop();
}

// Measures how soon a pull stops. The sign-out comes while pages are still arriving, and both it
// and the pull run on the event loop while this function waits.
void signOutDuringPull(StallProbe& stall)
{
    std::printf("signing out while a team of %d points is pulled\n", kTeamPoints);
    Peers peers;
    peers.backend.setMemberships(FakeIdentityProvider::userIdFor(kEmail), {member()});
    const qint64 now = SystemClock::instance().nowMicros();
    for (int i = 0; i < kTeamPoints; ++i)
        peers.backend.putAnnotationRecord(kOrg, mateRecord(i, now));
    Installation app(peers.backend.baseUrl(), peers.provider);
    if (!app.signIn(kEmail)) {
        ++missed;
        return;
    }
    // Detached, since runTask() would return only when the pull is over and there would be nothing
    // left to interrupt.
    detach(app.share.sync(), QStringLiteral("bench pull"));
    // A quarter of the team, 2,500 points, is enough to be in the middle of the pull. The view
    // model is asked because pulled points show up there as they are merged.
    runUntil([&app] { return app.points.annotations().size() >= kTeamPoints / 4; }, 60'000);
    fact("points pulled when signing out", double(app.points.annotations().size()), "");
    // Started only now, so stalls of the pull before the sign-out do not count against the goal
    // below.
    stall.start();
    QElapsedTimer took;
    took.start();
    detach(app.auth.signOut(), QStringLiteral("bench sign-out"));
    // Two conditions in turn: first the account is gone, then the sync has noticed and ended. The
    // time covers both, and the wait for the sync is far longer than its goal, so a slow stop
    // still gives a figure.
    runUntil([&app] { return !app.auth.isSignedIn(); }, 10'000);
    runUntil([&app] { return !app.share.isSyncing(); }, 60'000);
    const double stopped = double(took.elapsed());
    goal("window answers (longest stall after sign-out)", stall.longestMs(), 100, "ms");
    goal("work stopped", stopped, 1000, "ms");
    // Set against the number printed at the sign-out, this shows how much was still taken in or
    // removed while stopping.
    fact("points pulled in all", double(app.points.annotations().size()), "");
    stall.stop();
}

// Measures the whole first upload, or with signOutMidway how soon it stops. Both begin alike, and
// the whole upload returns early below.
void uploadOwn(StallProbe& stall, bool signOutMidway)
{
    std::printf(signOutMidway ? "signing out during the first upload of %d own points\n"
                              : "first upload of %d own points\n",
                kOwnPoints);
    Peers peers;
    peers.backend.setMemberships(FakeIdentityProvider::userIdFor(kEmail), {member()});
    Installation app(peers.backend.baseUrl(), peers.provider);
    // Made before the sign-in, so none of the points has been sent and the first sync finds all
    // 10,000 waiting.
    makeOwnPoints(app, kOwnPoints);
    if (!app.signIn(kEmail)) {
        ++missed;
        return;
    }
    resetPeak();
    const double before = residentMb();
    QElapsedTimer took;
    took.start();
    stall.start();
    takeLongestEventCpuMs();
    if (!signOutMidway) {
        // Ten minutes in place of the default two, so an upload far over its goal of 60 s still
        // ends with a measured time.
        runTask(app.share.sync(), 600'000);
        const double seconds = double(took.elapsed()) / 1000;
        // Counted on the backend and printed as a fact, which shows whether all 10,000 points
        // arrived; the goal on the time alone would not tell.
        const qsizetype sent = peers.backend.annotations(kOrg).size();
        goal("done", seconds, 60, "s");
        goal("longest GUI-thread stall", stall.longestMs(), 100, "ms");
        fact("  of it, CPU time of the longest event", takeLongestEventCpuMs(), "ms");
        fact("points on the team backend", double(sent), "");
        fact("main process growth", residentMb() - before, "MB");
        stall.stop();
        return;
    }
    detach(app.share.sync(), QStringLiteral("bench upload"));
    // A tenth of the points, 1,000, have reached the backend when the sign-out starts, so most of
    // the upload is still ahead.
    runUntil([&peers] { return peers.backend.annotations(kOrg).size() >= kOwnPoints / 10; }, 120'000);
    fact("points sent when signing out", double(peers.backend.annotations(kOrg).size()), "");
    // A second start() drops the stalls of the upload so far. The stopwatch is restarted as well,
    // so both figures begin at the sign-out.
    stall.start();
    took.restart();
    detach(app.auth.signOut(), QStringLiteral("bench sign-out"));
    runUntil([&app] { return !app.auth.isSignedIn(); }, 10'000);
    runUntil([&app] { return !app.share.isSyncing(); }, 600'000);
    const double stopped = double(took.elapsed());
    goal("window answers (longest stall after sign-out)", stall.longestMs(), 100, "ms");
    goal("work stopped", stopped, 1000, "ms");
    // Taken when the sync reports its end, then compared with the count after another 300 ms of
    // events. A difference of 0 means that no request reached the backend afterwards.
    const qsizetype sentAtStop = peers.backend.annotations(kOrg).size();
    runUntil([] { return false; }, 300);
    fact("points sent after the work stopped", double(peers.backend.annotations(kOrg).size() - sentAtStop), "");
    stall.stop();
}

// Times the import as the user would see it, from the path to the drawn points, then repeats its
// parts on a second installation to show where the time goes. No one signs in; the peers only give
// the installation its endpoints.
void importGpx(StallProbe& stall)
{
    std::printf("importing a GPX file of %d waypoints\n", kGpxWaypoints);
    Peers peers;
    Installation app(peers.backend.baseUrl(), peers.provider);
    // The waypoints lie on a grid 200 wide: number 12,345 is column 145 of row 61, at latitude
    // 20.61 and longitude -78.55. All 20,000 have places of their own.
    QByteArray text = "<?xml version=\"1.0\"?><gpx version=\"1.1\" creator=\"bench\">";
    for (int i = 0; i < kGpxWaypoints; ++i)
        text += QStringLiteral(R"(<wpt lat="%1" lon="%2"><name>Spot %3</name></wpt>)")
                    .arg(20.0 + (i / 200) * 0.01)
                    .arg(-80.0 + (i % 200) * 0.01)
                    .arg(i)
                    .toUtf8();
    text += "</gpx>";
    QFile file(app.folder.filePath(QStringLiteral("spots.gpx")));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
        ++missed;
        return;
    }
    // Closing writes out what is still buffered; the importer opens the file again by its name and
    // would otherwise miss the end.
    file.close();
    // The import gets the same store, view models and map as the installation. The window
    // callbacks stay empty, as there is no window.
    GpxPathImport import(GpxPathImport::Screen{.store = app.store,
                                               .annotations = app.points,
                                               .routes = app.routes,
                                               .map = app.map,
                                               .isShown = {},
                                               .showMapTab = {},
                                               .showTooManyPoints = {}});
    resetPeak();
    const double before = residentMb();
    app.surface.resetCounts();
    QElapsedTimer took;
    took.start();
    stall.start();
    takeLongestEventCpuMs();
    runTask(import.importPath(file.fileName()));
    // The redraw may follow after the import task has ended, so the time covers the map write too.
    runUntil([&app] { return app.surface.pointsDrawn >= kGpxWaypoints; }, 60'000);
    const double seconds = double(took.elapsed()) / 1000;
    goal("stored and drawn", seconds, 5, "s");
    goal("longest GUI-thread stall", stall.longestMs(), 100, "ms");
    fact("  of it, CPU time of the longest event", takeLongestEventCpuMs(), "ms");
    fact("points stored", double(app.points.annotations().size()), "");
    fact("main process peak growth", peakMb() - before, "MB");
    stall.stop();

    // The parts of the stall: the one transaction that stores the file, and one map write of it.
    Installation again(peers.backend.baseUrl(), peers.provider);
    // Read before the stopwatch is restarted, so parsing is not part of the two figures below. If
    // the file cannot be read, they are left out.
    const Outcome<GpxData> data = GpxImporter::readFile(file.fileName());
    if (data) {
        took.restart();
        // Runs straight through on this thread without the event loop. The second installation has
        // an empty store and map, so this is again a first import.
        const Outcome<> applied = GpxImportApplier::apply(again.store, again.points, *data, again.map, again.routes);
        fact("of which storing in one transaction", double(took.elapsed()), applied ? "ms" : "ms (failed)");
        // The redraw left waiting by apply() runs once events are handled, so restarting here
        // separates it from the storing.
        took.restart();
        runUntil([&again] { return again.surface.pointsDrawn >= kGpxWaypoints; }, 60'000);
        fact("of which one map write (script text)", double(took.elapsed()), "ms");
    }
}

// CPU time used by the calling thread alone. It stands still while the thread waits for a core or
// sleeps, so a difference of two readings is pure work.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Times each event the GUI thread handles, in the thread's own CPU time as well: on a loaded
// machine a stall is the work of one event plus the time the thread waited for a core, and the
// CPU time tells them apart. With KELVARA_BENCH_TRACE=1 every event of 50 ms or more is printed.
class TracingApplication final : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        // An event sent while another is handled is part of that one's work. Measuring only the
        // outermost keeps its time whole and does not count the inner one twice.
        if (_depth > 0)
            return QApplication::notify(receiver, event);
        ++_depth;
        QElapsedTimer took;
        took.start();
        const double cpuBefore = threadCpuMs();
        // Type and class name are taken before the delivery, because handling the event may delete
        // the receiver. The name itself belongs to the class and stays valid.
        const int type = int(event->type());
        const char* kind = receiver->metaObject()->className();
        const bool handled = QApplication::notify(receiver, event);
        const double cpu = threadCpuMs() - cpuBefore;
        const qint64 ms = took.elapsed();
        --_depth;
        _longestCpuMs = std::max(_longestCpuMs, cpu);
        // The limit is on elapsed time, so an event that mostly waited for a core is printed too;
        // its small CPU figure then shows why.
        if (_tracing && ms >= 50)
            std::printf("    (trace) %lld ms (%.0f ms CPU) in %s event %d\n", static_cast<long long>(ms), cpu, kind,
                        type);
        return handled;
    }
    void setTracing(bool on) { _tracing = on; }
    // The most CPU time one event took since the last call.
    double takeLongestCpuMs() { return std::exchange(_longestCpuMs, 0.0); }

private:
    bool _tracing = false;
    int _depth = 0;
    double _longestCpuMs = 0;
};

double takeLongestEventCpuMs()
{
    // The cast holds because main() creates a TracingApplication as the one application object.
    // The function is declared ahead of the scenarios, which come before the class.
    return static_cast<TracingApplication*>(QCoreApplication::instance())->takeLongestCpuMs();
}

} // namespace

int main(int argc, char** argv)
{
    // Has to be set before the application object is built, as that is when Qt picks its platform.
    // A platform already chosen in the environment is kept; otherwise no display is needed.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    TracingApplication app(argc, argv);
    app.setTracing(qEnvironmentVariableIntValue("KELVARA_BENCH_TRACE") == 1);
    // The services' own log lines are not the figures.
    QLoggingCategory::setFilterRules(QStringLiteral("kelvara.*=false\nqt.*=false"));
    std::printf("bench scale: Release build, load average %.1f on %d cores at the start (other work on the "
                "machine lengthens the times and stalls)\n",
                loadAverage(), QThread::idealThreadCount());
    // Names given on the command line pick scenarios (pull, pull-sign-out, upload, upload-sign-out,
    // gpx); none: all of them.
    const QStringList picked = QCoreApplication::arguments().mid(1);
    // Without arguments each scenario is wanted. A name that matches none of them selects nothing.
    const auto wanted = [&picked](const char* name) {
        return picked.isEmpty() || picked.contains(QLatin1String(name));
    };
    // Built after the application, whose event loop its timer needs, and shared by the scenarios,
    // which run one after another.
    StallProbe stall;
    if (wanted("pull"))
        pullTeam(stall);
    if (wanted("pull-sign-out"))
        signOutDuringPull(stall);
    if (wanted("upload"))
        uploadOwn(stall, false);
    if (wanted("upload-sign-out"))
        uploadOwn(stall, true);
    if (wanted("gpx"))
        importGpx(stall);
    std::printf("load average at the end %.1f; %d goal(s) missed\n", loadAverage(), missed);
    return missed == 0 ? 0 : 1;
}
