// The instruments view model with its real hub, fusion, AIS service and discovery, over loopback
// feeds, the real own location service on a scripted platform, fake time and an in-memory store:
// loading and the legacy feed, reconnecting only when the endpoint changed, the retry back-off,
// device location following the instruments' freshness, the failover order, serial ports,
// scanning into sources, notifications and telemetry.
#include "core/ui/instruments/view_models/instruments_view_model.h"

#include "core/data/services/instruments/ais/ais_service.h"
#include "core/data/services/instruments/fusion/own_ship_position_source.h"
#include "core/data/services/instruments/links/nmea_instrument_hub.h"
#include "core/data/services/location/own_location_service.h"
#include "core/data/storage/memory_preference_store.h"
#include "tests/core/data/services/instruments/discovery/discovery_test_support.h"
#include "tests/core/data/services/instruments/support/ais_test_encoder.h"
#include "tests/core/data/services/instruments/support/link_test_support.h"
#include "tests/core/data/services/instruments/support/recording_instruments_telemetry.h"
#include "tests/core/data/services/instruments/support/scripted_serial_backend.h"
#include "tests/core/data/services/location/support/scripted_platform_location.h"
#include "tests/core/utils/telemetry/recorded_spans.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_timer_source.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/task_results.h"

#include <QTcpServer>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;

const QByteArray kRmc = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";

// Loopback discovery tables with nothing in them; tests fill what they use.
DiscoveryTables loopbackTables()
{
    DiscoveryTables tables;
    tables.udpListen = 3000ms;
    tables.gatewayConnectTimeout = 2000ms;
    tables.gatewayReadTimeout = 2000ms;
    // With no prefix to offer, a scan gets no subnet of the machine running the test to search.
    tables.subnetPrefix = [] { return std::optional<QString>(); };
    return tables;
}

// The id serves as the name too. Fields not set here, such as `enabled`, keep the defaults of
// NmeaSourceConfig. Calling it again with the same id gives upsertSource() a replacement for the
// first source, not a second one.
NmeaSourceConfig udpSource(const char* id, quint16 port, QList<NmeaDataKind> provides = NmeaEnums::allDataKinds())
{
    NmeaSourceConfig c;
    c.id = QString::fromLatin1(id);
    c.name = c.id;
    c.transport = NmeaTransport::udp;
    c.port = port;
    c.provides = std::move(provides);
    return c;
}

// Leaves `provides` at its default, unlike udpSource(). Tests pair it with a loopback port that is
// closed or has their own server on it.
NmeaSourceConfig tcpSource(const char* id, quint16 port)
{
    NmeaSourceConfig c;
    c.id = QString::fromLatin1(id);
    c.name = c.id;
    c.transport = NmeaTransport::tcp;
    c.host = QStringLiteral("127.0.0.1");
    c.port = port;
    return c;
}

// Holds the fakes that a model made by make() works on, so a test can drive time, ports and
// location from outside and read what was stored and reported. Tests that run a table of cases
// build models with a store of their own instead, so that one case leaves nothing behind for the
// next.
class InstrumentsViewModelTest : public ::testing::Test {
protected:
    // Builds a model on the fixture's fakes and joins it to the fixture's location service. It
    // does not wait for loading: call loaded() before relying on the sources.
    std::unique_ptr<InstrumentsViewModel> make(DiscoveryTables tables = loopbackTables())
    {
        auto model = std::make_unique<InstrumentsViewModel>([this] { return experimental; }, location,
                                                            InstrumentsEnvironment{prefs, clock, timers, serial,
                                                                                   telemetry, std::move(tables),
                                                                                   &QtTimerSource::instance()});
        // This closes the circle the location tests need: device fixes go from the service into
        // the model, and the fused ones come back through positions() to location.lastPosition().
        // Models built directly in a test do not have this link.
        location.attachExternalSource(model->positions());
        return model;
    }
    // Loading finishes through the event loop, so it has to be waited for. False means it did not
    // finish in time.
    static bool loaded(InstrumentsViewModel& model)
    {
        return waitUntil([&] { return model.isLoaded(); });
    }
    // Runs the task to its end, so that after a true result the stored text, the links and the
    // telemetry can be checked straight away.
    static bool upsert(InstrumentsViewModel& model, const NmeaSourceConfig& c)
    {
        return finishTask(model.upsertSource(c));
    }

    // The order of these members matters, as they are built from top to bottom: the timers take
    // the clock's address, and the location service takes the platform, the clock and the timers.
    FakeClock clock;
    FakeTimerSource timers{&clock};
    MemoryPreferenceStore prefs;
    ScriptedSerialBackend serial;
    RecordingInstrumentsTelemetry telemetry;
    ScriptedPlatformLocation platform;
    OwnLocationService location{platform, clock, timers};
    // Read through a callback, so the model asks for the value and does not receive a fixed one.
    bool experimental = false;
};

} // namespace

