// The navigation screen's logic against the real map view model on the recording surface, with
// fake time and recording stand-ins for positioning, AIS, breadcrumbs, the heads-up display and
// the team services.
#include "core/ui/navigation/view_models/main_navigation_view_model.h"

#include "tests/core/ui/map/view_models/map_view_model_fixture.h"
#include "tests/support/captured_log.h"
#include "tests/support/fake_navigation_services.h"
#include "tests/support/task_results.h"

#include <limits>

using namespace MapModelTesting;
using Json = nlohmann::ordered_json;

namespace {

// The default heading of -1 stands for no heading: the zoom test below expects the page to get
// null for it. The speed is in metres per second, as the breadcrumb spacing of 50 m shows.
OwnPositionFix fixAt(double lat, double lon, double heading = -1, double speed = 0)
{
    return OwnPositionFix{.position = {lat, lon}, .heading = heading, .speed = speed, .accuracy = 5};
}

// Heading comes before course, and both are optional so that a case can tell a missing value from
// a real 0. Leaving out speed or name leaves those fields unset too.
VesselData vessel(int mmsi, double lat, double lon, std::optional<double> heading, std::optional<double> cog,
                  std::optional<double> sog = std::nullopt, std::optional<QString> name = std::nullopt)
{
    VesselData v;
    v.mmsi = mmsi;
    v.latitude = lat;
    v.longitude = lon;
    v.heading = heading;
    v.courseOverGround = cog;
    v.speedOverGround = sog;
    v.name = name;
    return v;
}

// Starts a task without a result; the flag turns true when it has ended.
std::shared_ptr<bool> started(QCoro::Task<> task)
{
    // The flag is shared with the continuation, so it can still be set when the test has moved on
    // or the view model is gone. QCoro tasks start eagerly: whatever runs before the task's first
    // wait has already happened when this function receives it.
    auto done = std::make_shared<bool>(false);
    task.then([done] { *done = true; });
    return done;
}

// Every collaborator of the navigation view model here is a fake whose fields a test sets and
// whose recorded calls it reads. Members are destroyed in reverse order, so nav, declared last,
// goes before the fakes it was given.
class MainNavigationTest : public MapViewModelFixture {
protected:
    // The navigation view model and a map view model with its callbacks; started.
    void build(bool start = true)
    {
        port.set(kPort);
        disclaimer = std::make_unique<DisclaimerViewModel>(store);
        // The two view models need each other, so the order is fixed: nav is built first because
        // the map view model's constructor takes callbacks from it, then attachMap() hands the map
        // back, and only then may start() run.
        nav = std::make_unique<MainNavigationViewModel>(MainNavigationViewModel::Services{
            .annotations = annotations,
            .routes = routes,
            .settings = settings,
            .location = location,
            .breadcrumbs = breadcrumbs,
            .hud = hud,
            .ais = ais,
            .clock = clock,
            .timers = timers,
            .teamSync = [this] { return withTeam ? &teamSync : nullptr; },
            .teamEvents = [this] { return withTeam ? &teamEvents : nullptr; },
        });
        // A plain numbering function stands in for translated point names.
        model = std::make_unique<MapViewModel>(mapServices(), nav->mapCallbacks([](int n) {
            return QStringLiteral("Point #%1").arg(n);
        }));
        nav->attachMap(*model);
        if (start)
            nav->start();
    }

    // Brings the page up as the desktop shell would: the surface is bound first, since the ready
    // handler pushes to it, and the posted events are drained so that the first pushes are
    // recorded before the test looks. Tests call it again to imitate a remounted page.
    void pageReady()
    {
        model->bindSurface(&surface);
        auto task = model->onDesktopMapReady();
        // Dropping the handle does not cancel a QCoro coroutine. It goes on by itself, and the
        // test moves its timed steps with advance().
        Q_UNUSED(task);
        drainPostedEvents();
    }

