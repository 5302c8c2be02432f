/*
 * Feeds an AisService encoded AIS sentences and link status changes by hand, then checks its
 * vessel table, the states it emits and the telemetry spans it records. The fixture gives the
 * service a fake clock, timer source and telemetry, and keeps each emitted state in a list, so a
 * test can compare what was published with what the service holds now. timers.advance moves time
 * and runs timers, while clock.advanceMillis changes just the time that reports are stamped with.
 */
#include "core/data/services/instruments/ais/ais_service.h"

#include "tests/core/data/services/instruments/support/ais_test_encoder.h"
#include "tests/core/data/services/instruments/support/recording_instruments_telemetry.h"
#include "tests/support/captured_log.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_timer_source.h"

#include <gtest/gtest.h>

using S = NmeaLinkStatus;
using Position = AisTestEncoder::Position;

namespace {

class AisServiceTest : public ::testing::Test {
protected:
    AisServiceTest()
    {
        QObject::connect(&service, &AisService::stateChanged, &service,
                         [this](const AisState& state) { states.append(state); });
    }

    void hear(const QString& line, const QString& source = QStringLiteral("mast"))
    {
        service.handleLine({source, line});
    }
    void hearPosition(int mmsi, double lat, double lon)
    {
        // AIS counts positions in 1/600000 degree: 40.5 becomes 24300000 and -73.25 becomes
        // -43950000. The cast cuts off toward zero, so a value that is no whole multiple loses up
        // to one unit.
        hear(AisTestEncoder::classA({.mmsi = mmsi, .lon = qint64(lon * 600000), .lat = qint64(lat * 600000)})
                 .sentence());
    }
    const VesselTable& table() const { return service.state().vessels; }

