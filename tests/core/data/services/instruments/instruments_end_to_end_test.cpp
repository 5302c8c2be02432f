// A recorded log through real peers: socat serves it as a TCP server and sends it as UDP
// datagrams on loopback; the hub's links receive it, the AIS service builds its vessel table.
#include "core/data/services/instruments/ais/ais_service.h"
#include "core/data/services/instruments/framing/nmea_sentence.h"
#include "core/data/services/instruments/links/nmea_instrument_hub.h"
#include "core/data/services/instruments/nmea/gnss_position_parser.h"

#include "tests/core/data/services/instruments/support/link_test_support.h"
#include "tests/core/data/services/instruments/support/recording_instruments_telemetry.h"
#include "tests/core/data/services/instruments/support/scripted_serial_backend.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_timer_source.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace LinkTestSupport;

namespace {

QString logPath()
{
    return testSourceDir() + QStringLiteral("/tests/core/data/services/instruments/fixtures/harbour.log");
}

// The log's lines as a link delivers them: trimmed, blank ones left out, bytes that are not
// UTF-8 replaced.
QStringList logLines()
{
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (!line.trimmed().isEmpty())
            lines.append(line.trimmed());
    }
    return lines;
}

// A socat process that is ended, by its own pid, when the test is done.
class Socat {
public:
    explicit Socat(const QStringList& arguments)
    {
        _process.setProgram(QStandardPaths::findExecutable(QStringLiteral("socat")));
        _process.setArguments(arguments);
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start();
    }
    ~Socat()
    {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished(2000);
        }
    }
    bool started() { return _process.waitForStarted(5000); }
    bool waitForExit()
    {
        return waitUntil([this] { return _process.state() == QProcess::NotRunning; });
    }

private:
    QProcess _process;
};

class InstrumentsEndToEndTest : public ::testing::Test {
protected:
    InstrumentsEndToEndTest()
    {
        ais.attachTo(hub);
        QObject::connect(&hub, &NmeaInstrumentHub::taggedLineReceived, &hub,
                         [this](const TaggedNmeaLine& line) { received[line.sourceId].append(line.line); });
    }

    // The vessel names and MMSIs of the table, in the order first heard.
    QStringList table() const
    {
        QStringList out;
        for (const VesselData& v : ais.state().vessels.vessels())
            out.append(QString::number(v.mmsi) + QLatin1Char(' ') + v.name.value_or(QString()));
        return out;
    }

    FakeClock clock;
    FakeTimerSource timers{&clock};
    ScriptedSerialBackend serial;
    RecordingInstrumentsTelemetry telemetry;
    QHash<QString, QStringList> received;
    NmeaInstrumentHub hub{NmeaLinkContext{clock, timers, serial, telemetry}};
    AisService ais{[] { return NmeaLinkStatus::disconnected; }, clock, timers, telemetry};
};

const QStringList kExpectedTable = {"477553000 ", "351759000 EVER DIADEM", "366053209 ", "271041815 PROGUY",
                                    "423302100 "};

} // namespace

TEST_F(InstrumentsEndToEndTest, LogServedBySocatOverTcp)
{
    const QStringList expected = logLines();
    ASSERT_EQ(expected.size(), 20);
    const quint16 port = closedLoopbackPort();
    Socat server(
        {"-u", "OPEN:" + logPath() + ",rdonly", QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr").arg(port)});
    ASSERT_TRUE(server.started());

    NmeaSourceConfig source;
    source.id = QStringLiteral("tcp");
    source.transport = NmeaTransport::tcp;
    source.host = QStringLiteral("127.0.0.1");
    source.port = port;
    // socat may not listen yet: a refused attempt leaves the link in error, and it is tried
    // again, as the instruments' retry does.
    for (int attempt = 0; attempt < 100 && received.value("tcp").isEmpty(); ++attempt) {
        ASSERT_TRUE(finish(hub.reconnectFailed({source})));
        waitUntil([&] { return !received.value("tcp").isEmpty(); }, std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(waitUntil([&] { return received.value("tcp").size() == expected.size(); }));
    EXPECT_EQ(received.value("tcp"), expected);
    ASSERT_TRUE(server.waitForExit());
    ASSERT_TRUE(waitUntil([&] { return hub.aggregateStatus() == NmeaLinkStatus::error; }))
        << "the server closing is a link error";

    EXPECT_EQ(table(), kExpectedTable) << "own ship's VDO is not a target";
    EXPECT_EQ(ais.state().status, NmeaLinkStatus::error) << "the vessels stay through a link error";

    int navUpdates = 0;
    for (const QString& line : received.value("tcp"))
        navUpdates += GnssPositionParser().parse(line) ? 1 : 0;
    EXPECT_EQ(navUpdates, 6) << "RMC, GGA, VTG, HDT, GLL and GNS; the GGA with a wrong checksum is not one";
}

TEST_F(InstrumentsEndToEndTest, LogSentBySocatAsUdpDatagrams)
{
    const QStringList expected = logLines();
    const quint16 port = freeUdpPort();
    NmeaSourceConfig source;
    source.id = QStringLiteral("udp");
    source.transport = NmeaTransport::udp;
    source.port = port;
    ASSERT_TRUE(finish(hub.syncSources({source})));
    ASSERT_EQ(hub.aggregateStatus(), NmeaLinkStatus::connecting);

    // Blocks of 100 bytes: most lines arrive split over two datagrams.
    Socat sender(
        {"-u", "-b", "100", "OPEN:" + logPath() + ",rdonly", QStringLiteral("UDP-SENDTO:127.0.0.1:%1").arg(port)});
    ASSERT_TRUE(sender.started());
    ASSERT_TRUE(waitUntil([&] { return received.value("udp").size() == expected.size(); }));
    EXPECT_EQ(received.value("udp"), expected);
    EXPECT_EQ(hub.aggregateStatus(), NmeaLinkStatus::connected);
    EXPECT_EQ(ais.state().status, NmeaLinkStatus::connected);
    EXPECT_EQ(table(), kExpectedTable);
}