    FakeOwnLocation location;
    FakeBreadcrumbs breadcrumbs;
    FakeHud hud;
    FakeAis ais;
    FakeTeamSync teamSync;
    FakeTeamEvents teamEvents;
    // The two team getters read this at each call, not once at build; false makes them return
    // null.
    bool withTeam = true;
    std::unique_ptr<MainNavigationViewModel> nav;
};

// A return always refreshes the team events, but syncs only when sharing is possible and at least
// 30 s have passed since the last remembered attempt. An attempt is remembered even when sharing
// was impossible, so a later return can be too soon although nothing was synced.
TEST_F(MainNavigationTest, AReturnToTheForegroundSyncsAtMostEvery30Seconds)
{
    build();
    ASSERT_TRUE(waitUntil([&] { return teamSync.syncs == 1; })); // the start's sync
    EXPECT_EQ(teamSync.binds, 1);

    struct Step {
        const char* name;
        // Added to the clock before the state change, so the times add up: the steps happen at 0,
        // 29, 30, 31, 61, 71 and 91 s. The last one syncs at 91 - 61 = 30 s, which shows that the
        // limit itself is enough.
        qint64 afterMicros;
        bool canShare;
        Qt::ApplicationState state;
        int syncs; // total afterwards
        int refreshes;
    };
    const Step steps[] = {
        // The start's sync does not count: the first return syncs at once.
        {"first return, right after the start", 0, true, Qt::ApplicationActive, 2, 1},
        {"29 s later: refresh only", 29'000'000, true, Qt::ApplicationActive, 2, 2},
        {"other states are ignored", 1'000'000, true, Qt::ApplicationInactive, 2, 2},
        {"exactly 30 s after the remembered one", 1'000'000, true, Qt::ApplicationActive, 3, 3},
        {"30 s on, sharing impossible: no sync but remembered", 30'000'000, false, Qt::ApplicationActive, 3, 4},
        {"10 s later, sharing possible again: still too soon", 10'000'000, true, Qt::ApplicationActive, 3, 5},
        {"20 s more: 30 s since the remembered attempt", 20'000'000, true, Qt::ApplicationActive, 4, 6},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        clock.advanceMicros(step.afterMicros);
        teamSync.share = step.canShare;
        nav->didChangeAppLifecycleState(step.state);
        // The sync runs asynchronously, hence the wait. Where a step expects no new sync the
        // condition can hold at once; a late one would still break the exact totals of a following
        // step.
        ASSERT_TRUE(waitUntil([&] { return teamSync.syncs == step.syncs && teamEvents.refreshes == step.refreshes; }));
        EXPECT_EQ(teamSync.syncs, step.syncs);
        EXPECT_EQ(teamEvents.refreshes, step.refreshes);
    }
}

// The layer name must match exactly, case included, and the whole id must parse as a number: "12x"
// is refused rather than read as 12. The annotations case uses a valid number to show that the id
// alone is not enough.
TEST_F(MainNavigationTest, OnlyATapOnAVesselWithANumericIdSelectsIt)
{
    build();
    struct Case {
        QString layer;
        QString id;
        QStringList events;
    };
    const Case cases[] = {
        {"ais-layer", "123", {"select 123"}}, {"ais-layer", "12x", {}}, {"ais-layer", "", {}},
        {"annotations-layer", "123", {}},     {"AIS-LAYER", "123", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.layer + ":" + c.id).toStdString());
        ais.events.clear();
        nav->onFeatureTapped(c.layer, c.id);
        EXPECT_EQ(ais.events, c.events);
    }
    // The map clears the vessel at the start of each tap resolution.
    ais.events.clear();
    nav->onSelectionCleared();
    EXPECT_EQ(ais.events, QStringList{"clear"});
}

