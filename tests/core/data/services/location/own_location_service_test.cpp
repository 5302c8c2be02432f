// The own location service over a scripted platform on fake time: where getCurrentPosition
// takes its answer from, the shared permission request, which fixes reach which stream in each
// mode, the background-mode switch, and the breadcrumb interval and course-line functions.
#include "core/data/services/location/own_location_service.h"

#include "tests/core/data/services/location/support/scripted_platform_location.h"
#include "tests/support/captured_log.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_timer_source.h"
#include "tests/support/task_results.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Answer = ScriptedPlatformLocation::CurrentAnswer;
using P = LocationPermission;

// The timestamp comes from the given fake clock, so a fix is zero seconds old when made and ages
// only as that clock is advanced. Speed and heading keep the defaults of PositionFix.
PositionFix fixAt(double lat, double lon, const FakeClock& clock)
{
    PositionFix fix;
    fix.latitude = lat;
    fix.longitude = lon;
    fix.timestamp = clock.nowUtc();
    return fix;
}

// The messages of the location log category while it lives.
class LocationLog : public CapturedLog {
public:
    QStringList messages() const { return lines(QStringLiteral("kelvara.location")); }
};

// Member order matters: timers holds the address of clock, and service is built from the three
// objects above it. Members are destroyed in reverse order, so the service goes first, while the
// clock, timers and platform it was given still exist.
class OwnLocationServiceTest : public ::testing::Test {
protected:
    FakeClock clock;
    FakeTimerSource timers{&clock};
    ScriptedPlatformLocation platform;
    OwnLocationService service{platform, clock, timers};
};

} // namespace

