// The heads-up display's view model against a scripted own-position feed, the real marked-point
// view model and fake time: switching, the pending stop of a quick off-and-on, positions while
// off, the speed floor, the distance to the selected point; and the readouts in every unit.
#include "core/ui/navigation/view_models/heads_up_display_view_model.h"

#include "core/data/storage/memory_preference_store.h"
#include "core/ui/marks/view_models/annotation_view_model.h"
#include "core/ui/navigation/view_models/heads_up_display_readout.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_navigation_services.h"
#include "tests/support/fake_timer_source.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Positions are sent by hand into a fake own-position source, and the tests read back the speed,
// the last position and the distance that the display derives from them. Switching on subscribes
// and also asks once for the current position; switching off ignores further positions at once but
// resets the values only after a short stop delay on the fake timers. The distance also depends on
// the selection in the marked-point view model. The last test needs none of this and checks the
// formatting of values alone.
OwnPositionFix fixAt(double lat, double lon, double speed)
{
    return OwnPositionFix{.position = {lat, lon}, .speed = speed};
}

// The display is declared last because it is constructed from the points, the location and the
// timers above it.
class HeadsUpDisplayTest : public ::testing::Test {
protected:
    MemoryPreferenceStore store;
    AnnotationViewModel points{store};
    FakeOwnLocation location;
    FakeClock clock;
    FakeTimerSource timers{&clock};
    HeadsUpDisplayViewModel hud{points, location, timers};
};

} // namespace

TEST_F(HeadsUpDisplayTest, OnFollowsPositionsOffIgnoresThemAndResetsAfterTheStop)
{
    SignalRecorder<> changes(&hud, &HeadsUpDisplayFeed::changed);
    // Sent before the display is switched on, with a real speed, so a position that slipped
    // through would be noticed.
    location.send(fixAt(10, 20, 5));
    EXPECT_FALSE(hud.lastPosition()) << "off: ignored";
    EXPECT_EQ(changes.count(), 0);

    hud.toggleEnabled();
    EXPECT_TRUE(hud.isEnabled());
    EXPECT_EQ(changes.count(), 1) << "the switch notifies at once";
    EXPECT_EQ(location.startCalls, 1) << "the own-position stream is asked for";
    EXPECT_DOUBLE_EQ(hud.speedMetersPerSecond(), 0) << "no position yet";

    location.send(fixAt(10, 20, 5));
    EXPECT_DOUBLE_EQ(hud.speedMetersPerSecond(), 5);
    EXPECT_EQ(changes.count(), 2);

    hud.toggleEnabled();
    EXPECT_FALSE(hud.isEnabled());
    EXPECT_EQ(changes.count(), 3);
    // The stop is still pending here, so the position is turned away because the display is off,
    // and the old speed of 5 stays readable until the delay has passed.
    location.send(fixAt(10, 20, 7));
    EXPECT_DOUBLE_EQ(hud.speedMetersPerSecond(), 5) << "a position while off is ignored";
    timers.advance(HeadsUpDisplayViewModel::kStopDelay.count());
    EXPECT_DOUBLE_EQ(hud.speedMetersPerSecond(), 0) << "the stop resets the values";
    EXPECT_FALSE(hud.lastPosition());
    EXPECT_EQ(changes.count(), 3) << "the stop does not notify";
    location.send(fixAt(10, 20, 7));
    EXPECT_DOUBLE_EQ(hud.speedMetersPerSecond(), 0) << "unsubscribed";
}

TEST_F(HeadsUpDisplayTest, OnAgainWithinTheStopDelayStaysOnAndTracking)
{
    struct Case {
        const char* name;
        qint64 offForMs; // time between off and on again
    };
    // The stop falls due 50 ms after switching off, so 49 is the last whole millisecond at which
    // it is still pending.
    const Case cases[] = {{"at once", 0}, {"after 30 ms", 30}, {"1 ms before the stop", 49}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case starts with the display off, but the later ones find it on from the case
        // before. A plain toggle would switch it off for them.
        if (!hud.isEnabled())
            hud.toggleEnabled();
        // The speeds 3, 4 and 6 differ, so the value shown tells which position was the last to be
        // taken.
        location.send(fixAt(10, 20, 3));
        hud.toggleEnabled(); // off: the stop is pending
        timers.advance(c.offForMs);
        hud.toggleEnabled(); // on again
        location.send(fixAt(10, 20, 4));
        ASSERT_DOUBLE_EQ(hud.speedMetersPerSecond(), 4);
        // Runs well past the 50 ms mark of the earlier switch-off. A stop that was not cancelled
        // would put the speed back to 0.
        timers.advance(1000); // the late stop falls due
        EXPECT_TRUE(hud.isEnabled());
        EXPECT_DOUBLE_EQ(hud.speedMetersPerSecond(), 4) << "the late stop reset nothing";
        ASSERT_TRUE(hud.lastPosition());
        location.send(fixAt(10, 20, 6));
        EXPECT_DOUBLE_EQ(hud.speedMetersPerSecond(), 6) << "the new subscription is alive";
    }
}