// Latitude and longitude both 0 mean that no position is known; a single 0 is a real place, as the
// vessel at latitude 0, longitude 30 shows. Each drawn vessel must appear twice, as a feature for
// the page and as a target for hit testing, in the same order.
TEST_F(MainNavigationTest, VesselsBecomeMapFeaturesAndTargetsOnlyWithAPosition)
{
    struct Case {
        const char* name;
        VesselData vessel;
        std::optional<Json> expected; // the pushed properties; none: not drawn
    };
    const Case cases[] = {
        {"heading wins", vessel(1, 10, 20, 45.0, 270.0, 12.5, QString("ALBA")),
         Json{{"mmsi", 1}, {"name", "ALBA"}, {"heading", 45.0}, {"sog", 12.5}, {"selected", false}}},
        {"course when no heading", vessel(2, 10, 21, std::nullopt, 270.0),
         Json{{"mmsi", 2}, {"name", ""}, {"heading", 270.0}, {"sog", 0.0}, {"selected", true}}},
        {"neither: 0", vessel(3, -5, 22, std::nullopt, std::nullopt),
         Json{{"mmsi", 3}, {"name", ""}, {"heading", 0.0}, {"sog", 0.0}, {"selected", false}}},
        {"no position (0, 0)", vessel(4, 0, 0, 10.0, 10.0), std::nullopt},
        {"on the equator is a position", vessel(5, 0, 30, 10.0, 10.0),
         Json{{"mmsi", 5}, {"name", ""}, {"heading", 10.0}, {"sog", 0.0}, {"selected", false}}},
    };
    build();
    pageReady();
    QList<VesselData> all;
    for (const Case& c : cases)
        all << c.vessel;
    // Set before publishing, because the selected flag is written into each feature's properties
    // when the vessels are pushed.
    ais.selected = 2;
    surface.clearCalls();
    ais.publish(all);
    ASSERT_TRUE(waitUntil([&] { return !surface.sourceData("ais-source").is_null(); }));
    const Json features = surface.sourceData("ais-source")["features"];

    QList<MapFeatureTarget> expectedTargets;
    std::size_t drawn = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<AisMapVessel> map = MainNavigationViewModel::vesselMapFor(c.vessel);
        ASSERT_EQ(map.has_value(), c.expected.has_value());
        if (!c.expected)
            continue;
        ASSERT_LT(drawn, features.size());
        // Counts only the vessels that are drawn, so it falls behind the case index after a
        // skipped one: vessel 5 is the fifth case but feature 3, since vessel 4 has no position.
        const Json& feature = features[drawn++];
        for (const auto& [key, value] : c.expected->items())
            EXPECT_EQ(feature["properties"][key], value) << key;
        // GeoJSON puts longitude first, the reverse of GeoPoint.
        EXPECT_EQ(feature["geometry"]["coordinates"], Json::array({c.vessel.longitude, c.vessel.latitude}));
        expectedTargets << MapFeatureTarget{QString::number(c.vessel.mmsi),
                                            "ais-layer",
                                            {.lat = c.vessel.latitude, .lon = c.vessel.longitude}};
    }
    // Catches extra features that no case asked for, such as the vessel at 0, 0.
    EXPECT_EQ(drawn, features.size());
    EXPECT_EQ(model->featureTargets(), expectedTargets);
}

TEST_F(MainNavigationTest, PushesBeforeTheMapIsReadyAreDroppedAndMadeUpAtReady)
{
    build();
    // A target no vessel produces. If it survives the publish, the dropped push touched neither
    // the page nor the targets, which must stay in step with what is drawn.
    const QList<MapFeatureTarget> before{{"9", "ais-layer", {.lat = 1, .lon = 2}}};
    model->setFeatureTargets(before);
    breadcrumbs.accept = true;
    hud.set(true);
    location.courseEnd = GeoPoint{1, 1};
    ais.publish({vessel(7, 10, 20, 1.0, 1.0)});
    location.send(fixAt(10, 20, 90, 5));
    drainPostedEvents();
    EXPECT_EQ(surface.calls().size(), 0u);
    EXPECT_EQ(model->featureTargets(), before); // left as they were

    pageReady();
    ASSERT_TRUE(waitUntil([&] { return !surface.sourceData("ais-source").is_null(); }));
    // The map-ready callback pushed the track (one point so far) and then the vessels.
    const QStringList names = surface.names();
    EXPECT_EQ(surface.sourceData("ais-source")["features"].size(), 1u);
    EXPECT_FALSE(surface.sourceData("breadcrumb-source").is_null());
    EXPECT_EQ(model->featureTargets().size(), 1);
    // The ready push replaces the list instead of adding to it: the old "9" is gone.
    EXPECT_EQ(model->featureTargets().front().id, "7");
}

