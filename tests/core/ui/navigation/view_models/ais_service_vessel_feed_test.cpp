// The AIS service's vessel table as the chart's vessel feed, over the real AIS
// service fed encoded sentences and fake time: table order, selection by MMSI
// across updates, changed() after each table change with bursts held back to
// one per 100 ms, and dispose.
#include "core/ui/navigation/view_models/ais_service_vessel_feed.h"

#include "core/data/services/instruments/ais/ais_service.h"
#include "tests/core/data/services/instruments/support/ais_test_encoder.h"
#include "tests/core/data/services/instruments/support/recording_instruments_telemetry.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_timer_source.h"
#include "tests/support/signal_recorder.h"

#include <gtest/gtest.h>

namespace {

// Position reports enter as encoded sentences through the service's line handler, land in its
// vessel table and reach the tests through the feed's vessels, selection and changed() signal. The
// service and the feed share one fake timer source, so the 100 ms window moves only when a test
// advances it. The members are declared in the order they depend on each other: the clock first,
// then the timers, the service and last the feed.
class AisServiceVesselFeedTest : public ::testing::Test {
protected:
    void hearPosition(int mmsi, double lat, double lon)
    {
        // AIS carries positions in 1/10000 of a minute, which makes 600000 units per degree: 54.25
        // becomes 32550000.
        service.handleLine(
            {QStringLiteral("mast"),
             AisTestEncoder::classA({.mmsi = mmsi, .lon = qint64(lon * 600000), .lat = qint64(lat * 600000)})
                 .sentence()});
    }
    QList<int> mmsis() const
    {
        QList<int> out;
        for (const VesselData& vessel : feed.vessels())
            out.append(vessel.mmsi);
        return out;
    }

    // The clock counts microseconds, hence the factor of 1000. A fixed UTC time keeps the test
    // independent of the machine's time zone.
    FakeClock clock{QDateTime(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch() * 1000};
    FakeTimerSource timers{&clock};
    RecordingInstrumentsTelemetry telemetry;
    // The status callback always reports a connected link. Disconnections are played in by calling
    // handleLinkStatus.
    AisService service{[] { return NmeaLinkStatus::connected; }, clock, timers, telemetry};
    AisServiceVesselFeed feed{service, timers};
};

} // namespace

TEST_F(AisServiceVesselFeedTest, VesselsInTableOrderAndSelectionByMmsiAcrossUpdates)
{
    EXPECT_TRUE(feed.vessels().isEmpty());
    hearPosition(211000003, 54.1, 10.2);
    hearPosition(211000001, 54.2, 10.3);
    hearPosition(211000002, 54.3, 10.4);
    // A second report from a vessel already in the table updates its row in place, so the order
    // below does not change.
    hearPosition(211000001, 54.25, 10.35);
    EXPECT_EQ(mmsis(), (QList<int>{211000003, 211000001, 211000002})) << "in the order first heard";
    EXPECT_DOUBLE_EQ(feed.vessels()[1].latitude, 54.25) << "the newest report of a vessel";

    struct Step {
        const char* name;
        std::function<void()> act;
        std::optional<int> selected;
    };
    // The steps build on each other and can't be reordered. A disconnection hides the selection
    // without forgetting the chosen MMSI, so hearing the vessel again brings it back, while
    // clearSelection forgets it.
    const Step steps[] = {
        {"a vessel in the table", [&] { feed.selectVessel(211000001); }, 211000001},
        {"its next report keeps it selected", [&] { hearPosition(211000001, 54.4, 10.5); }, 211000001},
        {"another vessel's report too", [&] { hearPosition(211000004, 54.5, 10.6); }, 211000001},
        {"the table emptied by a disconnection", [&] { service.handleLinkStatus(NmeaLinkStatus::disconnected); },
         std::nullopt},
        {"heard again: selected again", [&] { hearPosition(211000001, 54.4, 10.5); }, 211000001},
        {"cleared", [&] { feed.clearSelection(); }, std::nullopt},
        {"a vessel not in the table", [&] { feed.selectVessel(999000001); }, std::nullopt},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(feed.selectedMmsi(), step.selected);
    }
}

TEST_F(AisServiceVesselFeedTest, ChangedFollowsTableChangesAtMostEvery100Milliseconds)
{
    SignalRecorder<> changes(&feed, &AisVesselFeed::changed);
    hearPosition(211000001, 54.1, 10.2);
    EXPECT_EQ(changes.count(), 1) << "the first change at once";
    EXPECT_EQ(feed.vessels().size(), 1);

    // A burst of lines: the newest table is readable at once, the notification
    // waits.
    hearPosition(211000002, 54.2, 10.3);
    // The first report opened a 100 ms window. These two fall inside it and share the notification
    // at its end.
    hearPosition(211000003, 54.3, 10.4);
    EXPECT_EQ(feed.vessels().size(), 3);
    EXPECT_EQ(changes.count(), 1);
    timers.advance(99);
    EXPECT_EQ(changes.count(), 1);
    timers.advance(1);
    EXPECT_EQ(changes.count(), 2) << "one for the whole burst";

    // A quiet window passes with nothing new: nothing, and the next change comes
    // at once again.
    timers.advance(100);
    // The window opened by the burst's notification has now run out unused, which is why the next
    // change does not have to wait.
    EXPECT_EQ(changes.count(), 2);
    service.handleLinkStatus(NmeaLinkStatus::connected);
    EXPECT_EQ(changes.count(), 2) << "a status with the same table is no change";
    hearPosition(211000004, 54.4, 10.5);
    EXPECT_EQ(changes.count(), 3);

    // The selection notifies at once.
    feed.selectVessel(211000004);
    // The report just before opened a new window, yet the selection notifies inside it: selecting
    // does not go through the hold-back.
    EXPECT_EQ(changes.count(), 4);
    feed.clearSelection();
    EXPECT_EQ(changes.count(), 5);
}

TEST_F(AisServiceVesselFeedTest, DisposeStopsFollowingTheService)
{
    SignalRecorder<> changes(&feed, &AisVesselFeed::changed);
    hearPosition(211000001, 54.1, 10.2);
    hearPosition(211000002, 54.2, 10.3);
    // The second report's notification is still pending at this point, so dispose has something to
    // cancel.
    ASSERT_EQ(changes.count(), 1);
    feed.dispose();
    timers.advance(1000);
    hearPosition(211000003, 54.3, 10.4);
    feed.selectVessel(211000001);
    timers.advance(1000);
    EXPECT_EQ(changes.count(), 1);
    // The third vessel was heard after dispose and is missing, while the first two stay readable.
    EXPECT_EQ(feed.vessels().size(), 2) << "the last table it followed";
}