TEST_F(InstrumentsViewModelTest, LoadsStoredSourcesOrTheLegacyFeed)
{
    // An absent `stored`, an empty host and a port of 0 all mean that the key is not written at
    // all, which is not the same as storing an empty value.
    struct Case {
        const char* name;
        std::optional<QString> stored;
        QString legacyHost;
        qint64 legacyPort = 0;
        QStringList ids;
    };
    // Of the three entries only s1 is usable: the second has an empty id and the third is a
    // number. Bad entries are dropped one by one and do not spoil the list. s1 is switched off, so
    // it needs no connection.
    const QString stored = QStringLiteral(
        R"([{"id":"s1","name":"Mast","transport":"udp","port":10112,"enabled":false},)"
        R"({"id":"","name":"no id"},7])");
    // The stored text has to be a JSON list to win; an object or broken text falls back to the
    // legacy feed. The legacy feed in turn needs both its host and its port, or there is no source
    // at all.
    const Case cases[] = {
        {"legacy only", std::nullopt, QStringLiteral("127.0.0.1"), 10110, {"src_primary"}},
        {"stored sources are an object: legacy",
         QStringLiteral("{}"),
         QStringLiteral("127.0.0.1"),
         10110,
         {"src_primary"}},
        {"stored text is not JSON: legacy", QStringLiteral("[{"), QStringLiteral("127.0.0.1"), 10110, {"src_primary"}},
        {"stored sources win", stored, QStringLiteral("127.0.0.1"), 10110, {"s1"}},
        {"legacy without a host", std::nullopt, QString(), 10110, {}},
        {"legacy without a port", std::nullopt, QStringLiteral("127.0.0.1"), 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPreferenceStore store;
        if (c.stored)
            store.setString(QStringLiteral("instruments_sources"), *c.stored);
        if (!c.legacyHost.isEmpty())
            store.setString(QStringLiteral("ais_host"), c.legacyHost);
        if (c.legacyPort)
            store.setInt(QStringLiteral("ais_port"), c.legacyPort);
        // The model is built on this case's own store, so neither keys nor written flags carry
        // over from the case before.
        InstrumentsViewModel model([] { return false; }, location,
                                   {store, clock, timers, serial, telemetry, loopbackTables(), nullptr});
        ASSERT_TRUE(loaded(model));
        QStringList ids;
        for (const NmeaSourceConfig& s : model.sources())
            ids.append(s.id);
        EXPECT_EQ(ids, c.ids);
        EXPECT_TRUE(model.enabled());
        // The key was not set beforehand, so it is loading that turns the instruments on and
        // writes the flag.
        EXPECT_EQ(store.getBool(QStringLiteral("instruments_enabled")), std::optional<bool>(true));
        // Even without a stored order the loaded sources get their places: the result equals an
        // empty matrix to which they have been added.
        EXPECT_EQ(model.matrix(), NavFailoverMatrix{}.ensureSources(model.sources()));
    }
}

TEST_F(InstrumentsViewModelTest, TheLegacyFeedIsConnectedAndNotWrittenBack)
{
    // Port 0 lets the system pick a free port, so the number can be stored only after listen() has
    // succeeded.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    prefs.setString(QStringLiteral("ais_host"), QStringLiteral("127.0.0.1"));
    prefs.setInt(QStringLiteral("ais_port"), server.serverPort());
    auto model = make();
    ASSERT_TRUE(loaded(*model));
    const NmeaSourceConfig legacy = model->sources().value(0);
    // The legacy keys hold just a host and a port. The id, the name, the data kinds and the baud
    // rate checked here are filled in by the model.
    EXPECT_EQ(legacy.id, QStringLiteral("src_primary"));
    EXPECT_EQ(legacy.name, QStringLiteral("NMEA"));
    EXPECT_EQ(legacy.transport, NmeaTransport::tcp);
    EXPECT_TRUE(legacy.enabled);
    EXPECT_EQ(legacy.provides, NmeaEnums::allDataKinds());
    EXPECT_EQ(legacy.baudRate, 38400);
    // The pending connection shows from the other side that the loaded feed was really dialled.
    ASSERT_TRUE(waitUntil([&] { return server.hasPendingConnections(); }));
    EXPECT_EQ(model->sourceStatuses(), (NmeaLinkStatusMap{{QStringLiteral("src_primary"), NmeaLinkStatus::connected}}));
    // Until a source changes, the legacy keys stay the only record of the feed, so the next start
    // reads them again.
    EXPECT_FALSE(prefs.contains(QStringLiteral("instruments_sources")));

    // The first change writes it.
    NmeaSourceConfig renamed = legacy;
    // The id stays src_primary, so the upsert replaces the entry; the list written has the new
    // name at index 0.
    renamed.name = QStringLiteral("Bridge");
    ASSERT_TRUE(upsert(*model, renamed));
    ASSERT_TRUE(prefs.contains(QStringLiteral("instruments_sources")));
    const auto json = nlohmann::json::parse(prefs.getString(QStringLiteral("instruments_sources"))->toStdString());
    EXPECT_EQ(json.at(0).at("name"), "Bridge");
    EXPECT_EQ(json.at(0).at("id"), "src_primary");
}

TEST_F(InstrumentsViewModelTest, ReconnectsOnlyWhenWhatTheLinkConnectsToChanged)
{
    // `change` edits a copy of the same starting source, so each case differs from it in one
    // field.
    struct Case {
        const char* name;
        std::function<void(NmeaSourceConfig&)> change;
        bool reconnects;
    };
    // The decision goes by the fields and not by what the transport uses: a new baud rate counts
    // as a new endpoint even though the source here is UDP.
    const Case cases[] = {
        {"rename", [](NmeaSourceConfig& c) { c.name = QStringLiteral("Other"); }, false},
        {"provided kinds", [](NmeaSourceConfig& c) { c.provides = {NmeaDataKind::ais}; }, false},
        {"antenna offsets", [](NmeaSourceConfig& c) { c.antennaOffsetSternMeters = 4; }, false},
        {"port", [](NmeaSourceConfig& c) { c.port = LinkTestSupport::freeUdpPort(); }, true},
        {"host", [](NmeaSourceConfig& c) { c.host = QStringLiteral("127.0.0.2"); }, true},
        {"switched off", [](NmeaSourceConfig& c) { c.enabled = false; }, true},
        {"baud rate", [](NmeaSourceConfig& c) { c.baudRate = 4800; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPreferenceStore store;
        RecordingInstrumentsTelemetry recorded;
        InstrumentsViewModel model([] { return false; }, location,
                                   {store, clock, timers, serial, recorded, loopbackTables(), nullptr});
        ASSERT_TRUE(loaded(model));
        const NmeaSourceConfig base = udpSource("u", LinkTestSupport::freeUdpPort());
        ASSERT_TRUE(upsert(model, base));
        ASSERT_NE(model.hub().linkFor(QStringLiteral("u")), nullptr);
        const int generation = model.hub().linkFor(QStringLiteral("u"))->generation();
        // Adding the source has already made a connection, so only records beyond this number
        // belong to the change.
        const qsizetype connects = recorded.connects.size();

        NmeaSourceConfig changed = base;
        c.change(changed);
        ASSERT_TRUE(upsert(model, changed));
        EXPECT_EQ(model.sources().value(0), changed);
        NmeaStreamService* link = model.hub().linkFor(QStringLiteral("u"));
        // Any of three signs will do: a further connect was recorded, the link is gone because the
        // source was switched off, or the link has begun a new generation. The null check has to
        // come before generation() is read.
        const bool reconnected = recorded.connects.size() > connects || !link || link->generation() != generation;
        EXPECT_EQ(reconnected, c.reconnects);
        // The first record is the adding of the source, the second the change. A change that
        // leaves the link alone is reported too, with connectionChanged false.
        ASSERT_EQ(recorded.sources.size(), 2);
        EXPECT_EQ(recorded.sources[1].action, QStringLiteral("updated"));
        EXPECT_EQ(recorded.sources[1].connectionChanged, std::optional<bool>(c.reconnects));
    }
}

TEST_F(InstrumentsViewModelTest, RetriesBackOffFrom3To30SecondsAndStartAgainAfterAConnection)
{
    // Nothing listens on this port, so each attempt fails and the next retry is set up.
    const quint16 port = closedLoopbackPort();
    auto model = make();
    ASSERT_TRUE(loaded(*model));
    ASSERT_TRUE(upsert(*model, tcpSource("t", port)));
    ASSERT_TRUE(waitUntil([&] { return model->retryPending(); }));

    // The delay doubles from 3 s: 3, 6, 12, 24. The next would be 48 s, but 30 s is the ceiling
    // and it stays there.
    const qint64 expected[] = {3000, 6000, 12000, 24000, 30000, 30000};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        // The attempt runs on a real socket, so its failure arrives through the event loop. Only
        // then is the next delay set, and reading it earlier would give the old one.
        ASSERT_TRUE(waitUntil([&] { return model->retryPending(); }));
        EXPECT_EQ(model->retryDelay().count(), expected[i]);
        // Time stops one millisecond short, so that the single step further down is what sets off
        // the retry.
        timers.advance(expected[i] - 1);
        // Gives a retry that came too early the chance to show itself; without it the count could
        // be right only because no event had been handled.
        processEventsFor(5ms);
        EXPECT_EQ(telemetry.retries.size(), qsizetype(i)) << "not before its time";
        timers.advance(1);
        ASSERT_TRUE(waitUntil([&] { return telemetry.retries.size() == qsizetype(i + 1); }));
        EXPECT_EQ(telemetry.retries[i].delayMs, expected[i]);
        EXPECT_EQ(telemetry.retries[i].failedCount, 1);
        EXPECT_EQ(telemetry.retries[i].sourceCount, 1);
    }

    // The peer comes up: the next attempt connects, and the delay starts again at 3 s.
    ASSERT_TRUE(waitUntil([&] { return model->retryPending(); }));
    QTcpServer server;
    // The same port that refused until now, so the source itself needs no change.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, port));
    timers.advance(model->retryDelay().count());
    ASSERT_TRUE(waitUntil([&] { return server.hasPendingConnections(); }));
    ASSERT_TRUE(waitUntil([&] { return !model->retryPending(); }));
    // The delay goes back as soon as the link is up, not when the next failure comes.
    EXPECT_EQ(model->retryDelay(), 3000ms);

    // It drops the connection: the next attempt waits 3 s again.
    QTcpSocket* accepted = server.nextPendingConnection();
    // The server stops listening before the connection is cut, so the link finds the port closed
    // when it tries again. close() leaves the accepted socket alone, so it can still be aborted
    // afterwards.
    server.close();
    accepted->abort();
    ASSERT_TRUE(waitUntil([&] { return model->retryPending(); }));
    EXPECT_EQ(model->retryDelay(), 3000ms);
    // Counted from here, because the attempt that connected was itself a retry.
    const qsizetype before = telemetry.retries.size();
    timers.advance(3000);
    ASSERT_TRUE(waitUntil([&] { return telemetry.retries.size() == before + 1; }));
    EXPECT_EQ(telemetry.retries.last().delayMs, 3000);

    // Every source switched off: no retry, and the delay is back at 3 s.
    NmeaSourceConfig off = tcpSource("t", port);
    // The id is still "t", so this replaces the only source and leaves nothing to retry.
    off.enabled = false;
    ASSERT_TRUE(upsert(*model, off));
    ASSERT_TRUE(waitUntil([&] { return !model->retryPending(); }));
    EXPECT_EQ(model->retryDelay(), 3000ms);
}

TEST_F(InstrumentsViewModelTest, DeviceLocationStopsOnlyWhileAnInstrumentPositionIsFresh)
{
    auto model = make();
    ASSERT_TRUE(loaded(*model));
    EXPECT_TRUE(platform.updating) << "no instrument: device updates run";
    const quint16 port = LinkTestSupport::freeUdpPort();
    ASSERT_TRUE(upsert(*model, udpSource("gps", port)));
    EXPECT_TRUE(platform.updating) << "a configured instrument that has sent nothing does not stop them";
    EXPECT_FALSE(location.instrumentPositionActive());

    PositionFix device;
    device.latitude = 50;
    device.longitude = 8;
    device.timestamp = clock.nowUtc();
    // The fix goes in at the platform end, so it passes through the location service and the
    // fusion before the checks below see it.
    platform.deliver(device);
    EXPECT_EQ(model->activeSources().positionSourceId, std::optional<QString>(QStringLiteral("device_location")));
    ASSERT_TRUE(location.lastPosition());
    EXPECT_EQ(location.lastPosition()->latitude, 50) << "fused fixes reach the location service";

    // The instrument's position arrives: device updates stop.
    LinkTestSupport::sendDatagram(port, kRmc);
    // Two separate waits, because the fusion changes its source first and the device updates stop
    // as a consequence of that.
    ASSERT_TRUE(waitUntil([&] { return model->activeSources().positionSourceId == QStringLiteral("gps"); }));
    ASSERT_TRUE(waitUntil([&] { return !platform.updating; }));
    EXPECT_TRUE(location.instrumentPositionActive());
    EXPECT_NEAR(location.lastPosition()->latitude, 48.1173, 1e-4);

    // The instrument goes silent: after 8 s device updates run again and take over.
    timers.advance(9000);
    ASSERT_TRUE(waitUntil([&] { return platform.updating; }));
    EXPECT_FALSE(location.instrumentPositionActive());
    // A latitude other than the earlier 50 shows that this fix came through and not the remembered
    // one.
    device.latitude = 51;
    platform.deliver(device);
    EXPECT_EQ(model->activeSources().positionSourceId, std::optional<QString>(QStringLiteral("device_location")));
    EXPECT_EQ(location.lastPosition()->latitude, 51);

    // Fresh again, then no longer providing position: device updates start again at once.
    LinkTestSupport::sendDatagram(port, kRmc);
    ASSERT_TRUE(waitUntil([&] { return !platform.updating; }));
    // Same id and same port, only fewer data kinds. The link stays as it is, yet its fresh
    // position no longer counts. No time passes before the check, so this does not depend on the 8
    // s limit.
    ASSERT_TRUE(upsert(*model, udpSource("gps", port, {NmeaDataKind::heading, NmeaDataKind::speed})));
    EXPECT_TRUE(platform.updating);
}

TEST_F(InstrumentsViewModelTest, ReorderingTheFailoverOrder)
{
    auto model = make();
    ASSERT_TRUE(loaded(*model));
    // The sources are switched off, so the shared port 100 is not opened. Each new source joins
    // the end of the order, which gives a, b, c.
    for (const char* id : {"a", "b", "c"}) {
        NmeaSourceConfig c = udpSource(id, 100);
        c.enabled = false;
        ASSERT_TRUE(upsert(*model, c));
    }
    ASSERT_EQ(model->matrix().positionOrder, QStringList({"a", "b", "c"}));
    // `from` and `to` are indexes into the order of the given kind, and `to` is the place the
    // source has after the move.
    struct Case {
        const char* name;
        NmeaDataKind kind;
        int from;
        int to;
        QStringList order; // empty: nothing changes and nothing is written
    };
    // The cases share one model, so their order matters. Moving index 2 to 0 turns a, b, c into c,
    // a, b; moving index 0 to 2 then restores a, b, c. With three sources the last index is 2, so
    // 3 is out of range.
    const Case cases[] = {
        {"move to the front", NmeaDataKind::heading, 2, 0, {"c", "a", "b"}},
        {"move back", NmeaDataKind::heading, 0, 2, {"a", "b", "c"}},
        {"same place", NmeaDataKind::position, 1, 1, {}},
        {"out of range", NmeaDataKind::position, 0, 3, {}},
        {"negative", NmeaDataKind::position, -1, 0, {}},
        {"ais has no order", NmeaDataKind::ais, 0, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NavFailoverMatrix before = model->matrix();
        // Comparing the number of writes also catches a write that would store the same order
        // again.
        const int writes = prefs.writeCount();
        ASSERT_TRUE(finishTask(model->reorderMaster(c.kind, c.from, c.to)));
        if (c.order.isEmpty()) {
            EXPECT_EQ(model->matrix(), before);
            EXPECT_EQ(prefs.writeCount(), writes);
        } else {
            EXPECT_EQ(model->matrix().orderFor(c.kind), c.order);
            // Each kind has its own order: moving a source for heading leaves the one for position
            // alone.
            EXPECT_EQ(model->matrix().positionOrder, before.positionOrder);
            EXPECT_GT(prefs.writeCount(), writes);
            const auto json = nlohmann::json::parse(
                prefs.getString(QStringLiteral("instruments_matrix"))->toStdString());
            EXPECT_EQ(json.at("headingOrder").at(0), c.order[0].toStdString());
        }
    }
}

TEST_F(InstrumentsViewModelTest, SerialPortsAreListedAtMostEveryFiveSeconds)
{
    auto model = make();
    serial.ports = {QStringLiteral("/dev/ttyUSB0")};
    // The first call reads the backend and keeps the answer; the five seconds start here.
    EXPECT_EQ(model->availableSerialPorts(), QStringList{"/dev/ttyUSB0"});
    serial.ports = {QStringLiteral("/dev/ttyUSB1")};
    // One millisecond short of five seconds, so the list kept from the first call is still the
    // answer although the backend has changed.
    clock.advanceMillis(4999);
    EXPECT_EQ(model->availableSerialPorts(), QStringList{"/dev/ttyUSB0"});
    // The argument true passes over the kept list and asks the backend again.
    EXPECT_EQ(model->availableSerialPorts(true), QStringList{"/dev/ttyUSB1"});
    serial.ports = {QStringLiteral("/dev/ttyUSB2")};
    // Exactly 5000 ms is already old enough for a new reading.
    clock.advanceMillis(5000);
    EXPECT_EQ(model->availableSerialPorts(), QStringList{"/dev/ttyUSB2"});
    // An empty list is never answered from the cache.
    serial.ports = {};
    EXPECT_EQ(model->availableSerialPorts(true), QStringList{});
    serial.ports = {QStringLiteral("/dev/ttyACM0")};
    // No time has passed since the empty answer, so a kept list would still have been valid; the
    // backend is asked all the same.
    EXPECT_EQ(model->availableSerialPorts(), QStringList{"/dev/ttyACM0"});
}

TEST_F(InstrumentsViewModelTest, ScanAddsWhatItFinds)
{
    // The gateway has its own loopback address and sends the RMC sentence, while the UDP feed
    // further down carries AIS. That way the two finds differ in what they provide.
    FeedServer gateway(QStringLiteral("127.0.9.1"), kRmc, true);
    const quint16 udpPort = LinkTestSupport::freeUdpPort();
    DiscoveryTables tables = loopbackTables();
    tables.udpPorts = {udpPort};
    tables.gateways = {{QStringLiteral("Gateway One"), QStringLiteral("127.0.9.1"), gateway.port()}};
    auto model = make(tables);
    ASSERT_TRUE(loaded(*model));

    QList<std::optional<QString>> progress;
    // Progress shows only while the scan runs, so it is collected at every change and searched
    // afterwards.
    QObject::connect(model.get(), &InstrumentsViewModel::changed, model.get(),
                     [&] { progress.append(model->scanProgress()); });
    auto scan = startTask(model->scan());
    // The flag is already set when startTask() returns, and this is what the second scan below
    // runs into.
    EXPECT_TRUE(model->isScanning());
    // A second scan while one runs answers nothing at once.
    EXPECT_EQ(finishTask(model->scan(), 1s), std::optional<QStringList>(QStringList()));

    // The UDP feed is a stream of AIS datagrams from the test (bounded).
    QUdpSocket sender;
    const QByteArray vdm = "!AIVDM,1,1,,B,177KQJ5000G?tO`K>RA1wUbN0TKH,0*5C\r\n";
    // A datagram sent before the scan listens is lost, so it is sent again every 50 ms, at most
    // 100 times or about 5 s. A connection at the gateway shows that the scan has moved on, and
    // sending can stop.
    for (int i = 0; i < 100 && gateway.connections == 0 && !scan->has_value(); ++i) {
        sender.writeDatagram(vdm, QHostAddress::LocalHost, udpPort);
        waitUntil([&] { return gateway.connections > 0 || scan->has_value(); }, 50ms);
    }
    ASSERT_TRUE(waitUntil([&] { return scan->has_value(); }, 20s));
    // Names come in the order of the search: the UDP port first, then the gateway.
    EXPECT_EQ(**scan, (QStringList{QStringLiteral("UDP :%1").arg(udpPort), QStringLiteral("Gateway One")}));
    EXPECT_FALSE(model->isScanning());
    EXPECT_EQ(model->scanProgress(), std::nullopt);
    EXPECT_TRUE(progress.contains(QStringLiteral("UDP 0.0.0.0:%1").arg(udpPort)));

    const QList<NmeaSourceConfig> sources = model->sources();
    ASSERT_EQ(sources.size(), 2);
    // The first source added to an empty list takes the id src_primary.
    EXPECT_EQ(sources[0].id, QStringLiteral("src_primary"));
    EXPECT_EQ(sources[0].name, QStringLiteral("UDP :%1").arg(udpPort));
    EXPECT_EQ(sources[0].transport, NmeaTransport::udp);
    EXPECT_EQ(sources[0].host, QString());
    EXPECT_EQ(sources[0].port, udpPort);
    // Only AIS sentences arrived on this port, so AIS is all the new source is set to provide. The
    // gateway's RMC sentence gives position, heading and speed instead.
    EXPECT_EQ(sources[0].provides, QList<NmeaDataKind>{NmeaDataKind::ais});
    // The id is made from the clock's microseconds, which can be foretold because the clock is
    // fake and stands still. The suffix keeps ids from the same instant apart.
    EXPECT_EQ(sources[1].id, QStringLiteral("src_%1_1").arg(clock.nowMicros()));
    EXPECT_EQ(sources[1].name, QStringLiteral("Gateway One"));
    EXPECT_EQ(sources[1].host, QStringLiteral("127.0.9.1"));
    EXPECT_EQ(sources[1].provides,
              (QList<NmeaDataKind>{NmeaDataKind::position, NmeaDataKind::heading, NmeaDataKind::speed}));
    EXPECT_TRUE(sources[0].enabled && sources[1].enabled);
    ASSERT_EQ(telemetry.scans.size(), 1);
    EXPECT_EQ(telemetry.scans[0].outcome, QStringLiteral("success"));
    EXPECT_EQ(telemetry.scans[0].addedCount, 2);
    EXPECT_EQ(telemetry.scans[0].foundCount, 2);
    EXPECT_EQ(telemetry.sources.size(), 2);
    EXPECT_NE(model->hub().linkFor(QStringLiteral("src_primary")), nullptr) << "added sources are connected";

    // What is configured is not looked for again: nothing new, an empty scan.
    ASSERT_TRUE(waitUntil([&] { return gateway.connections == 2; })); // the new source's own link
    EXPECT_EQ(finishTask(model->scan(), 10s), std::optional<QStringList>(QStringList()));
    // One connection came from the first scan and one from the source it added. A third would mean
    // that the second scan had tried the configured gateway again.
    EXPECT_EQ(gateway.connections, 2);
    ASSERT_EQ(telemetry.scans.size(), 2);
    EXPECT_EQ(telemetry.scans[1].outcome, QStringLiteral("empty"));
}

TEST_F(InstrumentsViewModelTest, ACancelledScanAddsNothing)
{
    // Accepts the connection and sends nothing, so the scan stays waiting at this gateway and can
    // be cancelled there.
    FeedServer silent(QStringLiteral("127.0.9.1"), "", false);
    DiscoveryTables tables = loopbackTables();
    tables.gateways = {{QStringLiteral("Quiet"), QStringLiteral("127.0.9.1"), silent.port()}};
    // Shorter than the 2 s of the shared tables, so the wait for the silent gateway is brief in
    // any case.
    tables.gatewayReadTimeout = 300ms;
    auto model = make(tables);
    ASSERT_TRUE(loaded(*model));
    auto scan = startTask(model->scan());
    // Cancelling waits until the gateway has been reached, so the scan is certain to be under way.
    ASSERT_TRUE(waitUntil([&] { return silent.connections == 1; }));
    model->cancelScan();
    ASSERT_TRUE(waitUntil([&] { return scan->has_value(); }));
    // A cancelled scan still completes, with an empty list, so whoever awaits it is not left
    // hanging.
    EXPECT_TRUE((*scan)->isEmpty());
    EXPECT_TRUE(model->sources().isEmpty());
    ASSERT_EQ(telemetry.scans.size(), 1);
    EXPECT_EQ(telemetry.scans[0].outcome, QStringLiteral("cancelled"));
    EXPECT_FALSE(model->isScanning());
}

TEST_F(InstrumentsViewModelTest, LiveNotificationsAreCoalescedTo100Milliseconds)
{
    auto model = make();
    ASSERT_TRUE(loaded(*model));
    timers.advance(1500); // the last notification, of the tick at 1 s, is 500 ms old
    // Connected after the time was moved on, so notifications from loading and from the first tick
    // are not counted.
    SignalRecorder<> changes(model.get(), &InstrumentsViewModel::changed);
    AisTestEncoder::Position vessel;
    // Each round uses another MMSI, so the 20 messages make 20 vessels. Finding all of them at the
    // end shows that holding back notifications loses no data.
    for (int i = 0; i < 20; ++i) {
        vessel.mmsi = 244670000 + i;
        const TaggedNmeaLine line{QStringLiteral("feed"), AisTestEncoder::classA(vessel).sentence()};
        // The line is given by hand to both the AIS service and the fusion, so no link or event
        // loop has a say in the timing.
        model->aisService().handleLine(line);
        model->fusion().handleLine(line);
    }
    EXPECT_EQ(changes.count(), 1) << "the first at once";
    timers.advance(99);
    EXPECT_EQ(changes.count(), 1);
    timers.advance(1);
    EXPECT_EQ(changes.count(), 2) << "the rest in one, 100 ms later";
    // 1500 + 100 + 400 ms brings the time to 2 s, where the tick is due.
    timers.advance(400);
    EXPECT_EQ(changes.count(), 3) << "the live signals of the tick at 2 s";
    EXPECT_EQ(model->aisService().state().vessels.size(), 20);

    // A user's change notifies at once.
    model->setExpandedSourceId(QStringLiteral("feed"));
    // No time has passed since the tick's notification, so this one was not held back for the 100
    // ms.
    EXPECT_EQ(changes.count(), 4);
}

TEST_F(InstrumentsViewModelTest, SourcesAreStoredAndReportedAndRemovedWithoutAsking)
{
    auto model = make();
    ASSERT_TRUE(loaded(*model));
    NmeaSourceConfig serialSource = model->newSource(QStringLiteral("Compass"), NmeaTransport::serial);
    EXPECT_EQ(serialSource.id, QStringLiteral("src_%1").arg(clock.nowMicros()));
    EXPECT_EQ(serialSource.port, 0);
    EXPECT_EQ(serialSource.host, QString());
    EXPECT_EQ(model->newSource(QString(), NmeaTransport::tcp).host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(model->newSource(QString(), NmeaTransport::tcp).port, 10110);
    EXPECT_EQ(model->newSource(QString(), NmeaTransport::udp).port, 10112);
    serialSource.serialPort = QStringLiteral("/dev/ttyUSB0");
    serialSource.baudRate = 4800;
    serialSource.provides = {NmeaDataKind::heading};
    ASSERT_TRUE(upsert(*model, serialSource));
    ASSERT_EQ(serial.opens.size(), 1);

    ASSERT_EQ(telemetry.sources.size(), 1);
    // A reference into the recorder's list, so it must not be used after the removal below has
    // added another record.
    const InstrumentsSourceRecord& added = telemetry.sources[0];
    EXPECT_EQ(added.action, QStringLiteral("added"));
    EXPECT_EQ(added.transport, QStringLiteral("serial"));
    EXPECT_TRUE(added.sourceEnabled);
    EXPECT_TRUE(added.hasValidEndpoint);
    EXPECT_EQ(added.provides, QStringList{"heading"});
    EXPECT_EQ(added.connectionChanged, std::optional<bool>(true));
    EXPECT_EQ(added.baudRate, std::optional<int>(4800));

    // A new model reads the same back.
    {
        // Reads the same store as the first model. Loading reports no source: the count after the
        // removal is 2, one for adding and one for removing.
        InstrumentsViewModel reloaded([] { return false; }, location,
                                      {prefs, clock, timers, serial, telemetry, loopbackTables(), nullptr});
        ASSERT_TRUE(loaded(reloaded));
        ASSERT_EQ(reloaded.sources().size(), 1);
        EXPECT_EQ(reloaded.sources()[0], serialSource);
    }

    // The source is opened out first, so that the removal has this state to clear as well.
    model->setExpandedSourceId(serialSource.id);
    ASSERT_TRUE(finishTask(model->removeSource(serialSource.id)));
    EXPECT_TRUE(model->sources().isEmpty());
    EXPECT_EQ(model->expandedSourceId(), std::nullopt);
    EXPECT_EQ(model->hub().linkFor(serialSource.id), nullptr);
    ASSERT_EQ(telemetry.sources.size(), 2);
    EXPECT_EQ(telemetry.sources[1].action, QStringLiteral("removed"));
    // A removal leaves the field empty, where an update would say true or false.
    EXPECT_EQ(telemetry.sources[1].connectionChanged, std::nullopt);
    // The key stays and holds an empty list; it is not deleted with the last source.
    EXPECT_EQ(prefs.getString(QStringLiteral("instruments_sources")), std::optional<QString>(QStringLiteral("[]")));

    // Removing an unknown id reports nothing.
    ASSERT_TRUE(finishTask(model->removeSource(QStringLiteral("nobody"))));
    EXPECT_EQ(telemetry.sources.size(), 2);
}

TEST_F(InstrumentsViewModelTest, DisposeStopsLinksTimersAndNotifications)
{
    auto model = make();
    ASSERT_TRUE(loaded(*model));
    const quint16 port = LinkTestSupport::freeUdpPort();
    ASSERT_TRUE(upsert(*model, udpSource("u", port)));
    LinkTestSupport::sendDatagram(port, kRmc);
    // A position has to get through first, which proves that the link and the fusion were working
    // before they are stopped.
    ASSERT_TRUE(waitUntil([&] { return model->activeSources().positionSourceId.has_value(); }));
    QList<PositionFix> fused;
    QObject::connect(model->positions(), &PositionFixStream::fixReceived, model.get(),
                     [&](const PositionFix& fix) { fused.append(fix); });

    // Connected before dispose(), so a notification sent by the disposal itself would be counted
    // too.
    SignalRecorder<> changes(model.get(), &InstrumentsViewModel::changed);
    ASSERT_TRUE(finishTask(model->dispose()));
    EXPECT_EQ(model->hub().linkFor(QStringLiteral("u")), nullptr);
    EXPECT_TRUE(model->hub().statuses().isEmpty());
    // The link is gone, so the line goes straight to the fusion, which must no longer pass on a
    // fix. trimmed() takes off the line ending that a link's raw bytes carry.
    model->fusion().handleLine({QStringLiteral("u"), QString::fromLatin1(kRmc).trimmed()});
    // A minute is longer than the 30 s ceiling of the retries and the 8 s of freshness, so a timer
    // left running would have fired by now.
    timers.advance(60'000);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_TRUE(fused.isEmpty());
    EXPECT_FALSE(model->retryPending());
}

TEST(InstrumentsViewModelApplication, ReportsToTheApplicationsTelemetry)
{
    // The recorder is set up before the model, so spans from loading would be caught as well.
    RecordedTelemetry recorded;
    MemoryPreferenceStore store;
    ScriptedPlatformLocation platform;
    OwnLocationService location(platform, SystemClock::instance(), QtTimerSource::instance());
    // application() supplies the real surroundings and takes only the store from the test. This
    // shows that the model's reports arrive as spans; the other tests replace that part with a
    // recorder.
    InstrumentsViewModel model([] { return false; }, location, InstrumentsEnvironment::application(store));
    ASSERT_TRUE(waitUntil([&] { return model.isLoaded(); }));
    NmeaSourceConfig off = udpSource("u", 10112);
    // Switched off, so the test opens no link on a fixed port of the machine it runs on.
    off.enabled = false;
    ASSERT_TRUE(finishTask(model.upsertSource(off)));
    const std::vector<SpanRecord> spans = recorded.spans();
    // Exactly one span: loading an empty store reports nothing, and adding the source reports
    // once.
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].name, QStringLiteral("instruments.source"));
    ASSERT_NE(spans[0].attribute(QStringLiteral("instruments.action")), nullptr);
    EXPECT_EQ(*spans[0].attribute(QStringLiteral("instruments.action")),
              (TelemetryAttribute{QStringLiteral("instruments.action"), QStringLiteral("added")}));
}
