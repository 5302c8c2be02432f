// Instrument discovery against real peers on loopback addresses only (127.0.9.x serves as the
// "local network"): classifying what a feed sends, probing TCP feeds, listening on UDP ports,
// naming, skipping what is known or found, and cancelling. The application's own tables are
// looked at but never scanned.
#include "core/data/services/instruments/discovery/ais_discovery_service.h"

#include "core/data/services/instruments/discovery/nmea_capability_classifier.h"
#include "core/utils/timer_source.h"
#include "tests/core/data/services/instruments/discovery/discovery_test_support.h"
#include "tests/core/data/services/instruments/support/link_test_support.h"
#include "tests/support/task_results.h"

#include <QUdpSocket>

#include <gtest/gtest.h>

namespace {

using Caps = NmeaCapabilities;
using namespace std::chrono_literals;

const QByteArray kRmc = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n";
const QByteArray kVdm = "!AIVDM,1,1,,B,177KQJ5000G?tO`K>RA1wUbN0TKH,0*5C\r\n";
// Own ship's report in AIS form, so it counts as both AIS and navigation data.
const QByteArray kVdo = "!AIVDO,1,1,,A,B5NJ;PP005l4ot5Isbl03wsUkP06,0*60\r\n";

// Loopback tables: nothing of the application's real ones.
DiscoveryTables loopbackTables()
{
    // Returning no prefix switches the network sweep off; a test that wants one supplies its own
    // prefix and host range. The timeouts of 2 to 3 s keep a silent peer from holding a phase up
    // for long.
    DiscoveryTables tables;
    tables.udpListen = 3000ms;
    tables.gatewayConnectTimeout = 2000ms;
    tables.gatewayReadTimeout = 2000ms;
    tables.sweepConnectTimeout = 2000ms;
    tables.sweepReadTimeout = 2000ms;
    tables.subnetPrefix = [] { return std::optional<QString>(); };
    return tables;
}

} // namespace

