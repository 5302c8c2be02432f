// The instruments session on its own, with its real hub, AIS service, fusion
// and discovery over loopback peers, fake time and an in-memory store: the
// reconnection back-off and what dispose stops. (The view model's tests cover
// the same session through the view model.)
#include "core/data/services/instruments/instruments_session.h"

#include "core/data/services/instruments/ais/ais_service.h"
#include "core/data/services/instruments/fusion/own_ship_position_source.h"
#include "core/data/services/instruments/links/nmea_instrument_hub.h"
#include "core/data/storage/memory_preference_store.h"
#include "tests/core/data/services/instruments/support/ais_test_encoder.h"
#include "tests/core/data/services/instruments/support/link_test_support.h"
#include "tests/core/data/services/instruments/support/recording_instruments_telemetry.h"
#include "tests/core/data/services/instruments/support/scripted_serial_backend.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_timer_source.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/task_results.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// The line end is part of this constant because the bytes go through a link as they stand. Where a
// test hands the sentence straight to the fusion, it trims the text first.
const QByteArray kRmc = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";

// Builds a source whose name equals its id. A host is set for TCP only, where it is the peer to
// dial.
NmeaSourceConfig source(const char* id, NmeaTransport transport, quint16 port)
{
    NmeaSourceConfig c;
    c.id = QString::fromLatin1(id);
    c.name = c.id;
    c.transport = transport;
    c.host = transport == NmeaTransport::tcp ? QStringLiteral("127.0.0.1") : QString();
    c.port = port;
    return c;
}

// The session is built from the five members above it, so it stays the last one declared: members
// are created in order and destroyed in reverse, and the session goes before the store, clock and
// timers it was given.
class InstrumentsSessionTest : public ::testing::Test {
protected:
    FakeClock clock;
    FakeTimerSource timers{&clock};
    MemoryPreferenceStore prefs;
    ScriptedSerialBackend serial;
    RecordingInstrumentsTelemetry telemetry;
    InstrumentsSession session{InstrumentsEnvironment{prefs, clock, timers, serial, telemetry}};
};

} // namespace

// The expected delays double from 3 s, and the step after 24 s would be 48 s but is held at 30 s.
// The sixth entry shows that the limit stays in place.
TEST_F(InstrumentsSessionTest, ReconnectsAfter3_6_12_24AndThen30Seconds)
{
    ASSERT_TRUE(finishTask(session.load()));
    // The store starts empty, so the value read here was written by load itself.
    EXPECT_EQ(prefs.getBool(InstrumentsSession::kEnabledKey), std::optional<bool>(true));
    EXPECT_FALSE(session.retryPending()) << "nothing to connect";
    ASSERT_TRUE(finishTask(session.upsertSource(source("t", NmeaTransport::tcp, closedLoopbackPort()))));
    ASSERT_TRUE(waitUntil([&] { return session.retryPending(); }));

    const qint64 expected[] = {3000, 6000, 12000, 24000, 30000, 30000};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        // Time is fake but the connection attempt runs over real sockets on the event loop. The
        // next delay exists only once the attempt has failed, so advancing the timers before this
        // wait would move time with no retry armed.
        ASSERT_TRUE(waitUntil([&] { return session.retryPending(); }));
        EXPECT_EQ(session.retryDelay().count(), expected[i]);
        // Stops 1 ms short and then steps over the edge: in the first round 2999 ms leave the
        // count at 0, and the last millisecond brings it to 1.
        timers.advance(expected[i] - 1);
        EXPECT_EQ(telemetry.retries.size(), qsizetype(i)) << "not before its time";
        timers.advance(1);
        ASSERT_TRUE(waitUntil([&] { return telemetry.retries.size() == qsizetype(i + 1); }));
        EXPECT_EQ(telemetry.retries[i].delayMs, expected[i]);
    }

    // The only source switched off: no attempt any more, and the next back-off
    // starts at 3 s.
    NmeaSourceConfig off = source("t", NmeaTransport::tcp, 1);
    off.enabled = false;
    // The id is the same, so this replaces the stored source and leaves none that is enabled.
    ASSERT_TRUE(finishTask(session.upsertSource(off)));
    EXPECT_FALSE(session.retryPending());
    EXPECT_EQ(session.retryDelay(), 3000ms);
}