// Two lines hang on the display being on. The navigation line joins the selected point and the own
// position and is drawn as soon as the display goes on; the course line waits for the next fix,
// because it is redrawn per fix.
TEST_F(MainNavigationTest, TheHeadsUpDisplayDrivesTheCourseAndNavigationLines)
{
    build();
    pageReady();
    annotations.selectAndShowSheet(annotations.getOrCreateAnnotationAtPoint({10.5, 20.5})); // a selected point
    location.current = fixAt(10, 20);
    location.courseEnd = GeoPoint{10.2, 20.2};

    // Display off: a fix moves the marker, no lines.
    drainPostedEvents();
    surface.clearCalls();
    location.send(fixAt(10, 20, 90, 5));
    drainPostedEvents();
    // (The initial view, deferred for want of a position, also flies there now.)
    ASSERT_GE(surface.count("setUserLocation"), 1);
    EXPECT_EQ(surface.callsNamed("setUserLocation").front().args,
              (Json{{"lon", 20.0}, {"lat", 10.0}, {"heading", 90.0}}));
    // Null means that the source was never written since the calls were cleared, unlike the empty
    // feature list that a clearing writes further down.
    EXPECT_TRUE(surface.sourceData("course-source").is_null());
    EXPECT_TRUE(surface.sourceData("navigation-source").is_null());

    // On: the navigation line at once; each fix draws the course line end → own position.
    hud.set(true);
    ASSERT_TRUE(waitUntil([&] { return !surface.sourceData("navigation-source").is_null(); }));
    EXPECT_FALSE(surface.sourceData("navigation-source")["geometry"].is_null());
    location.send(fixAt(10, 20, 90, 5));
    ASSERT_TRUE(waitUntil([&] { return !surface.sourceData("course-source").is_null(); }));
    // The course end {10.2, 20.2} is latitude first, so it arrives as [20.2, 10.2], followed by
    // the own position.
    EXPECT_EQ(surface.sourceData("course-source")["geometry"]["coordinates"],
              Json::parse("[[20.2, 10.2], [20.0, 10.0]]"));

    // Off: both lines cleared at once and the point deselected.
    hud.set(false);
    // Clearing pushes an empty feature list, since a line already on the page stays until its
    // source is overwritten.
    ASSERT_TRUE(waitUntil([&] { return surface.sourceData("course-source")["features"] == Json::array(); }));
    EXPECT_EQ(surface.sourceData("navigation-source")["features"], Json::array());
    EXPECT_FALSE(annotations.selectedAnnotation().has_value());
}