TEST_F(HeadsUpDisplayTest, TheCurrentPositionCountsOnlyWhenTheStreamWasNotFirst)
{
    // The one-shot answer arrives after the stream's first position: the stream's stays.
    location.holdCurrent = true;
    // The speed of 9 marks the one-shot answer. Stream positions in this test use another speed,
    // so the two can be told apart.
    location.current = fixAt(1, 1, 9);
    hud.toggleEnabled();
    ASSERT_EQ(location.heldCurrent.size(), 1u);
    location.send(fixAt(10, 20, 2));
    location.heldCurrent.front()->release();
    // Releasing lets the waiting request go on, but it resumes through the event loop, so the
    // posted events have to run before the check.
    drainPostedEvents();
    EXPECT_DOUBLE_EQ(hud.speedMetersPerSecond(), 2);

    // Off and on with no stream position: the one-shot answer is shown.
    hud.toggleEnabled();
    // 100 ms is longer than the stop delay, so the values have been reset and the 9 below can't be
    // left over from before.
    timers.advance(100);
    // Drops the answered request, so that the front of the list is the one made by the next start.
    location.heldCurrent.clear();
    hud.toggleEnabled();
    ASSERT_EQ(location.heldCurrent.size(), 1u);
    location.heldCurrent.front()->release();
    drainPostedEvents();
    EXPECT_DOUBLE_EQ(hud.speedMetersPerSecond(), 9);

    // Off and on again while the first answer is awaited: the first (stale) answer is dropped,
    // the second one counts.
    hud.toggleEnabled();
    timers.advance(100);
    location.heldCurrent.clear();
    // On, off and on again with no time between. Both starts leave a request waiting, and entry 0
    // belongs to the start that was given up.
    hud.toggleEnabled();
    hud.toggleEnabled();
    hud.toggleEnabled();
    ASSERT_EQ(location.heldCurrent.size(), 2u);
    location.heldCurrent[0]->release();
    drainPostedEvents();
    EXPECT_FALSE(hud.lastPosition()) << "the stale start's answer";
    location.heldCurrent[1]->release();
    drainPostedEvents();
    EXPECT_TRUE(hud.lastPosition());
    EXPECT_DOUBLE_EQ(hud.speedMetersPerSecond(), 9);
}

TEST_F(HeadsUpDisplayTest, SpeedFloorAndTheDistanceToTheSelectedPoint)
{
    hud.toggleEnabled();
    struct Case {
        double speed;
        double shown;
    };
    // The floor lies at 0.1 m/s and includes it: 0.09 becomes 0, 0.1 is shown as it is, and a
    // negative speed counts as 0.
    const Case speeds[] = {{0.09, 0}, {0.1, 0.1}, {-1, 0}, {12.5, 12.5}};
    for (const Case& c : speeds) {
        location.send(fixAt(0, 0, c.speed));
        EXPECT_DOUBLE_EQ(hud.speedMetersPerSecond(), c.shown) << c.speed;
    }
    // Tested with isnan because NaN is not equal to itself, so a comparison of values would fail
    // even when NaN is shown.
    location.send(fixAt(0, 0, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_TRUE(std::isnan(hud.speedMetersPerSecond())) << "not a number: shown as it comes";

    EXPECT_FALSE(hud.distanceToTargetMeters()) << "no point selected";
    SignalRecorder<> changes(&hud, &HeadsUpDisplayFeed::changed);
    // Latitude 0 and longitude 1, while the last position sent was 0, 0: the two lie one degree
    // apart along the equator.
    const MapAnnotation point = points.getOrCreateAnnotationAtPoint({0, 1});
    points.selectAndShowSheet(point);
    ASSERT_TRUE(hud.distanceToTargetMeters()) << "selecting adds the distance at once";
    // One degree of longitude on the equator of a sphere of 6,378,137 m.
    EXPECT_NEAR(*hud.distanceToTargetMeters(), 6378137.0 * M_PI / 180, 0.01);
    // At least one, since the exact number of signals for a selection is not part of what is
    // promised here.
    EXPECT_GE(changes.count(), 1);
    points.clearSelection();
    EXPECT_FALSE(hud.distanceToTargetMeters()) << "clearing removes it";
}

TEST(HeadsUpDisplayReadout, SpeedsAndDistancesInEachUnitWithOneDecimal)
{
    struct Speed {
        double metersPerSecond;
        SpeedUnit unit;
        HeadsUpDisplayReadout::Text text;
    };
    // Rounding shows in the small values: 0.1 m/s is 0.194 kn and reads "0.2", 4.115 m/s is 7.999
    // kn and reads "8.0". NaN has a text of its own and keeps its unit.
    const Speed speeds[] = {
        {0, SpeedUnit::knots, {"0.0", "kn"}},
        {0.1, SpeedUnit::knots, {"0.2", "kn"}},
        {4.115, SpeedUnit::knots, {"8.0", "kn"}},
        {10, SpeedUnit::kmh, {"36.0", "km/h"}},
        {10, SpeedUnit::mph, {"22.4", "mph"}},
        {5.14444, SpeedUnit::knots, {"10.0", "kn"}},
        {std::numeric_limits<double>::quiet_NaN(), SpeedUnit::kmh, {"NaN", "km/h"}},
    };
    for (const Speed& s : speeds)
        EXPECT_EQ(HeadsUpDisplayReadout::speed(s.metersPerSecond, s.unit), s.text) << s.metersPerSecond;

    struct Distance {
        double meters;
        DistanceUnit unit;
        HeadsUpDisplayReadout::Text text;
    };
    // 1609 m is just short of a mile, 0.9998, and still reads "1.0". 12345 / 1852 = 6.67 reads
    // "6.7".
    const Distance distances[] = {
        {1852, DistanceUnit::nauticalMiles, {"1.0", "nm"}},  {1000, DistanceUnit::kilometers, {"1.0", "km"}},
        {1609, DistanceUnit::miles, {"1.0", "mi"}},          {0, DistanceUnit::kilometers, {"0.0", "km"}},
        {12345, DistanceUnit::nauticalMiles, {"6.7", "nm"}},
    };
    for (const Distance& d : distances)
        EXPECT_EQ(HeadsUpDisplayReadout::distance(d.meters, d.unit), d.text) << d.meters;
}
