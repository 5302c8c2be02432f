/*
 * Drives a single link through its life on each transport: connecting, receiving bytes, cutting
 * them into lines, and failing or being closed. TCP counts as connected once the socket is up,
 * while UDP and serial links stay connecting until their first data. Network peers are real
 * loopback sockets, so tests wait on the event loop for their effects, whereas silence is measured
 * in fake time that they advance by hand. Connection attempts are queued, and a disconnect makes a
 * waiting attempt stale, so that it leaves neither a link nor a telemetry record. Every attempt
 * that runs to its end records an outcome.
 */
#include "core/data/services/instruments/links/nmea_stream_service.h"

#include "tests/core/data/services/instruments/support/link_test_support.h"
#include "tests/core/data/services/instruments/support/recording_instruments_telemetry.h"
#include "tests/core/data/services/instruments/support/scripted_serial_backend.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_timer_source.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace LinkTestSupport;

namespace {

// Without a line end, so that tests can cut the sentence anywhere, add the ending they need and
// compare the delivered line with the constant itself.
const QByteArray kRmc = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A";
const QByteArray kGga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";

// A TCP server on loopback that keeps every connection it accepts.
class TcpPeer {
public:
    TcpPeer()
    {
        // Port 0 lets the system pick a free port, which port() then reports.
        _server.listen(QHostAddress::LocalHost, 0);
        // One newConnection signal can stand for several waiting connections, so the queue is
        // emptied each time.
        QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this] {
            while (QTcpSocket* socket = _server.nextPendingConnection())
                accepted.append(socket);
        });
    }
    quint16 port() const { return _server.serverPort(); }
    bool waitForConnections(int n)
    {
        return waitUntil([&] { return accepted.size() >= n; });
    }
    // Requires that connection i has been accepted, so tests call waitForConnections first. The
    // flush hands the bytes to the system now, which keeps two sends from being joined in Qt's
    // write buffer.
    void send(int i, const QByteArray& bytes)
    {
        accepted.at(i)->write(bytes);
        accepted.at(i)->flush();
    }

    // The sockets belong to the server and go with it. QPointer turns null if one is deleted
    // earlier.
    QList<QPointer<QTcpSocket>> accepted;

private:
    QTcpServer _server;
};

NmeaSourceConfig tcpSource(quint16 port, QString host = QStringLiteral("127.0.0.1"))
{
    NmeaSourceConfig c;
    c.id = QStringLiteral("tcp");
    c.transport = NmeaTransport::tcp;
    c.host = std::move(host);
    c.port = port;
    return c;
}

NmeaSourceConfig udpSource(quint16 port)
{
    NmeaSourceConfig c;
    c.id = QStringLiteral("udp");
    c.transport = NmeaTransport::udp;
    c.port = port;
    return c;
}

// 4800 baud is the standard speed of NMEA 0183.
NmeaSourceConfig serialSource(QString name, int baud = 4800)
{
    NmeaSourceConfig c;
    c.id = QStringLiteral("serial");
    c.transport = NmeaTransport::serial;
    c.serialPort = std::move(name);
    c.baudRate = baud;
    return c;
}

// The link is declared last, so it is destroyed before the lists its signals write to and before
// the clock, timers and backend it was given.
class NmeaStreamServiceTest : public ::testing::Test {
protected:
    NmeaStreamServiceTest()
    {
        QObject::connect(&link, &NmeaStreamService::lineReceived, &link,
                         [this](const QString& line) { lines.append(line); });
        QObject::connect(&link, &NmeaStreamService::statusChanged, &link,
                         [this](NmeaLinkStatus status) { statuses.append(status); });
    }

    // True means that the attempt has ended, whatever its outcome. A refused connection also
    // returns true, so tests check the status separately.
    bool connectTo(const NmeaSourceConfig& config) { return finish(link.connectConfig(config)); }
    bool waitForStatus(NmeaLinkStatus status)
    {
        return waitUntil([&] { return link.status() == status; });
    }

