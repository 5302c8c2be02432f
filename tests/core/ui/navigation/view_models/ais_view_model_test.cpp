// The AIS view model over the real AIS service fed encoded sentences and fake time: table order,
// the selection by MMSI through a sweep and a return, notifications coalesced to one per second
// after the first change, and dispose.
#include "core/ui/navigation/view_models/ais_view_model.h"

#include "core/data/services/instruments/ais/ais_service.h"
#include "tests/core/data/services/instruments/support/ais_test_encoder.h"
#include "tests/core/data/services/instruments/support/recording_instruments_telemetry.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_timer_source.h"
#include "tests/support/signal_recorder.h"

#include <gtest/gtest.h>

namespace {

// Encoded position reports go through the service's line handler into its vessel table, and the
// view model turns that table into a list, a lookup by MMSI, a selection and a changed() signal. A
// table change does not notify at once: the first one starts a one-second wait, and later ones
// join it. Both this wait and the service's removal of stale vessels run on the same fake timers,
// so a test controls them by advancing time.
class AisViewModelTest : public ::testing::Test {
protected:
    void hearPosition(int mmsi, double lat, double lon)
    {
        // Degrees are scaled to the 1/10000 minute units of AIS, 600000 to a degree, so 54.25 is
        // sent as 32550000.
        service.handleLine(
            {QStringLiteral("mast"),
             AisTestEncoder::classA({.mmsi = mmsi, .lon = qint64(lon * 600000), .lat = qint64(lat * 600000)})
                 .sentence()});
    }
    QList<int> mmsis() const
    {
        QList<int> out;
        for (const VesselData& vessel : ais.vesselList())
            out.append(vessel.mmsi);
        return out;
    }

    // Milliseconds times 1000, as the clock counts microseconds.
    FakeClock clock{QDateTime(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch() * 1000};
    FakeTimerSource timers{&clock};
    RecordingInstrumentsTelemetry telemetry;
    AisService service{[] { return NmeaLinkStatus::connected; }, clock, timers, telemetry};
    AisViewModel ais{service, timers};
};

} // namespace

TEST_F(AisViewModelTest, TableOrderAndSelectionByMmsiThroughASweepAndAReturn)
{
    EXPECT_TRUE(ais.vesselList().isEmpty());
    hearPosition(211000003, 54.1, 10.2);
    hearPosition(211000001, 54.2, 10.3);
    hearPosition(211000002, 54.3, 10.4);
    hearPosition(211000001, 54.25, 10.35);
    EXPECT_EQ(mmsis(), (QList<int>{211000003, 211000001, 211000002})) << "in the order first heard";
    EXPECT_DOUBLE_EQ(ais.vesselList()[1].latitude, 54.25) << "the newest report of a vessel";
    // Stops the test here if the vessel is missing, because the next line dereferences the result.
    ASSERT_NE(ais.vessels().find(211000001), nullptr);
    EXPECT_DOUBLE_EQ(ais.vessels().find(211000001)->latitude, 54.25) << "the table by MMSI";

    struct Step {
        const char* name;
        std::function<void()> act;
        std::optional<int> selected;
    };
    // One sequence, each step starting from the state the last one left. The chosen MMSI outlives
    // the removal of its vessel, so the selection returns with the next report, until
    // clearSelection drops it.
    const Step steps[] = {
        {"a vessel in the table", [&] { ais.selectVessel(211000001); }, 211000001},
        {"its next report keeps it selected", [&] { hearPosition(211000001, 54.4, 10.5); }, 211000001},
        {"another vessel's report too", [&] { hearPosition(211000004, 54.5, 10.6); }, 211000001},
        // Ten minutes without a word from anyone: the sweep takes every vessel.
        {"swept as stale", [&] { timers.advance(11 * 60 * 1000); }, std::nullopt},
        {"heard again: selected again", [&] { hearPosition(211000001, 54.4, 10.5); }, 211000001},
        {"cleared", [&] { ais.clearSelection(); }, std::nullopt},
        {"a vessel not in the table", [&] { ais.selectVessel(999000001); }, std::nullopt},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(ais.selectedMmsi(), step.selected);
        // The MMSI and the vessel record have to agree: either both are there or neither is.
        EXPECT_EQ(ais.selectedVessel().has_value(), step.selected.has_value());
        if (step.selected) {
            EXPECT_EQ(ais.selectedVessel()->mmsi, *step.selected);
        }
    }
}

TEST_F(AisViewModelTest, TenChangesWithinHalfASecondNotifyOnceASecondAfterTheFirst)
{
    SignalRecorder<> changes(&ais, &AisVesselFeed::changed);
    // Reports arrive at 0, 50 and so on up to 450 ms, and the loop ends at 500 ms, halfway through
    // the wait.
    for (int i = 0; i < 10; ++i) {
        hearPosition(211000001 + i, 54.0 + i * 0.01, 10.0);
        timers.advance(50);
    }
    EXPECT_EQ(changes.count(), 0) << "nothing during the burst";
    EXPECT_EQ(ais.vesselList().size(), 10) << "the table itself is current";
    // 1000 - 500 - 1 = 499 ms more, which brings the time to 999 ms. Later reports have not pushed
    // the notification back.
    timers.advance(1000 - 10 * 50 - 1);
    EXPECT_EQ(changes.count(), 0) << "999 ms after the first change";
    timers.advance(1);
    EXPECT_EQ(changes.count(), 1) << "one notification, 1 s after the first change";
    timers.advance(5000);
    EXPECT_EQ(changes.count(), 1) << "nothing more without a change";

    // A steady stream: at most one a second.
    for (int i = 0; i < 25; ++i) {
        // Reports come at 0 to 2400 ms. The first wait ends at 1000, the report at that moment
        // starts another that ends at 2000, and a third is still running when the loop stops at
        // 2500.
        hearPosition(211000001, 54.0 + i * 0.001, 10.0);
        timers.advance(100);
    }
    EXPECT_EQ(changes.count(), 1 + 2) << "2.5 s of lines: two notifications";

    // The selection does not wait.
    ais.selectVessel(211000002);
    // Three so far and one for the selection, sent although a table notification is still pending.
    EXPECT_EQ(changes.count(), 4);
    ais.clearSelection();
    EXPECT_EQ(changes.count(), 5);
}

TEST_F(AisViewModelTest, DisposeCancelsThePendingNotificationAndStopsFollowing)
{
    SignalRecorder<> changes(&ais, &AisVesselFeed::changed);
    hearPosition(211000001, 54.1, 10.2);
    // The report above has started the one-second wait, so dispose must cancel it for the count to
    // stay at zero.
    ais.dispose();
    timers.advance(2000);
    hearPosition(211000003, 54.3, 10.4);
    ais.selectVessel(211000001);
    timers.advance(2000);
    EXPECT_EQ(changes.count(), 0);
}