// Each row builds its own service, puts it into one state and asks once. The distinct latitudes
// 10, 30 and 40 tell which source answered, and the request counts show whether the platform was
// bypassed or tried first.
TEST_F(OwnLocationServiceTest, GetCurrentPositionTakesItsAnswerFromTheRightPlace)
{
    struct Case {
        const char* name;
        // None means that no device fix is delivered at all, so the service starts without a last
        // position.
        std::optional<qint64> lastAgeSeconds; // a device fix this old, or none
        bool attachExternal = false;
        bool instrumentActive = false;
        P permission = P::whileInUse;
        Answer current = Answer::fix;
        // Needed with Answer::never: the platform stays silent, so the request ends only when fake
        // time passes the service's time-out.
        bool advancePastTimeout = false;
        std::optional<double> lastKnownLat;
        bool lastKnownFails = false;
        // Expected: the latitude answered (10 = the old last position, 30 = the platform's
        // current fix, 40 = its last known one), and whether the platform was asked.
        std::optional<double> answerLat;
        int currentRequests = 0;
        int lastKnownRequests = 0;
        // A message that must be among the captured ones. Null means the row makes no claim about
        // the log.
        const char* logged = nullptr;
    };
    // The first two rows pin the age limit: a fix 29 s old is still good enough, one of exactly 30
    // s is not. The later rows use 45 s where an old fix is wanted, so an answer of 10 there comes
    // from a fallback and not from the fix being fresh.
    const Case cases[] = {
        {.name = "29 s old: answered without the platform", .lastAgeSeconds = 29, .answerLat = 10},
        {.name = "30 s old: the platform's current fix", .lastAgeSeconds = 30, .answerLat = 30, .currentRequests = 1},
        {.name = "external source without a fix: none", .lastAgeSeconds = std::nullopt, .attachExternal = true},
        {.name = "external source, old fix: the old fix",
         .lastAgeSeconds = 45,
         .attachExternal = true,
         .answerLat = 10},
        {.name = "instrument position active: the old fix",
         .lastAgeSeconds = 45,
         .instrumentActive = true,
         .answerLat = 10},
        {.name = "permission denied: the old fix",
         .lastAgeSeconds = 45,
         .permission = P::deniedForever,
         .answerLat = 10},
        {.name = "time-out: the last known fix",
         .lastAgeSeconds = 45,
         .current = Answer::never,
         .advancePastTimeout = true,
         .lastKnownLat = 40,
         .answerLat = 40,
         .currentRequests = 1,
         .lastKnownRequests = 1,
         .logged = "getCurrentPosition timed out, trying last known"},
        {.name = "time-out without last known: the old fix",
         .lastAgeSeconds = 45,
         .current = Answer::never,
         .advancePastTimeout = true,
         .answerLat = 10,
         .currentRequests = 1,
         .lastKnownRequests = 1},
        {.name = "time-out without any fix: none",
         .lastAgeSeconds = std::nullopt,
         .current = Answer::never,
         .advancePastTimeout = true,
         .currentRequests = 1,
         .lastKnownRequests = 1},
        {.name = "platform error: the last known fix",
         .lastAgeSeconds = 45,
         .current = Answer::error,
         .lastKnownLat = 40,
         .answerLat = 40,
         .currentRequests = 1,
         .lastKnownRequests = 1,
         .logged = "getCurrentPosition error: no fix"},
        {.name = "last known fails too: the old fix",
         .lastAgeSeconds = 45,
         .current = Answer::error,
         .lastKnownFails = true,
         .answerLat = 10,
         .currentRequests = 1,
         .lastKnownRequests = 1,
         .logged = "getLastKnownPosition error: broken"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clock, timers, platform and service are made anew for each row, so time advanced or a
        // fix stored by one row cannot reach the next. The fixture's own objects stay unused here.
        FakeClock caseClock;
        FakeTimerSource caseTimers{&caseClock};
        ScriptedPlatformLocation scripted;
        OwnLocationService own(scripted, caseClock, caseTimers);
        PositionFixStream external;
        // The old fix goes in the normal way, through running device updates. Then the clock
        // moves: with 45 it advances 45 × 1000 = 45000 ms, and the stored fix is 45 s old when the
        // position is asked for.
        if (c.lastAgeSeconds) {
            ASSERT_TRUE(finishTask(own.startDeviceUpdates()));
            scripted.deliver(fixAt(10, 20, caseClock));
            caseClock.advanceMillis(*c.lastAgeSeconds * 1000);
        }
        if (c.attachExternal)
            own.attachExternalSource(&external);
        // Set only after the old fix is in, because a start made while an instrument position is
        // active stops the platform updates instead of running them.
        own.setInstrumentPositionActive(c.instrumentActive);
        // The refusal also comes after the updates were started. Set earlier, it would keep the
        // old fix from being delivered, and the denied row would have nothing to fall back on. The
        // answer to a request is set alike, so asking does not change the outcome.
        scripted.permission = c.permission;
        scripted.answerToRequest = c.permission;
        scripted.currentAnswer = c.current;
        // Made after the clock was advanced, so the platform's current fix carries the present
        // time, unlike the old one at latitude 10.
        scripted.currentFix = fixAt(30, 31, caseClock);
        if (c.lastKnownLat)
            scripted.lastKnown = fixAt(*c.lastKnownLat, 41, caseClock);
        if (c.lastKnownFails)
            scripted.lastKnownError = QStringLiteral("broken");

        // Starts capturing just before the call under test, so messages from the preparation above
        // are not counted.
        LocationLog log;
        auto answer = startTask(own.getCurrentPosition());
        // The request must have reached the platform before time moves. Advancing earlier could
        // use up the fake time before the time-out is running, and the answer would then never
        // come.
        if (c.advancePastTimeout) {
            ASSERT_TRUE(waitUntil([&] { return scripted.currentRequests == 1; }));
            caseTimers.advance(OwnLocationService::kCurrentPositionTimeout.count());
        }
        ASSERT_TRUE(waitUntil([&] { return answer->has_value(); }));
        // The first star gives the task's result slot, filled once the task has finished. The
        // second gives the answer itself, which may be none.
        const std::optional<PositionFix>& fix = **answer;
        ASSERT_EQ(fix.has_value(), c.answerLat.has_value());
        if (fix) {
            EXPECT_EQ(fix->latitude, *c.answerLat);
        }
        EXPECT_EQ(scripted.currentRequests, c.currentRequests);
        EXPECT_EQ(scripted.lastKnownRequests, c.lastKnownRequests);
        if (fix) {
            EXPECT_EQ(own.lastPosition(), fix) << "the answer is kept as the last position";
        }
        if (c.logged) {
            EXPECT_TRUE(log.messages().contains(QString::fromUtf8(c.logged)))
                << log.messages().join(u'|').toStdString();
        }
    }
}

// A plain query: unlike getCurrentPosition it leaves the last position alone, and a platform
// failure turns into none plus a log message.
TEST_F(OwnLocationServiceTest, LastKnownPositionAsThePlatformHasIt)
{
    // Two levels of optional: the outer one says that the task finished, the inner one that there
    // was no fix. A task that hangs gives an empty outer value and so does not compare equal.
    const std::optional<std::optional<PositionFix>> finishedWithNone{std::optional<PositionFix>()};
    EXPECT_EQ(finishTask(service.getLastKnownPosition()), finishedWithNone);
    platform.lastKnown = fixAt(7, 8, clock);
    EXPECT_EQ(finishTask(service.getLastKnownPosition()),
              std::optional<std::optional<PositionFix>>(platform.lastKnown));
    EXPECT_FALSE(service.lastPosition()) << "nothing stored";
    // The fix at 7, 8 is still set on the platform, so the none expected below is due to the error
    // and not to a missing fix.
    platform.lastKnownError = QStringLiteral("no bus");
    LocationLog log;
    EXPECT_EQ(finishTask(service.getLastKnownPosition()), finishedWithNone);
    EXPECT_EQ(log.messages(), QStringList{"getLastKnownPosition error: no bus"});
}

TEST_F(OwnLocationServiceTest, ConcurrentPermissionChecksShareOnePlatformRequest)
{
    // Holds the first check open, so that the second caller arrives while it is still unanswered.
    platform.holdPermission = true;
    auto first = startTask(service.ensureLocationPermission());
    auto second = startTask(service.ensureLocationPermission());
    ASSERT_TRUE(waitUntil([&] { return platform.permissionChecks == 1; }));
    // The wait above ends at the first check, perhaps before the second caller has run. These 20
    // ms give it time to make a check of its own, which the count below would show.
    processEventsFor(std::chrono::milliseconds(20));
    EXPECT_EQ(platform.permissionChecks, 1);
    EXPECT_FALSE(first->has_value());
    platform.releasePermission();
    ASSERT_TRUE(waitUntil([&] { return first->has_value() && second->has_value(); }));
    EXPECT_TRUE(**first);
    EXPECT_TRUE(**second);
    EXPECT_EQ(platform.serviceChecks, 1);

    // Once answered, the next caller asks again.
    EXPECT_EQ(finishTask(service.ensureLocationPermission()), std::optional<bool>(true));
    EXPECT_EQ(platform.permissionChecks, 2);
}

// Covers the order of the decisions: an active instrument position grants at once, then the
// location service must be on, then the permission state counts, and only a plain denied leads to
// a request.
TEST_F(OwnLocationServiceTest, PermissionAnswers)
{
    struct Case {
        const char* name;
        bool serviceOn = true;
        P state = P::whileInUse;
        // What the platform answers if asked. The row denied for ever leaves it at whileInUse, so
        // a wrongly made request would show both as a grant and in the request count.
        P afterAsking = P::whileInUse;
        QString checkError;
        bool instrumentActive = false;
        bool granted;
        int requests = 0;
    };
    const Case cases[] = {
        {.name = "while in use", .granted = true},
        {.name = "always", .state = P::always, .granted = true},
        {.name = "cannot be determined counts as granted", .state = P::unableToDetermine, .granted = true},
        {.name = "denied, granted when asked",
         .state = P::denied,
         .afterAsking = P::whileInUse,
         .granted = true,
         .requests = 1},
        {.name = "denied, still denied when asked",
         .state = P::denied,
         .afterAsking = P::denied,
         .granted = false,
         .requests = 1},
        {.name = "denied, denied for ever when asked",
         .state = P::denied,
         .afterAsking = P::deniedForever,
         .granted = false,
         .requests = 1},
        {.name = "denied for ever: not asked", .state = P::deniedForever, .granted = false},
        {.name = "location service off", .serviceOn = false, .granted = false},
        {.name = "platform failure", .checkError = QStringLiteral("no bus"), .granted = false},
        {.name = "instrument position active, service off",
         .serviceOn = false,
         .instrumentActive = true,
         .granted = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPlatformLocation scripted;
        // The fixture's clock and timers can be shared here, since no row moves the time.
        OwnLocationService own(scripted, clock, timers);
        scripted.serviceEnabled = c.serviceOn;
        scripted.permission = c.state;
        scripted.answerToRequest = c.afterAsking;
        scripted.checkError = c.checkError;
        own.setInstrumentPositionActive(c.instrumentActive);
        // Comparing with a filled optional keeps a refusal apart from a task that did not finish:
        // the latter gives an empty optional, which differs from false.
        EXPECT_EQ(finishTask(own.ensureLocationPermission()), std::optional<bool>(c.granted));
        EXPECT_EQ(scripted.permissionRequests, c.requests);
        if (c.instrumentActive) {
            EXPECT_EQ(scripted.serviceChecks, 0);
        }
    }
}

// One service is taken through its modes in turn, so each step builds on the state left by the one
// before. Every fix has its own latitude, and the two lists show which stream passed it on and in
// what order.
TEST_F(OwnLocationServiceTest, FixesReachTheStreamsOfTheirMode)
{
    QList<double> positions;
    QList<double> devices;
    QObject::connect(&service.positions(), &PositionFixStream::fixReceived, &service,
                     [&](const PositionFix& f) { positions.append(f.latitude); });
    QObject::connect(&service.devicePositions(), &PositionFixStream::fixReceived, &service,
                     [&](const PositionFix& f) { devices.append(f.latitude); });

    // Device only: getPositionStream starts the platform updates; fixes feed both streams.
    ASSERT_TRUE(finishTask(service.getPositionStream()));
    EXPECT_TRUE(platform.updating);
    // The lists are checked right after delivery, without running the event loop, so a fix has to
    // pass through the service synchronously.
    platform.deliver(fixAt(1, 0, clock));
    EXPECT_EQ(positions, QList<double>({1}));
    EXPECT_EQ(devices, QList<double>({1}));

    // External attached: device fixes go to devicePositions only, external ones to positions.
    PositionFixStream fused;
    service.attachExternalSource(&fused);
    platform.deliver(fixAt(2, 0, clock));
    fused.add(fixAt(3, 0, clock));
    EXPECT_EQ(positions, QList<double>({1, 3}));
    EXPECT_EQ(devices, QList<double>({1, 2}));
    EXPECT_EQ(service.lastPosition()->latitude, 3);

    // A second external source replaces the first.
    PositionFixStream other;
    service.attachExternalSource(&other);
    // The fix at 4 comes from the replaced source and must be missing below. Were the old
    // connection kept, positions would read 1, 3, 4, 5.
    fused.add(fixAt(4, 0, clock));
    other.add(fixAt(5, 0, clock));
    EXPECT_EQ(positions, QList<double>({1, 3, 5}));

    // Restarting running updates asks no permission again.
    const int checks = platform.permissionChecks;
    ASSERT_TRUE(finishTask(service.startDeviceUpdates()));
    EXPECT_EQ(platform.permissionChecks, checks);
    // One start came from getPositionStream and one from the call just made, so a start on running
    // updates reaches the platform again.
    EXPECT_EQ(platform.starts, 2);

    // While an instrument position is active, a start stops the platform updates.
    service.setInstrumentPositionActive(true);
    ASSERT_TRUE(finishTask(service.startDeviceUpdates()));
    EXPECT_FALSE(platform.updating);
    platform.deliver(fixAt(6, 0, clock));
    EXPECT_EQ(devices, QList<double>({1, 2}));

    // After dispose nothing is emitted.
    service.dispose();
    // The second external source is still attached when the service is disposed, so this fix would
    // be the fourth entry if it were still forwarded.
    other.add(fixAt(7, 0, clock));
    EXPECT_EQ(positions, QList<double>({1, 3, 5}));
}

// A start suspended in the permission check must notice on resuming that a stop came in between.
// Otherwise the late grant would switch on updates that the caller has already ended.
TEST_F(OwnLocationServiceTest, AStopWhileAStartWaitsForPermissionWins)
{
    platform.holdPermission = true;
    // Gives the start a value to finish with, which is what the wait further down looks for. The
    // service is passed as a parameter, not captured: the lambda object is gone after this
    // statement, while parameters live on in the coroutine.
    auto started = startTask([](OwnLocationService& s) -> QCoro::Task<bool> {
        co_await s.startDeviceUpdates();
        co_return true;
    }(service));
    // Makes sure the start has got as far as its permission check, so the stop falls into the gap
    // and not before the start.
    ASSERT_TRUE(waitUntil([&] { return platform.permissionChecks == 1; }));
    ASSERT_TRUE(finishTask(service.stopDeviceUpdates()));
    platform.releasePermission();
    ASSERT_TRUE(waitUntil([&] { return started->has_value(); }));
    EXPECT_FALSE(platform.updating);
    // Zero starts rules out a start that was made and then undone, which the check on updating
    // alone would miss.
    EXPECT_EQ(platform.starts, 0);
}

// The switch answers whether the mode is now as wanted. A refused permission leaves the mode off
// and the updates stopped, a granted one turns on both, and repeating the current value does not
// ask the platform again.
TEST_F(OwnLocationServiceTest, BackgroundMode)
{
    platform.permission = P::denied;
    EXPECT_EQ(finishTask(service.setBackgroundModeEnabled(true)), std::optional<bool>(false));
    EXPECT_FALSE(service.backgroundModeEnabled());
    EXPECT_FALSE(platform.updating);

    platform.permission = P::always;
    EXPECT_EQ(finishTask(service.setBackgroundModeEnabled(true)), std::optional<bool>(true));
    EXPECT_TRUE(service.backgroundModeEnabled());
    EXPECT_TRUE(platform.updating) << "switching restarts the device updates";

    const int checks = platform.permissionChecks;
    EXPECT_EQ(finishTask(service.setBackgroundModeEnabled(true)), std::optional<bool>(true));
    EXPECT_EQ(platform.permissionChecks, checks) << "no change answers at once";
}

TEST(OwnLocationServiceFunctions, BreadcrumbUpdateDelay)
{
    // The values fit 50 / speed, held between 1 and 600 seconds: 50 / 5 = 10, 50 / 0.1 = 500,
    // while 50 / 0.05 = 1000 is cut to 600 and 50 / 120 is raised to 1. Zero, negative and NaN
    // speeds give the longest delay. NaN needs its own care, as a plain clamp would let it
    // through.
    const std::pair<double, double> cases[] = {
        {0, 600}, {-2, 600}, {std::nan(""), 600}, {0.05, 600}, {0.1, 500}, {5, 10}, {50, 1}, {120, 1},
    };
    for (const auto& [speed, seconds] : cases)
        EXPECT_DOUBLE_EQ(OwnLocationService::calculateBreadcrumbUpdateDelay(speed), seconds) << speed;
}

TEST(OwnLocationServiceFunctions, CourseDestination)
{
    PositionFix fix;
    fix.latitude = 0;
    fix.longitude = 0;
    fix.heading = 0;

    fix.speed = 0.5;
    EXPECT_FALSE(OwnLocationService::computeCourseDestination(std::nullopt, fix));

    // 5 m/s gives (4.5 × 2.5 × 9 =) 101.25 miles, clamped to 100: due north 100 / 3958.8 rad.
    fix.speed = 5;
    const std::optional<GeoPoint> north = OwnLocationService::computeCourseDestination(std::nullopt, fix);
    ASSERT_TRUE(north);
    // About 1.447 degrees. Going due north the whole arc turns into latitude, so the longitude
    // stays 0.
    EXPECT_NEAR(north->lat, 100 / 3958.8 * 180 / M_PI, 1e-12);
    EXPECT_NEAR(north->lon, 0, 1e-12);

    // 1 m/s, east: 0.5 × 0.5 × 9 = 2.25 miles.
    fix.speed = 1;
    fix.heading = 90;
    const std::optional<GeoPoint> east = OwnLocationService::computeCourseDestination(std::nullopt, fix);
    ASSERT_TRUE(east);
    // About 0.0326 degrees. The start lies on the equator, where a course due east follows the
    // equator itself, so the arc is all longitude.
    EXPECT_NEAR(east->lon, 2.25 / 3958.8 * 180 / M_PI, 1e-12);
    EXPECT_NEAR(east->lat, 0, 1e-12);

    // With a previous end: 70 % previous, 30 % new, longitude and latitude alike.
    const std::optional<GeoPoint> blended = OwnLocationService::computeCourseDestination(GeoPoint{1, 2}, fix);
    ASSERT_TRUE(blended);
    // The previous end is latitude 1, longitude 2. With the eastern end from above this gives
    // latitude 0.7 and longitude 1.4 + 0.3 × 0.0326, about 1.41.
    EXPECT_NEAR(blended->lat, 0.7 * 1 + 0.3 * east->lat, 1e-12);
    EXPECT_NEAR(blended->lon, 0.7 * 2 + 0.3 * east->lon, 1e-12);

    // No known heading: no course line.
    fix.heading = -1;
    // The speed is still 1 m/s, enough for a line a moment ago, so the missing heading alone is
    // the reason for none.
    EXPECT_FALSE(OwnLocationService::computeCourseDestination(std::nullopt, fix));
}