    FakeClock clock;
    FakeTimerSource timers{&clock};
    ScriptedSerialBackend serial;
    RecordingInstrumentsTelemetry telemetry;
    QStringList lines;
    QList<NmeaLinkStatus> statuses;
    NmeaStreamService link{NmeaLinkContext{clock, timers, serial, telemetry}};
};

using S = NmeaLinkStatus;

} // namespace

TEST_F(NmeaStreamServiceTest, TcpDeliversLinesAndFailsAfterSilence)
{
    TcpPeer peer;
    ASSERT_TRUE(connectTo(tcpSource(peer.port())));
    EXPECT_EQ(statuses, (QList<S>{S::connecting, S::connected})) << "connected at once";
    EXPECT_EQ(telemetry.connectOutcomes(), QStringList{"connected"});
    // One record for the change to connecting and one for the change to connected, the second
    // carrying the endpoint.
    ASSERT_EQ(telemetry.linkStatuses.size(), 2);
    EXPECT_EQ(telemetry.linkStatuses[1].previousStatus, QStringLiteral("connecting"));
    EXPECT_EQ(telemetry.linkStatuses[1].status, QStringLiteral("connected"));
    EXPECT_EQ(telemetry.linkStatuses[1].transport, QStringLiteral("tcp"));
    EXPECT_EQ(telemetry.linkStatuses[1].host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(telemetry.linkStatuses[1].port, peer.port());
    ASSERT_TRUE(peer.waitForConnections(1));

    // The first write holds one whole line and 20 bytes of the next. Only the whole line may come
    // out, and the rest must be kept until the second write completes it.
    peer.send(0, kRmc + "\r\n" + kGga.left(20));
    ASSERT_TRUE(waitUntil([&] { return lines.size() == 1; }));
    peer.send(0, kGga.mid(20) + "\r\n");
    ASSERT_TRUE(waitUntil([&] { return lines.size() == 2; }));
    EXPECT_EQ(lines, (QStringList{kRmc, kGga}));

    // Silence is checked at ticks 10 s apart against a limit of 15 s. A link can therefore stay up
    // for as long as 25 s of silence: with 15 s at one tick it still passes, and the next tick
    // finds 25 s.
    timers.advance(10'000);
    EXPECT_EQ(link.status(), S::connected) << "10 s of silence is allowed";
    timers.advance(10'000);
    EXPECT_EQ(link.status(), S::error) << "the tick at 20 s finds more than 15 s of silence";
    // An error differs from a disconnect here, which clears the configuration.
    EXPECT_FALSE(link.currentConfig() == std::nullopt) << "a failed link keeps its configuration";
    ASSERT_TRUE(waitUntil([&] { return peer.accepted.at(0)->state() != QAbstractSocket::ConnectedState; }))
        << "and closes its socket";
}

TEST_F(NmeaStreamServiceTest, SilenceIsCountedFromTheLastData)
{
    TcpPeer peer;
    ASSERT_TRUE(connectTo(tcpSource(peer.port())));
    ASSERT_TRUE(peer.waitForConnections(1));
    // Fake time stands still during the real wait below, so the data is stamped at exactly 6 s.
    // Counted from the connect instead, the tick at 20 s would already find more than 15 s and
    // fail the link.
    timers.advance(6'000);
    peer.send(0, kRmc + "\n");
    ASSERT_TRUE(waitUntil([&] { return lines.size() == 1; }));
    timers.advance(14'000);
    EXPECT_EQ(link.status(), S::connected) << "14 s after the last data at the 20 s tick";
    timers.advance(10'000);
    EXPECT_EQ(link.status(), S::error) << "24 s after it at the 30 s tick";
}

TEST_F(NmeaStreamServiceTest, TcpPeerClosingIsAnError)
{
    TcpPeer peer;
    ASSERT_TRUE(connectTo(tcpSource(peer.port())));
    ASSERT_TRUE(peer.waitForConnections(1));
    // The data and the close follow each other directly and may reach the link together. It has to
    // read what is waiting before it reports the error, or the last line would be lost.
    peer.send(0, kRmc + "\n");
    peer.accepted.at(0)->disconnectFromHost();
    ASSERT_TRUE(waitForStatus(S::error));
    EXPECT_EQ(lines, QStringList{kRmc}) << "what came before the close is delivered";
    EXPECT_EQ(statuses.back(), S::error);
}

TEST_F(NmeaStreamServiceTest, FailedAndInvalidConnects)
{
    ASSERT_TRUE(connectTo(tcpSource(closedLoopbackPort())));
    EXPECT_EQ(link.status(), S::error);
    ASSERT_EQ(telemetry.connects.size(), 1);
    EXPECT_EQ(telemetry.connects[0].outcome, QStringLiteral("error"));
    EXPECT_EQ(telemetry.connects[0].error, QStringLiteral("connect_failed"));
    EXPECT_FALSE(telemetry.connects[0].baudRate) << "the baud rate goes with serial sources only";

    // The missing host makes this endpoint invalid, so the port number plays no part. It is
    // recorded under its own outcome, apart from a connection that was tried and refused.
    ASSERT_TRUE(connectTo(tcpSource(10110, QString())));
    EXPECT_EQ(link.status(), S::error);
    EXPECT_EQ(telemetry.connects.back().outcome, QStringLiteral("invalid_endpoint"));
    EXPECT_EQ(telemetry.connects.back().error, QStringLiteral("invalid_endpoint"));

    // The top-level domain invalid is reserved and never resolves, so the lookup fails on any
    // network.
    ASSERT_TRUE(connectTo(tcpSource(closedLoopbackPort(), QStringLiteral("no-such-host.invalid"))));
    EXPECT_EQ(link.status(), S::error) << "a host name that does not resolve";
}

TEST_F(NmeaStreamServiceTest, SameEndpointIsKeptAndOtherEndpointsReconnect)
{
    TcpPeer peer;
    NmeaSourceConfig config = tcpSource(peer.port());
    ASSERT_TRUE(connectTo(config));
    const int generation = link.generation();
    // The name, the kinds of data and the antenna offset are not part of the endpoint. Changing
    // them must not cost the open connection, so the attempt is skipped and the generation stays.
    config.name = QStringLiteral("renamed");
    config.provides = {NmeaDataKind::ais};
    config.antennaOffsetSternMeters = 4;
    ASSERT_TRUE(connectTo(config));
    EXPECT_EQ(link.generation(), generation);
    EXPECT_EQ(telemetry.connectOutcomes(), (QStringList{"connected", "skipped_same"}));
    EXPECT_EQ(telemetry.connects.back().durationMs, 0);
    // The skipped attempt does not store the new record either, so the link's own copy can lag
    // behind the source in such fields.
    EXPECT_EQ(link.currentConfig()->name, QString()) << "the current configuration stays";

    TcpPeer other;
    ASSERT_TRUE(connectTo(tcpSource(other.port())));
    EXPECT_EQ(link.status(), S::connected);
    EXPECT_EQ(link.currentConfig()->port, other.port());
    // The count of 1 also shows that the skipped attempt opened no second connection to the first
    // peer.
    ASSERT_TRUE(waitUntil([&] {
        return peer.accepted.size() == 1 && peer.accepted[0]->state() != QAbstractSocket::ConnectedState;
    })) << "the first link is closed";
}

// Both calls are made before the event loop runs, so the second finds the first unfinished. It
// waits, then replaces the connection, and both attempts record their outcome.
TEST_F(NmeaStreamServiceTest, ConnectsAreQueuedAndANewerOneWins)
{
    TcpPeer first;
    TcpPeer second;
    const auto a = start(link.connectConfig(tcpSource(first.port())));
    const auto b = start(link.connectConfig(tcpSource(second.port())));
    ASSERT_TRUE(waitUntil([&] { return *a && *b; }));
    EXPECT_EQ(statuses, (QList<S>{S::connecting, S::connected, S::connecting, S::connected}))
        << "the second attempt starts when the first has finished";
    EXPECT_EQ(link.currentConfig()->port, second.port());
    EXPECT_EQ(telemetry.connectOutcomes(), (QStringList{"connected", "connected"}));
    ASSERT_TRUE(first.waitForConnections(1));
    ASSERT_TRUE(waitUntil([&] { return first.accepted[0]->state() != QAbstractSocket::ConnectedState; }));
}

TEST_F(NmeaStreamServiceTest, DisconnectMakesAWaitingAttemptStale)
{
    TcpPeer peer;
    // Started but not awaited: the link is already connecting when the disconnect below overtakes
    // the attempt.
    const auto attempt = start(link.connectConfig(tcpSource(peer.port())));
    ASSERT_TRUE(finish(link.disconnect()));
    // A stale attempt still has to end, or whoever waits for it would wait for good.
    ASSERT_TRUE(waitUntil([&] { return *attempt; }));
    EXPECT_EQ(link.status(), S::disconnected);
    EXPECT_EQ(statuses, (QList<S>{S::connecting, S::disconnected}));
    EXPECT_TRUE(telemetry.connects.isEmpty()) << "a stale attempt records nothing";
    EXPECT_FALSE(link.currentConfig());
    // The socket it got is destroyed, so the peer sees its connection end.
    ASSERT_TRUE(peer.waitForConnections(1));
    ASSERT_TRUE(waitUntil([&] { return peer.accepted[0]->state() != QAbstractSocket::ConnectedState; }));
    // Gives late socket signals time to arrive. None of them may move the link out of
    // disconnected.
    processEventsFor(std::chrono::milliseconds(50));
    EXPECT_EQ(link.status(), S::disconnected);
}

TEST_F(NmeaStreamServiceTest, MalformedUtf8IsReplacedNotFatal)
{
    TcpPeer peer;
    ASSERT_TRUE(connectTo(tcpSource(peer.port())));
    ASSERT_TRUE(peer.waitForConnections(1));
    // The bytes ff and fe can never occur in UTF-8, so each becomes one replacement character. The
    // write ends with c3, the first of the two bytes of é.
    peer.send(0, "\xff\xfe" + kRmc + "\r\nCAF\xc3");
    // Waiting for the first line makes sure that c3 has been read before its second byte, a9, is
    // sent. Decoding each read on its own would turn both halves into replacement characters.
    ASSERT_TRUE(waitUntil([&] { return !lines.isEmpty(); }));
    peer.send(0, "\xa9\n");
    ASSERT_TRUE(waitUntil([&] { return lines.size() == 2; }));
    EXPECT_EQ(lines[0], QString(QChar::ReplacementCharacter) + QChar::ReplacementCharacter + kRmc);
    EXPECT_EQ(lines[1], QStringLiteral("CAF\u00e9")) << "a character split over two reads stays whole";
    EXPECT_EQ(link.status(), S::connected);
}

TEST_F(NmeaStreamServiceTest, UdpListensUntilItsFirstData)
{
    const quint16 port = freeUdpPort();
    ASSERT_TRUE(connectTo(udpSource(port)));
    EXPECT_EQ(link.status(), S::connecting);
    EXPECT_EQ(telemetry.connectOutcomes(), QStringList{"listening"});

    // The first datagram carries the whole RMC and 10 bytes of the GGA, the second the remainder.
    // In the last line c3 announces a second byte, but the bracket is not one, so only c3 is
    // replaced and the bracket stays.
    sendDatagram(port, kRmc + "\r\n" + kGga.left(10));
    sendDatagram(port, kGga.mid(10) + "\n\xc3(bad\n");
    ASSERT_TRUE(waitUntil([&] { return lines.size() == 3; }));
    EXPECT_EQ(link.status(), S::connected);
    EXPECT_EQ(lines[1], kGga) << "a line may span datagrams";
    EXPECT_EQ(lines[2], QString(QChar::ReplacementCharacter) + QStringLiteral("(bad"));
}

namespace {

// Keeps the messages of the instruments' log category while it lives.
class InstrumentsLog {
public:
    // Messages are collected in a static list, because Qt takes a plain function as its handler.
    // Only one instance may live at a time, as each clears the list and replaces the handler.
    InstrumentsLog()
    {
        s_messages.clear();
        _previous = qInstallMessageHandler(&InstrumentsLog::handle);
    }
    // Puts the earlier handler back, so that later tests log as before.
    ~InstrumentsLog() { qInstallMessageHandler(_previous); }
    QStringList messages() const { return s_messages; }

private:
    // Messages of other categories are dropped, not passed on to the previous handler.
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        if (QLatin1String(context.category) == QLatin1String("kelvara.instruments"))
            s_messages.append(message);
    }
    static inline QStringList s_messages;
    QtMessageHandler _previous;
};

} // namespace

// Senders that appear within the interval are counted and named only as a number in the next line,
// so a busy network cannot flood the log.
TEST_F(NmeaStreamServiceTest, UdpLogsNewSendersAtMostOnceAMinute)
{
    const quint16 port = freeUdpPort();
    ASSERT_TRUE(connectTo(udpSource(port)));
    InstrumentsLog log;
    qsizetype sent = 0;
    const auto sendFrom = [&](const char* address) {
        QUdpSocket sender;
        ASSERT_TRUE(sender.bind(QHostAddress(QString::fromLatin1(address)), 0));
        sender.writeDatagram(kGga + "\n", QHostAddress::LocalHost, port);
        ++sent;
        // Waiting for each line keeps the senders in a known order, on which the counts below
        // depend.
        ASSERT_TRUE(waitUntil([&] { return lines.size() == sent; }));
    };
    // The first sender is logged and its repeat is not new. The next two are new but come within
    // the same minute, so they are only counted.
    for (const char* address : {"127.0.0.1", "127.0.0.1", "127.0.0.2", "127.0.0.3"})
        sendFrom(address);
    EXPECT_EQ(log.messages().filter(QStringLiteral("receiving from")),
              QStringList{QStringLiteral("UDP port %1 receiving from 127.0.0.1").arg(port)});

    // Moves the clock alone. Advancing the timers by this much would run the silence ticks and
    // fail the link.
    clock.advanceMillis(NmeaStreamService::kUdpSenderLogInterval.count());
    sendFrom("127.0.0.2");
    sendFrom("127.0.0.4");
    sendFrom("127.0.0.5");
    EXPECT_EQ(log.messages().filter(QStringLiteral("receiving from")),
              (QStringList{QStringLiteral("UDP port %1 receiving from 127.0.0.1").arg(port),
                           QStringLiteral("UDP port %1 receiving from 127.0.0.4 and 2 other new senders since the "
                                          "last such line")
                               .arg(port)}));
}

// A listening socket is under the same silence limit, counted from its start: 10 s pass at the
// first tick and 20 s exceed 15 s at the second. A port to which nothing is sent therefore ends in
// error instead of connecting for good.
TEST_F(NmeaStreamServiceTest, UdpThatNeverHearsAnythingFailsAfter20Seconds)
{
    ASSERT_TRUE(connectTo(udpSource(freeUdpPort())));
    timers.advance(10'000);
    EXPECT_EQ(link.status(), S::connecting);
    timers.advance(10'000);
    EXPECT_EQ(link.status(), S::error);
}

TEST_F(NmeaStreamServiceTest, UdpPortHeldByAnotherProgram)
{
    // Binds a plain system socket, so that the test decides whether the port may be shared. The
    // caller owns the returned descriptor and closes it.
    const auto hold = [](quint16 port, bool reusePort) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        const int on = 1;
        // The option only counts if it is set before the bind.
        if (reusePort)
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(port);
        // An EXPECT and not an ASSERT, because an ASSERT returns without a value and this lambda
        // returns the descriptor.
        EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        return fd;
    };

    // Linux shares a UDP port through SO_REUSEPORT only if every socket bound to it has set the
    // option. The first holder has, so the link can join it, while the second has not and the bind
    // fails.
    const quint16 shared = freeUdpPort();
    const int withReuse = hold(shared, true);
    ASSERT_TRUE(connectTo(udpSource(shared)));
    EXPECT_EQ(link.status(), S::connecting) << "the third try, with port reuse, shares the port";
    ASSERT_TRUE(finish(link.disconnect()));
    ::close(withReuse);

    const quint16 taken = freeUdpPort();
    const int exclusive = hold(taken, false);
    ASSERT_TRUE(connectTo(udpSource(taken)));
    EXPECT_EQ(link.status(), S::error) << "a port held without reuse cannot be bound";
    EXPECT_EQ(telemetry.connects.back().error, QStringLiteral("connect_failed"));
    ::close(exclusive);
}

TEST_F(NmeaStreamServiceTest, SerialLinkFollowsItsReader)
{
    ASSERT_TRUE(connectTo(serialSource(QStringLiteral("/dev/ttyUSB0"), 4800)));
    ASSERT_EQ(serial.opens.size(), 1);
    EXPECT_EQ(serial.opens[0], (QPair<QString, int>{"/dev/ttyUSB0", 4800}));
    EXPECT_EQ(link.status(), S::connecting);
    EXPECT_EQ(telemetry.connects.back().baudRate, 4800);

    // These 30 bytes hold no complete line, so any data is enough to make the link connected.
    serial.lastReader->deliver(kRmc.left(30));
    EXPECT_EQ(link.status(), S::connected) << "connected with the first data";
    serial.lastReader->deliver(kRmc.mid(30) + "\r\n");
    EXPECT_EQ(lines, QStringList{kRmc});

    serial.lastReader->fail(QStringLiteral("device unplugged"));
    ASSERT_TRUE(waitForStatus(S::error));
    EXPECT_EQ(serial.closesDone, 1) << "the port is closed";

    // The endpoint is the same as before, but the link has failed, so the attempt is not skipped
    // and opens the port anew.
    ASSERT_TRUE(connectTo(serialSource(QStringLiteral("/dev/ttyUSB0"), 4800)));
    serial.lastReader->end();
    ASSERT_TRUE(waitForStatus(S::error)) << "the end of the stream fails the link too";
    EXPECT_EQ(serial.closesDone, 2);
}

TEST_F(NmeaStreamServiceTest, SerialOpenFailures)
{
    // The name is checked before the backend is asked, which is why no open is recorded and the
    // duration is 0.
    ASSERT_TRUE(connectTo(serialSource(QStringLiteral("/dev/rfcomm0"))));
    EXPECT_EQ(link.status(), S::error);
    EXPECT_TRUE(serial.opens.isEmpty()) << "an unusable name is never opened";
    ASSERT_GE(telemetry.connects.size(), 1);
    EXPECT_EQ(telemetry.connects[0].outcome, QStringLiteral("error"));
    EXPECT_EQ(telemetry.connects[0].error, QStringLiteral("Unsupported serial device: /dev/rfcomm0"));
    EXPECT_EQ(telemetry.connects[0].durationMs, 0);

    // Emptied so that index 0 is the record of the next attempt.
    telemetry.connects.clear();
    serial.openError = QStringLiteral("Permission denied");
    ASSERT_TRUE(connectTo(serialSource(QStringLiteral("/dev/ttyS1"))));
    EXPECT_EQ(link.status(), S::error);
    EXPECT_EQ(telemetry.connects[0].error, QStringLiteral("Permission denied"));

    telemetry.connects.clear();
    serial.openError = QLatin1String("");
    ASSERT_TRUE(connectTo(serialSource(QStringLiteral("/dev/ttyS1"))));
    EXPECT_EQ(telemetry.connects[0].error, QStringLiteral("open failed"));
}

// The old port must be closed before the next is opened. The attempt has to check after that wait
// whether it is still wanted, or it would open a port on a link that was disconnected meanwhile.
TEST_F(NmeaStreamServiceTest, AttemptWaitingForASerialCloseGoesStale)
{
    ASSERT_TRUE(connectTo(serialSource(QStringLiteral("/dev/ttyUSB0"))));
    serial.holdCloses = true;
    const auto next = start(link.connectConfig(serialSource(QStringLiteral("/dev/ttyUSB1"))));
    EXPECT_EQ(serial.closesStarted, 1);
    EXPECT_FALSE(*next) << "the attempt waits for the old port to close";
    // The disconnect finishes although the close is still held, so it does not queue behind the
    // waiting attempt.
    ASSERT_TRUE(finish(link.disconnect()));
    serial.releaseCloses();
    ASSERT_TRUE(waitUntil([&] { return *next; }));
    EXPECT_EQ(serial.opens.size(), 1) << "the stale attempt opened nothing";
    EXPECT_EQ(link.status(), S::disconnected);
}

// The whole name has to match. COM, in either case, takes a number and nothing after it; a device
// path needs letters between /dev/tty and a final number, so tty0 fails for its missing letters
// and ttyUSB for its missing number.
TEST(NmeaSerialPorts, UsablePortNames)
{
    struct Case {
        const char* name;
        bool usable;
    };
    const Case cases[] = {
        {"COM3", true},
        {"com12", true},
        {"COM4 Bluetooth", false},
        {"COM5-AirPods", false},
        {"COM1 BOSE QC", false},
        {"/dev/ttyS0", true},
        {"/dev/ttyUSB0", true},
        {"/dev/ttyACM1", true},
        {"/dev/ttyAMA0", true},
        {"/dev/ttymxc2", true},
        {"/dev/tty.Bluetooth-Incoming-Port", false},
        {"/dev/cu.debug-console", false},
        {"/dev/tty0", false},
        {"/dev/ttyprintk", false},
        {"/dev/pts/3", false},
        {"/dev/ttyUSB", false},
        {"/dev/rfcomm0", false},
        {"LPT1", false},
        {"ttyUSB0", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NmeaStreamService::isUsableSerialPort(QString::fromLatin1(c.name)), c.usable) << c.name;

    ScriptedSerialBackend backend;
    backend.ports = {"/dev/ttyS0", "/dev/tty0", "/dev/ttyUSB0", "/dev/rfcomm0"};
    // The listing applies the same name rule to what the backend reports and keeps its order.
    EXPECT_EQ(NmeaStreamService::listSerialPorts(backend), (QStringList{"/dev/ttyS0", "/dev/ttyUSB0"}));
    // A failed listing gives an empty list, so callers cannot tell it from a machine without
    // ports.
    backend.listFails = true;
    EXPECT_TRUE(NmeaStreamService::listSerialPorts(backend).isEmpty());
}

// Uses the real library in place of the script, and needs no hardware because only failures are
// expected.
TEST(NmeaSerialPorts, LibSerialPortOpenFailures)
{
    LibSerialPortBackend& backend = LibSerialPortBackend::instance();
    const SerialOpenResult missing = NmeaStreamService::openSerialPort(backend, QStringLiteral("/dev/ttyUSB97"), 4800);
    ASSERT_FALSE(missing);
    EXPECT_FALSE(missing.error().isEmpty());

    // This device exists, so the refusal comes from its name and not from the attempt to open it.
    const SerialOpenResult unusable = NmeaStreamService::openSerialPort(backend, QStringLiteral("/dev/null"), 4800);
    ASSERT_FALSE(unusable);
    EXPECT_EQ(unusable.error(), QStringLiteral("Unsupported serial device: /dev/null"));

    // The ports depend on the machine. With none present the loop checks nothing and the test
    // still passes.
    for (const QString& name : NmeaStreamService::listSerialPorts(backend))
        EXPECT_TRUE(NmeaStreamService::isUsableSerialPort(name)) << name.toStdString();
}