// One source hears a position and the other is refused, so that a live fix and a pending retry
// both exist at the moment of dispose.
TEST_F(InstrumentsSessionTest, DisposeStopsLinksRetriesAndSignals)
{
    ASSERT_TRUE(finishTask(session.load()));
    const quint16 port = LinkTestSupport::freeUdpPort();
    ASSERT_TRUE(finishTask(session.upsertSource(source("u", NmeaTransport::udp, port))));
    ASSERT_TRUE(finishTask(session.upsertSource(source("t", NmeaTransport::tcp, closedLoopbackPort()))));
    LinkTestSupport::sendDatagram(port, kRmc);
    ASSERT_TRUE(waitUntil([&] { return session.activeSources().positionSourceId.has_value(); }));
    ASSERT_TRUE(waitUntil([&] { return session.retryPending(); }));
    EXPECT_TRUE(session.instrumentPositionFresh());

    // The recorders are attached after the setup and before dispose, so the zero counts below
    // cover dispose itself as well as what follows it.
    SignalRecorder<> changes(&session, &InstrumentsSession::changed);
    SignalRecorder<> live(&session, &InstrumentsSession::liveStateChanged);
    QList<PositionFix> fused;
    QObject::connect(&session.positions(), &PositionFixStream::fixReceived, &session,
                     [&](const PositionFix& fix) { fused.append(fix); });
    // Retries recorded during the setup are left out by comparing with this count.
    const qsizetype retries = telemetry.retries.size();

    ASSERT_TRUE(finishTask(session.dispose()));
    EXPECT_TRUE(session.isDisposed());
    EXPECT_FALSE(session.retryPending());
    EXPECT_TRUE(session.hub().statuses().isEmpty());
    EXPECT_EQ(session.hub().linkFor(QStringLiteral("u")), nullptr);

    // Lines, time and changes after the end reach no one and change nothing.
    session.fusion().handleLine({QStringLiteral("u"), QString::fromLatin1(kRmc).trimmed()});
    session.aisService().handleLine(
        {QStringLiteral("u"), AisTestEncoder::classA({.mmsi = 211000001, .lon = 6000000, .lat = 30000000}).sentence()});
    // 120 s is four times the longest back-off, enough for a retry timer left running to fire.
    timers.advance(120'000);
    // The task still finishes on a disposed session, but the source is not taken: the list below
    // holds u and t, not n.
    EXPECT_TRUE(finishTask(session.upsertSource(source("n", NmeaTransport::udp, port))));
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(live.count(), 0);
    EXPECT_TRUE(fused.isEmpty());
    EXPECT_EQ(telemetry.retries.size(), retries);
    EXPECT_EQ(session.sources().size(), 2);
    EXPECT_TRUE(session.aisService().state().vessels.isEmpty());
}

// An exception from the serial backend has to count as a failed attempt. If it ended the retry
// chain, the port would not be tried again after the fault has gone.
TEST_F(InstrumentsSessionTest, AnAttemptThatThrowsKeepsTheBackOffGoing)
{
    ASSERT_TRUE(finishTask(session.load()));
    serial.ports = {QStringLiteral("/dev/ttyUSB0")};
    serial.openThrows = true;
    NmeaSourceConfig port = source("s", NmeaTransport::serial, 0);
    port.serialPort = QStringLiteral("/dev/ttyUSB0");
    ASSERT_TRUE(finishTask(session.upsertSource(port)));
    ASSERT_TRUE(waitUntil([&] { return session.retryPending(); })) << "the first attempt threw";

    const qint64 delays[] = {3000, 6000, 12000};
    for (std::size_t i = 0; i < std::size(delays); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(waitUntil([&] { return session.retryPending(); }));
        EXPECT_EQ(session.retryDelay().count(), delays[i]);
        timers.advance(delays[i]);
        ASSERT_TRUE(waitUntil([&] { return telemetry.retries.size() == qsizetype(i + 1); }));
    }
    // One open for the first attempt and one for each of the three retries make 4.
    EXPECT_EQ(serial.opens.size(), qsizetype(1 + std::size(delays)));

    // The fault gone, the next attempt opens the port and the retries end.
    serial.openThrows = false;
    ASSERT_TRUE(waitUntil([&] { return session.retryPending(); }));
    // The delay is read from the session, so this step does not depend on how many rounds the loop
    // above ran.
    timers.advance(session.retryDelay().count());
    ASSERT_TRUE(waitUntil([&] { return serial.lastReader; }));
    // An opened serial port is still only connecting. The link needs data to become connected, so
    // a sentence is delivered before the status is checked.
    serial.lastReader->deliver(kRmc);
    ASSERT_TRUE(waitUntil([&] { return session.sourceStatuses().first().status == NmeaLinkStatus::connected; }));
    EXPECT_FALSE(session.retryPending());
}