// Drawing a line waits for the own position, so answers can arrive in another order than the
// selections. An answer that belongs to an overtaken selection has to be thrown away.
TEST_F(MainNavigationTest, ALineForAnOlderSelectionNeverReplacesANewerOne)
{
    build();
    pageReady();
    drainPostedEvents();
    // Assigned directly instead of through set(), so that switching on starts no line of its own
    // and only the two selections do.
    hud.enabled = true;
    location.current = fixAt(0, 0.5);
    // From here on each request for the own position waits until the test releases it.
    location.holdCurrent = true;
    // Two selections, each starting a line; their own positions arrive newest first.
    annotations.selectAndShowSheet(annotations.getOrCreateAnnotationAtPoint({10, 10}));
    annotations.selectAndShowSheet(annotations.getOrCreateAnnotationAtPoint({-10, -10}));
    drainPostedEvents();
    ASSERT_GE(location.heldCurrent.size(), 2u);
    // Cleared after the requests and before the answers, so the count below holds only what the
    // answers cause.
    surface.clearCalls();
    // The newest request is answered first and the stale one last. Code that simply drew every
    // answer would write twice and end with the line from {10, 10}.
    for (auto it = location.heldCurrent.rbegin(); it != location.heldCurrent.rend(); ++it)
        (*it)->release();
    drainPostedEvents();
    // Only the newest selection's line was drawn: from the second point to the own position.
    const auto lines = surface.callsNamed("setSourceData");
    int navigationWrites = 0;
    Json last;
    for (const auto& call : lines) {
        if (call.args["sourceId"] == "navigation-source") {
            ++navigationWrites;
            last = call.args["data"];
        }
    }
    EXPECT_EQ(navigationWrites, 1);
    const Json coordinates = last["geometry"]["coordinates"];
    ASSERT_TRUE(coordinates.is_array() && !coordinates.empty()) << last.dump();
    // Only the two ends are compared, so points in between do not matter. The front is the second
    // selection at -10, -10; the back is the own position, longitude 0.5 and latitude 0.
    EXPECT_NEAR(coordinates.front()[0].get<double>(), -10.0, 1e-9);
    EXPECT_NEAR(coordinates.front()[1].get<double>(), -10.0, 1e-9);
    EXPECT_NEAR(coordinates.back()[0].get<double>(), 0.5, 1e-9);
    EXPECT_NEAR(coordinates.back()[1].get<double>(), 0.0, 1e-9);
}

// The target zoom is the larger of the page's zoom and 8.7: 12 stays 12 and 5 becomes 8.7. Not a
// number needs its own case because each ordered comparison with it is false, so a plain maximum
// could let it through to the page.
TEST_F(MainNavigationTest, TheZoomToTheOwnPositionFliesAtLeastTo8_7)
{
    struct Case {
        const char* name;
        std::optional<double> pageZoom;
        double expected;
    };
    const Case cases[] = {
        {"deeper view kept", 12.0, 12.0},
        {"wider view zoomed in", 5.0, 8.7},
        {"exactly 8.7", 8.7, 8.7},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 8.7},
    };
    build();
    pageReady();
    // The zoom works from the last known fix and does not wait for a new one.
    location.last = fixAt(30, -70, -1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        surface.setZoom(c.pageZoom);
        surface.clearCalls();
        auto zoomed = startTask(nav->zoomToUserLocation());
        // Longer than the 2500 ms flight, so that the task can end.
        advance(3000);
        ASSERT_TRUE(waitUntil([&] { return zoomed->has_value(); }));
        // The first star reaches the shared optional, the second its value: true when a flight was
        // made.
        EXPECT_TRUE(**zoomed);
        EXPECT_EQ(surface.last("flyTo")["zoom"], c.expected);
        EXPECT_EQ(surface.last("flyTo")["durationMs"], 2500);
        EXPECT_TRUE(surface.last("setUserLocation")["heading"].is_null()); // heading -1: none
    }
    // Without any position: nothing, and the initial view is deferred to the next fix.
    location.last.reset();
    surface.clearCalls();
    auto zoomed = startTask(nav->zoomToUserLocation());
    ASSERT_TRUE(waitUntil([&] { return zoomed->has_value(); }));
    EXPECT_FALSE(**zoomed);
    EXPECT_EQ(surface.count("flyTo"), 0);
}