    FakeClock clock{QDateTime(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch() * 1000};
    FakeTimerSource timers{&clock};
    RecordingInstrumentsTelemetry telemetry;
    QList<AisState> states;
    // Declared last, so it is built after the clock, timers and telemetry it is given and
    // destroyed before them.
    AisService service{[] { return S::disconnected; }, clock, timers, telemetry};
};

} // namespace

TEST_F(AisServiceTest, StartsWithTheLinksStatusAndNoVessels)
{
    EXPECT_EQ(service.state().status, S::disconnected);
    EXPECT_TRUE(table().isEmpty());
    AisService connected([] { return S::connected; }, clock, timers, telemetry);
    EXPECT_EQ(connected.state().status, S::connected);
}

TEST_F(AisServiceTest, MergesReportsOfOneVessel)
{
    hearPosition(351759000, 40.5, -73.25);
    clock.advanceMillis(5000);
    // Name and size come in a message of two fragments, 5 s after the position, so the merge must
    // keep the old fields and take the newer time.
    const QStringList voyage = AisTestEncoder::staticVoyage({}).fragments(40, "1");
    hear(voyage[0]);
    EXPECT_EQ(states.size(), 1) << "an incomplete message changes nothing";
    hear(voyage[1]);
    ASSERT_EQ(table().size(), 1);
    const VesselData& v = table().vessels().first();
    EXPECT_EQ(v.latitude, 40.5);
    EXPECT_EQ(v.longitude, -73.25);
    EXPECT_EQ(v.name, QStringLiteral("EVER DIADEM"));
    EXPECT_EQ(v.length, 295.0);
    EXPECT_EQ(v.speedOverGround, 10.0);
    EXPECT_EQ(v.lastUpdated, clock.nowUtc()) << "the static report's time";
    EXPECT_EQ(states.size(), 2);
    EXPECT_EQ(states.first().vessels.find(351759000)->name, std::nullopt) << "a published table is never changed";

    // A report with the position unavailable changes nothing, so the vessel keeps its place.
    hear(AisTestEncoder::classA({.mmsi = 351759000, .lon = 108600000}).sentence());
    // 108600000 / 600000 is 181 degrees, the longitude AIS sends when it has none. Still two
    // states means that no signal went out for it.
    EXPECT_EQ(states.size(), 2);
    EXPECT_EQ(table().find(351759000)->latitude, 40.5);
}

TEST_F(AisServiceTest, OwnShipIsNeverATarget)
{
    // Own ship first enters the table as an ordinary target, so the later VDO with the same MMSI
    // has to remove an existing entry, not just be ignored.
    hearPosition(244670316, 51.9, 4.4);
    hearPosition(211000000, 54.0, 10.0);
    const QString ownReport = AisTestEncoder::classA({.mmsi = 244670316}).sentence("AIVDO");
    hear(ownReport);
    EXPECT_FALSE(table().contains(244670316));
    EXPECT_TRUE(table().contains(211000000));
    const qsizetype emitted = states.size();
    hear(AisTestEncoder::classA({.mmsi = 999999999}).sentence("AIVDO"));
    EXPECT_EQ(states.size(), emitted) << "a VDO of a vessel not in the table changes nothing";
    EXPECT_EQ(table().size(), 1);
}

TEST_F(AisServiceTest, StaticReportOfANewVesselHasNoPosition)
{
    hear(AisTestEncoder::classBStaticA(271041815, "PROGUY").sentence());
    ASSERT_EQ(table().size(), 1);
    EXPECT_FALSE(table().vessels().first().hasPosition());
}

TEST_F(AisServiceTest, SweepsVesselsNotHeardForTenMinutes)
{
    // Time runs to 59 s, 61 s and 660 s: the first vessel is then 601 s old and the second 599 s,
    // on either side of the 600 s limit. No link status is set, so the sweep does not depend on a
    // connection.
    timers.advance(59'000);
    hearPosition(111111111, 10, 10);
    timers.advance(2'000);
    hearPosition(222222222, 20, 20);
    timers.advance(599'000); // the sweep at 660 s
    EXPECT_FALSE(table().contains(111111111)) << "heard 601 s before the sweep";
    EXPECT_TRUE(table().contains(222222222)) << "heard 599 s before the sweep";
    timers.advance(60'000); // the sweep at 720 s
    EXPECT_TRUE(table().isEmpty());
}

TEST_F(AisServiceTest, FollowsTheAggregateStatus)
{
    service.handleLinkStatus(S::connected);
    hearPosition(111111111, 10, 10);
    service.handleLinkStatus(S::error);
    EXPECT_EQ(service.state().status, S::error);
    EXPECT_EQ(table().size(), 1) << "an error keeps the vessels";
    service.handleLinkStatus(S::connecting);
    EXPECT_EQ(table().size(), 1);
    service.handleLinkStatus(S::disconnected);
    EXPECT_TRUE(table().isEmpty());
    EXPECT_EQ(telemetry.spanNames(), (QStringList{"ais_connection_success", "ais_connection_failed"}))
        << "no ais_disconnected when coming from error";

    service.handleLinkStatus(S::connected);
    service.handleLinkStatus(S::disconnected);
    EXPECT_EQ(telemetry.spanNames().back(), QStringLiteral("ais_disconnected"));

    // A connected event drops incomplete multipart messages.
    const QStringList voyage = AisTestEncoder::staticVoyage({}).fragments(40, "1");
    // The disconnect above has emptied the table, so a vessel in it could only come from joining
    // the two fragments across the connected event.
    hear(voyage[0]);
    service.handleLinkStatus(S::connected);
    hear(voyage[1]);
    EXPECT_TRUE(table().isEmpty());
}

TEST_F(AisServiceTest, SnapshotReportsTheNewestHundred)
{
    service.handleLinkStatus(S::connected);
    double latSum = 0;
    double lonSum = 0;
    for (int i = 0; i < 150; ++i) {
        const double lat = 10 + i * 0.01;
        const double lon = -20 - i * 0.01;
        // Sums the values as they survive the encoding. The raw ones can be off by up to 1/600000
        // degree, about 1.7e-6, far more than the 1e-9 allowed below.
        latSum += double(qint64(lat * 600000)) / 600000;
        lonSum += double(qint64(lon * 600000)) / 600000;
        hearPosition(100000000 + i, lat, lon);
        // Gives each vessel a time of its own, which the newest-first order rests on. These 15 s
        // do not count towards the snapshot timer: it still needs the full 300 s of
        // timers.advance.
        clock.advanceMillis(100);
    }
    // The newest vessel of all, but without a position: it makes the count 151 and stays out of
    // the centre and the position spans.
    hear(AisTestEncoder::classBStaticA(271041815, "PROGUY").sentence());
    timers.advance(299'000);
    EXPECT_TRUE(telemetry.spansNamed("ais_snapshot").isEmpty());
    timers.advance(1'000);

    const auto snapshots = telemetry.spansNamed("ais_snapshot");
    ASSERT_EQ(snapshots.size(), 1);
    const auto& s = snapshots[0];
    EXPECT_EQ(s.value("vessel_count").toLongLong(), 151);
    EXPECT_EQ(s.value("positioned_vessel_count").toLongLong(), 150);
    EXPECT_EQ(s.value("reported_vessel_count").toLongLong(), 100);
    EXPECT_EQ(s.value("vessel_limit").toLongLong(), 100);
    EXPECT_TRUE(s.value("vessel_limit_hit").toBool());
    EXPECT_NEAR(s.value("center_lat").toDouble(), latSum / 150, 1e-9) << "the mean of all positioned vessels";
    EXPECT_NEAR(s.value("center_lng").toDouble(), lonSum / 150, 1e-9);

    const auto positions = telemetry.spansNamed("ais_vessel_position");
    ASSERT_EQ(positions.size(), 100);
    EXPECT_EQ(positions.first().value("mmsi").toLongLong(), 100000149) << "newest first";
    EXPECT_EQ(positions.last().value("mmsi").toLongLong(), 100000050);
    EXPECT_EQ(positions.first().value("snapshot_id"), s.value("snapshot_id"));
    EXPECT_EQ(positions.first().value("speed_over_ground").toDouble(), 10.0);
    EXPECT_FALSE(positions.first().has("name")) << "only fields the vessel has";
    EXPECT_FALSE(positions.first().has("eta_ms"));
}

TEST_F(AisServiceTest, RepeatedConnectedRestartsTheSnapshotTimer)
{
    service.handleLinkStatus(S::connected);
    hearPosition(111111111, 10, 10);
    timers.advance(200'000);
    // The timer started at 0 s would fire at 300 s. Restarted at 200 s it is due at 500 s, so 400
    // s shows nothing and 500 s the first snapshot.
    service.handleLinkStatus(S::connected);
    timers.advance(200'000);
    EXPECT_TRUE(telemetry.spansNamed("ais_snapshot").isEmpty());
    timers.advance(100'000);
    EXPECT_EQ(telemetry.spansNamed("ais_snapshot").size(), 1);
    service.handleLinkStatus(S::error);
    timers.advance(600'000);
    EXPECT_EQ(telemetry.spansNamed("ais_snapshot").size(), 1) << "no snapshot while not connected";
}

TEST_F(AisServiceTest, DisposeStopsEverything)
{
    // Afterwards lines and status changes have no effect: the connected call starts no snapshot
    // timer, and the sweep timer is gone too.
    service.dispose();
    hearPosition(111111111, 10, 10);
    service.handleLinkStatus(S::connected);
    EXPECT_TRUE(states.isEmpty());
    EXPECT_EQ(timers.pendingCount(), 0);
}

TEST_F(AisServiceTest, AFullTableIsLoggedAtMostOnceAMinute)
{
    QObject::disconnect(&service, nullptr, &service, nullptr); // 10,000 copies of the table are not the point
    const auto fill = [this](int first, qsizetype count) {
        for (qsizetype i = 0; i < count; ++i)
            hearPosition(first + int(i), 10.0 + double(i % 1000) / 1000.0, 20.0);
    };
    CapturedLog log;
    fill(200'000'000, VesselTable::kCapacity);
    EXPECT_EQ(table().size(), VesselTable::kCapacity);
    EXPECT_TRUE(log.lines("kelvara.instruments").isEmpty());

    // Three batches dropped within the minute: one line.
    fill(300'000'000, 3 * VesselTable::kEvictionBatch);
    EXPECT_LE(table().size(), VesselTable::kCapacity);
    // Dropping a batch makes room for as many new vessels, so a full table drops once per
    // kEvictionBatch arrivals. The clock stands still during a fill, so the three drops share one
    // instant and the first alone is logged.
    ASSERT_EQ(log.lines("kelvara.instruments").size(), 1);
    EXPECT_TRUE(log.lines("kelvara.instruments").first().contains("10000 vessels"));

    clock.advanceMillis(AisService::kFullTableLogInterval.count() - 1);
    fill(400'000'000, VesselTable::kEvictionBatch);
    EXPECT_EQ(log.lines("kelvara.instruments").size(), 1);
    // Exactly one interval after the logged line, logging is allowed again; 1 ms earlier it was
    // not.
    clock.advanceMillis(1);
    fill(500'000'000, VesselTable::kEvictionBatch);
    ASSERT_EQ(log.lines("kelvara.instruments").size(), 2);
    // The drops the minute kept quiet about are counted in the next line: two batches of the
    // first minute, one just before it ended, one now.
    EXPECT_TRUE(log.lines("kelvara.instruments")
                    .last()
                    .contains(QStringLiteral("dropped the %1 least").arg(4 * VesselTable::kEvictionBatch)));
}