TEST(NmeaCapabilityClassifier, Lines)
{
    struct Case {
        const char* line;
        // First flag: AIS traffic. Second flag: navigation data such as position, course or
        // heading.
        Caps expected;
    };
    // A $ sentence needs a comma right after its type, while !AIVDM counts without one. The check
    // starts at the $ or ! wherever it stands: in xx!AIVD it is at 2, and six characters from
    // there need a length of 8, but there are 7.
    const Case cases[] = {
        {"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A", {false, true}},
        {"$GNGGA,1", {false, true}},
        {"$IIVTG,x", {false, true}},
        {"$HEHDT,274.07,T", {false, true}},
        {"$INTHS,1", {false, true}},
        {"$GPGLL,1", {false, true}},
        {"$GPGNS,1", {false, true}},
        {"$GPRMC", {false, false}},     // no comma
        {"$GPXDR,A,1", {false, false}}, // not a navigation type
        {"!AIVDM,1,1,,B,1", {true, false}},
        {"!BSVDM,", {true, false}},
        {"!AIVDO,1", {true, true}},
        {"!AIVDX,1", {false, false}},
        {"junk$GPRMC,x", {false, true}}, // whatever precedes the start
        {"  !AIVDM  ", {true, false}},   // trimmed
        {"!AIVD", {false, false}},       // 5 characters
        {"$GPRM", {false, false}},
        {"xx!AIVD", {false, false}},           // "!" at 2 needs 8 characters
        {"\\s:1*00\\!AIVDM,1", {true, false}}, // behind a tag block
        {"$GPRMC,1 !AIVDM", {true, true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NmeaCapabilityClassifier::classifyLine(QString::fromUtf8(c.line)), c.expected) << c.line;

    // The flags of the lines are combined, so RMC on one line and VDM on the next give both. A
    // line feed ends a sentence, hence $GPR and MC,1 stay two useless halves.
    EXPECT_EQ(NmeaCapabilityClassifier::classifyText(QStringLiteral("$GPRMC,1\n!AIVDM,1\nxx")), (Caps{true, true}));
    EXPECT_EQ(NmeaCapabilityClassifier::classifyText(QStringLiteral("$GPR\nMC,1")), (Caps{false, false}));
}

TEST(NmeaCapabilityClassifier, ReadsAStreamPieceByPieceUpTo64KiB)
{
    // A sentence split across pieces, a UTF-8 character split across pieces, an unfinished line.
    NmeaCapabilityClassifier stream;
    // 0xC3 0xA9 is one character in UTF-8, cut in the middle here. The second piece also ends
    // inside a sentence, which the third completes.
    stream.feed("\xc3");
    stream.feed("\xa9 junk\n$GP");
    EXPECT_EQ(stream.capabilities(), (Caps{false, false}));
    stream.feed("RMC,1\n!AIV");
    // Asking for the result between pieces must not use up the unfinished rest: !AIV is kept and
    // becomes !AIVDM,1 with the next piece.
    EXPECT_EQ(stream.capabilities(), (Caps{false, true}));
    stream.feed("DM,1"); // no line feed yet: counted as it stands
    EXPECT_EQ(stream.capabilities(), (Caps{true, true}));

    // Malformed UTF-8 is replaced, not a reason to stop.
    NmeaCapabilityClassifier broken;
    broken.feed("\xff\xfe\n$GPGGA,1\n");
    EXPECT_EQ(broken.capabilities(), (Caps{false, true}));

    // After 64 KiB nothing more is read.
    NmeaCapabilityClassifier flood;
    const QByteArray junk(70 * 1024, 'x');
    flood.feed(junk);
    EXPECT_TRUE(flood.isFull());
    // 70 KiB arrive in one piece, yet just the first 65536 bytes are taken: the limit cuts through
    // a piece and does not wait for the next.
    EXPECT_EQ(flood.bytesRead(), 64 * 1024);
    flood.feed("\n!AIVDM,1\n");
    EXPECT_EQ(flood.capabilities(), (Caps{false, false}));
    // Up to the limit it is read.
    NmeaCapabilityClassifier edge;
    // The appended line with its two line feeds is 10 bytes, so the total is exactly 65536 and its
    // last byte still counts.
    edge.feed(QByteArray(64 * 1024 - 10, 'x') + "\n!AIVDM,1\n");
    EXPECT_EQ(edge.capabilities(), (Caps{true, false}));
}

TEST(DiscoveryTables, PrivateAddressesAndTheNetworkPrefix)
{
    // In 172.x.x.x only 16 to 31 as the second part is private, so 15 and 32 test just outside
    // both edges. Four parts are needed, and the second must be a number.
    const std::pair<const char*, bool> addresses[] = {
        {"10.0.0.7", true},    {"192.168.1.20", true}, {"172.16.0.1", true},   {"172.31.255.1", true},
        {"172.15.0.1", false}, {"172.32.0.1", false},  {"192.169.1.1", false}, {"8.8.8.8", false},
        {"127.0.0.1", false},  {"10.0.0", false},      {"fe80::1", false},     {"10.x.0.1", false},
        {"10.0.a.b", true}, // only the first two parts are read
    };
    for (const auto& [address, isPrivate] : addresses)
        EXPECT_EQ(DiscoveryTables::isPrivateIpv4(QString::fromLatin1(address)), isPrivate) << address;

    EXPECT_EQ(DiscoveryTables::localSubnetPrefix({"127.0.0.1", "::1", "8.8.4.4", "192.168.1.20", "10.0.0.7"}),
              std::optional<QString>(QStringLiteral("192.168.1")));
    EXPECT_EQ(DiscoveryTables::localSubnetPrefix({"127.0.0.1", "fe80::1"}), std::nullopt) << "no sweep without one";
}

TEST(AisDiscoveryService, NamesUdpFeeds)
{
    AisDiscoveryService discovery(DiscoveryTables::defaults(), QtTimerSource::instance());
    const std::tuple<const char*, int, const char*> cases[] = {
        {"127.0.0.1", 10110, "Sim GPS Primary"},   {"0.0.0.0", 2004, "Sim Own-ship AIVDO"},
        {"192.168.1.1", 2000, "Digital Yacht"},    {"192.168.4.1", 60001, "Actisense W2K"},
        {"10.0.0.7", 5000, "UDP 10.0.0.7:5000"},   {"127.0.0.1", 4000, "UDP :4000"},
        {"10.0.0.7", 10110, "UDP 10.0.0.7:10110"}, // simulators only for local senders
    };
    for (const auto& [address, port, label] : cases)
        EXPECT_EQ(discovery.udpLabel(QString::fromLatin1(address), port), QString::fromUtf8(label)) << address << port;
}

TEST(AisDiscoveryService, ProbesTcpFeeds)
{
    struct Case {
        const char* name;
        QByteArray feed;
        bool close;
        std::chrono::milliseconds readTimeout;
        std::optional<Caps> found;
    };
    // One kind alone does not end a read, as the other may still follow; the server must close or
    // the time run out. With 30 s windows, a probe that ends early does so for the reason the case
    // names. Just the silent feed runs into its timeout.
    const Case cases[] = {
        {"RMC only, then closed", kRmc + kRmc, true, 30s, Caps{false, true}},
        {"VDM only, then closed", kVdm, true, 30s, Caps{true, false}},
        {"VDO: both kinds", kVdo, true, 30s, Caps{true, true}},
        // Both kinds end the read at once, long before the read window.
        {"RMC and VDM, kept open", kRmc + kVdm, false, 30s, Caps{true, true}},
        {"nothing usable, then closed", "hello\r\n$GPXDR,A\r\n", true, 30s, std::nullopt},
        {"silent", "", false, 200ms, std::nullopt},
        // 64 KiB end the read too; what follows them is not looked at.
        {"a flood without a line, kept open", QByteArray(70 * 1024, 'x') + "\n" + kVdm, false, 30s, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FeedServer server(QStringLiteral("127.0.9.1"), c.feed, c.close);
        ASSERT_TRUE(server.isListening());
        AisDiscoveryService discovery(loopbackTables(), QtTimerSource::instance());
        const AisEndpoint endpoint{QStringLiteral("127.0.9.1"), server.port(), QStringLiteral("Feed"), {}, false};
        // The outer optional tells whether the task finished at all, the inner one whether the
        // probe found a feed.
        const std::optional<std::optional<AisEndpoint>> probed = finishTask(
            discovery.probe(endpoint, 2s, c.readTimeout));
        ASSERT_TRUE(probed) << "the probe ended";
        ASSERT_EQ(probed->has_value(), c.found.has_value());
        if (c.found) {
            EXPECT_EQ(**probed, endpoint.withCapabilities(*c.found));
        }
        EXPECT_EQ(server.connections, 1);
    }

    // Refused: not found.
    AisDiscoveryService discovery(loopbackTables(), QtTimerSource::instance());
    // A refused connection gives the same empty answer as a silent feed, so a caller cannot tell
    // them apart by the result.
    const AisEndpoint refused{QStringLiteral("127.0.0.1"), int(closedLoopbackPort()), std::nullopt, {}, false};
    const std::optional<std::optional<AisEndpoint>> refusedProbe = finishTask(discovery.probe(refused, 2s, 2s));
    ASSERT_TRUE(refusedProbe);
    EXPECT_FALSE(refusedProbe->has_value());
}

TEST(AisDiscoveryService, ScansUdpPortsSimulatorsGatewaysAndTheNetwork)
{
    FeedServer gateway(QStringLiteral("127.0.9.1"), kRmc, true);
    FeedServer simulator(QStringLiteral("127.0.9.3"), kVdm, true);
    FeedServer onTheNetwork(QStringLiteral("127.0.9.2"), kVdo, true);
    const quint16 udpPort = LinkTestSupport::freeUdpPort();
    const quint16 knownUdpPort = LinkTestSupport::freeUdpPort();

    DiscoveryTables tables = loopbackTables();
    tables.udpPorts = {udpPort, knownUdpPort};
    tables.gateways = {{QStringLiteral("Gateway One"), QStringLiteral("127.0.9.1"), gateway.port()}};
    tables.simulators = {{QStringLiteral("Sim Test"), QStringLiteral("127.0.9.3"), simulator.port()}};
    tables.subnetPrefix = [] { return std::optional<QString>(QStringLiteral("127.0.9")); };
    // Three hosts by three ports make nine pairs. Two of them, the gateway and the simulator, are
    // already found when the sweep starts.
    tables.sweepFirstHost = 1;
    tables.sweepLastHost = 3;
    tables.sweepPorts = {gateway.port(), simulator.port(), onTheNetwork.port()};
    AisDiscoveryService discovery(tables, QtTimerSource::instance());

    QStringList progress;
    auto scan = startTask(discovery.scan({AisEndpoint::udpKey(knownUdpPort)}, true,
                                         [&](const QString& label) { progress.append(label); }));
    // A feed on the UDP port: datagrams until the listen hears one (bounded).
    QUdpSocket sender;
    // A datagram sent before the port is bound is lost, so sending repeats up to 100 times with
    // waits of up to 50 ms. A connection to the gateway ends the loop, since gateways come after
    // the UDP phase.
    for (int i = 0; i < 100 && !scan->has_value() && gateway.connections == 0; ++i) {
        sender.writeDatagram("$GPGGA,1\r\n", QHostAddress::LocalHost, udpPort);
        waitUntil([&] { return scan->has_value() || gateway.connections > 0; }, 50ms);
    }
    ASSERT_TRUE(waitUntil([&] { return scan->has_value(); }, 20s));
    const QList<AisEndpoint>& found = **scan;

    // The order follows the phases: UDP ports, simulators, gateways, then the sweep.
    ASSERT_EQ(found.size(), 4);
    EXPECT_EQ(found[0], (AisEndpoint{QStringLiteral("127.0.0.1"), udpPort, QStringLiteral("UDP :%1").arg(udpPort),
                                     Caps{false, true}, true}));
    EXPECT_EQ(found[1], (AisEndpoint{QStringLiteral("127.0.9.3"), simulator.port(), QStringLiteral("Sim Test"),
                                     Caps{true, false}, false}));
    EXPECT_EQ(found[2], (AisEndpoint{QStringLiteral("127.0.9.1"), gateway.port(), QStringLiteral("Gateway One"),
                                     Caps{false, true}, false}));
    // No table entry names this one, so its name stays empty.
    EXPECT_EQ(found[3],
              (AisEndpoint{QStringLiteral("127.0.9.2"), onTheNetwork.port(), std::nullopt, Caps{true, true}, false}));
    // What an earlier phase found is not probed again by the sweep; the known UDP port is not
    // listened on.
    EXPECT_EQ(gateway.connections, 1);
    EXPECT_EQ(simulator.connections, 1);
    EXPECT_EQ(onTheNetwork.connections, 1);
    EXPECT_FALSE(progress.contains(QStringLiteral("UDP 0.0.0.0:%1").arg(knownUdpPort)));
    EXPECT_TRUE(progress.contains(QStringLiteral("UDP 0.0.0.0:%1").arg(udpPort)));
    EXPECT_TRUE(progress.contains(QStringLiteral("TCP 127.0.9.3:%1").arg(onTheNetwork.port())));

    // Without the simulators' switch they are not probed.
    FeedServer simulatorAgain(QStringLiteral("127.0.9.4"), kVdm, true);
    DiscoveryTables noSweep = loopbackTables();
    noSweep.simulators = {{QStringLiteral("Sim Test"), QStringLiteral("127.0.9.4"), simulatorAgain.port()}};
    AisDiscoveryService plain(noSweep, QtTimerSource::instance());
    // An empty progress callback is accepted. The expected value is a present but empty list: the
    // scan finished and found nothing.
    EXPECT_EQ(finishTask(plain.scan({}, false, {})), std::optional<QList<AisEndpoint>>(QList<AisEndpoint>{}));
    EXPECT_EQ(simulatorAgain.connections, 0);
}

TEST(AisDiscoveryService, CancelLetsRunningProbesEndAndStartsNoMore)
{
    // A server that accepts and says nothing keeps its probe reading for the whole 300 ms, which
    // leaves time to cancel while it runs.
    FeedServer silent(QStringLiteral("127.0.9.1"), "", false);
    DiscoveryTables tables = loopbackTables();
    tables.subnetPrefix = [] { return std::optional<QString>(QStringLiteral("127.0.9")); };
    tables.sweepFirstHost = 1;
    tables.sweepLastHost = 40;
    tables.sweepPorts = {silent.port()};
    // Hosts 1 and 2 make up the first batch, so a label for host 3 would mean that another batch
    // had started after the cancel.
    tables.sweepBatchSize = 2;
    tables.sweepReadTimeout = 300ms;
    AisDiscoveryService discovery(tables, QtTimerSource::instance());

    QStringList progress;
    auto scan = startTask(discovery.scan({}, false, [&](const QString& label) { progress.append(label); }));
    ASSERT_TRUE(waitUntil([&] { return silent.connections == 1; }));
    EXPECT_TRUE(discovery.cancel());
    // A cancelled scan still completes and delivers its list, here an empty one.
    ASSERT_TRUE(waitUntil([&] { return scan->has_value(); }));
    EXPECT_TRUE((*scan)->isEmpty());
    const QString third = QStringLiteral("TCP 127.0.9.3:%1").arg(silent.port());
    EXPECT_FALSE(progress.contains(third)) << progress.join(u'|').toStdString();

    // A new scan starts uncancelled.
    auto again = startTask(discovery.scan({}, false, {}));
    // A second connection shows that the earlier cancel does not stick. The scan is then cancelled
    // and awaited so that it is over before the service and the server go out of scope.
    ASSERT_TRUE(waitUntil([&] { return silent.connections == 2; }));
    discovery.cancel();
    ASSERT_TRUE(waitUntil([&] { return again->has_value(); }));
}