// The map page is torn down and rebuilt behind a veil, so the user sees neither the reload nor the
// jump to the world view. The timeline is 170 ms on the old tab, the new page, a jump at zoom 0,
// 90 ms, the flight, and 60 ms later the veil lifts.
TEST_F(MainNavigationTest, TheSpeciesTransitionRemountsTheMapUnderTheVeil)
{
    build();
    pageReady();
    nav->selectTab(1);
    SignalRecorder<> changes(nav.get(), &MainNavigationViewModel::changed);
    auto done = started(nav->handleSpeciesShowOnMap({FishId::sailfish, GeoPoint{.lat = 12.0, .lon = -80.0}}));
    // These checks come without any advance of time: the data choice, the veil and the remount all
    // happen before the task's first wait.
    EXPECT_EQ(model->selectedDataType(), std::optional<QString>("Productivity"));
    EXPECT_EQ(model->selectedInstrument(), std::optional<QString>("sailfish"));
    EXPECT_TRUE(nav->veil());
    EXPECT_EQ(nav->mapRemountCount(), 1);
    EXPECT_FALSE(model->isMapInitialized());
    // 169 ms and then 1 ms pin the tab change to exactly 170 ms.
    advance(169);
    EXPECT_EQ(nav->selectedTab(), 1);
    advance(1);
    EXPECT_EQ(nav->selectedTab(), 0);
    // The new page comes up: the world at once, 90 ms, then the flight; 60 ms later the veil lifts.
    surface.clearCalls();
    pageReady();
    advance(40);
    ASSERT_TRUE(waitUntil([&] { return surface.count("flyTo") == 1; }));
    EXPECT_EQ(surface.last("flyTo"), (Json{{"lon", -80.0}, {"lat", 12.0}, {"zoom", 0.0}, {"durationMs", 0}}));
    advance(200); // the jump's guard
    advance(90);
    ASSERT_TRUE(waitUntil([&] { return surface.count("flyTo") == 2; }));
    EXPECT_EQ(surface.last("flyTo"), (Json{{"lon", -80.0}, {"lat", 12.0}, {"zoom", 8.7}, {"durationMs", 2200}}));
    EXPECT_TRUE(nav->veil());
    // The flight takes 2200 ms, so the veil lifts while the map is still moving; only the task's
    // end waits longer.
    advance(60);
    ASSERT_TRUE(waitUntil([&] { return !nav->veil(); }));
    advance(3000);
    ASSERT_TRUE(waitUntil([&] { return *done; }));
}

TEST_F(MainNavigationTest, AScreenClosedDuringTheRemountWaitDoesNothingMore)
{
    struct Case {
        const char* name;
        bool destroy; // destroyed rather than disposed
    };
    // Disposed leaves the object alive but finished; destroyed removes it while its coroutine is
    // suspended, so the code after the wait must not touch its members.
    for (const Case& c : {Case{"disposed", false}, Case{"destroyed", true}}) {
        SCOPED_TRACE(c.name);
        build();
        pageReady();
        // A tab other than 0, so that a switch to the map after the wait would show.
        nav->selectTab(2);
        auto done = started(nav->handleSpeciesShowOnMap({FishId::wahoo, std::nullopt}));
        // Inside the 170 ms wait, before the tab change.
        advance(100);
        if (c.destroy)
            nav.reset();
        else
            nav->dispose();
        surface.clearCalls();
        // The map view model still holds the callbacks that nav made, and its ready handler runs
        // them here, in one case after nav is gone.
        pageReady();
        advance(10'000);
        // The task must still end instead of hanging, even though it does nothing more.
        ASSERT_TRUE(waitUntil([&] { return *done; }));
        EXPECT_EQ(surface.count("flyTo"), 0);
        if (nav) {
            EXPECT_EQ(nav->selectedTab(), 2);
            EXPECT_TRUE(nav->veil()); // nothing ran after the wait
        }
        // The map goes first because it holds nav's callbacks, and both go before the next round
        // builds a new pair.
        model.reset();
        nav.reset();
    }
}

TEST_F(MainNavigationTest, BreadcrumbsAndBackgroundModeAtStart)
{
    // Continuous plotting stored on, permission refused: switched off and stored.
    settings.setBackgroundLocationEnabled(true);
    location.backgroundAllowed = false;
    breadcrumbs.track = {{{1, 2}, {3, 4}}};
    build();
    // The answer to the permission request arrives asynchronously, so the switch-off is waited
    // for.
    ASSERT_TRUE(waitUntil([&] { return !settings.backgroundLocationEnabled(); }));
    EXPECT_EQ(location.backgroundRequests, QList<bool>{true});
    EXPECT_EQ(location.startCalls, 1);

    // Breadcrumb spacing by speed: one point per 50 m within 1..600 s.
    const std::pair<double, double> speeds[] = {{5, 10}, {0.01, 600}, {100, 1}, {0, 600}, {-1, 600}};
    for (const auto& [speed, delay] : speeds)
        EXPECT_DOUBLE_EQ(OwnLocationFeed::breadcrumbUpdateDelay(speed), delay) << speed;
    location.send(fixAt(1, 1, 0, 5));
    EXPECT_EQ(breadcrumbs.delays, QList<double>{10});

    nav->dispose();
    EXPECT_EQ(location.disposeCalls, 1);
    EXPECT_EQ(ais.disposeCalls, 1);
    location.send(fixAt(1, 1, 0, 5)); // no longer listened to
    EXPECT_EQ(breadcrumbs.delays.size(), 1);
}

// Requests are limited to 0..3, and it is the limited value that is compared with the current tab:
// 7 while on tab 3 is no change, whereas -2 moves to 0. The return value and the changed signal
// agree, while the drawer is asked to close on each call.
TEST_F(MainNavigationTest, SelectingTabsClampsAndAlwaysClosesTheDrawer)
{
    build();
    SignalRecorder<> changes(nav.get(), &MainNavigationViewModel::changed);
    SignalRecorder<> closes(nav.get(), &MainNavigationViewModel::closeDrawerRequested);
    struct Case {
        int requested;
        int tab;
        bool changed;
    };
    const Case cases[] = {{0, 0, false}, {3, 3, true}, {3, 3, false}, {7, 3, false}, {-2, 0, true}, {1, 1, true}};
    int expectedChanges = 0;
    int expectedCloses = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        EXPECT_EQ(nav->selectTab(c.requested), c.changed);
        EXPECT_EQ(nav->selectedTab(), c.tab);
        expectedChanges += c.changed ? 1 : 0;
        EXPECT_EQ(changes.count(), expectedChanges);
        EXPECT_EQ(closes.count(), ++expectedCloses);
    }
}

} // namespace

// A missing position must not turn into a retry at each idle, which would repeat the attempt and
// its log message endlessly. The view stays pending until a fix arrives and is then used up.
TEST_F(MainNavigationTest, AnInitialViewWithoutAPositionRetriesWhenOneArrivesNotAtEveryIdle)
{
    build();
    pageReady();
    advance(3000);
    ASSERT_EQ(surface.count("flyTo"), 0) << "no position at start: no flight";
    // Capturing starts after the first attempt has ended, so only messages from the idles count.
    CapturedLog log;
    // The map settles again and again for as long as the program runs: nothing is tried.
    for (int i = 0; i < 5; ++i) {
        model->onDesktopCameraChanged({.center = {1, 2}, .zoom = 3});
        model->onDesktopMapIdle();
        advance(1000);
    }
    EXPECT_EQ(surface.count("flyTo"), 0);
    EXPECT_FALSE(log.lines().join(u'\n').contains(QStringLiteral("Unable to zoom to user location")))
        << log.lines().join(u'\n').toStdString();

    // The first own position: the initial view flies there, once.
    location.last = fixAt(30, -70);
    location.send(fixAt(30, -70));
    advance(3000);
    ASSERT_EQ(surface.count("flyTo"), 1);
    EXPECT_EQ(surface.last("flyTo")["lat"], 30.0);
    location.send(fixAt(31, -71));
    model->onDesktopMapIdle();
    advance(3000);
    EXPECT_EQ(surface.count("flyTo"), 1) << "the next fixes only move the marker";
}
