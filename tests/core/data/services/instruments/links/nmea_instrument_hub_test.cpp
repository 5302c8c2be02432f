/*
 * Checks how the hub turns a list of sources into a set of open links and merges their lines and
 * statuses. Each reconciliation compares the wanted sources with the links in place: it opens what
 * is new, removes what is gone, disabled or invalid, and leaves an unchanged endpoint connected.
 * Lines then come out both with and without their source id, and the statuses as a map and as one
 * aggregate. UDP sources use real loopback sockets, serial ones a scripted backend whose failures
 * and slow closes the tests control. Reconciliations run one after another, and none has an effect
 * after dispose.
 */
#include "core/data/services/instruments/links/nmea_instrument_hub.h"

#include "tests/core/data/services/instruments/support/link_test_support.h"
#include "tests/core/data/services/instruments/support/recording_instruments_telemetry.h"
#include "tests/core/data/services/instruments/support/scripted_serial_backend.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_timer_source.h"

#include <gtest/gtest.h>

using namespace LinkTestSupport;
using S = NmeaLinkStatus;

namespace {

NmeaSourceConfig udp(const char* id, quint16 port)
{
    NmeaSourceConfig c;
    c.id = QString::fromLatin1(id);
    c.transport = NmeaTransport::udp;
    c.port = port;
    return c;
}

NmeaSourceConfig serialPort(const char* id, const char* name)
{
    NmeaSourceConfig c;
    c.id = QString::fromLatin1(id);
    c.transport = NmeaTransport::serial;
    c.serialPort = QString::fromLatin1(name);
    return c;
}

// Entries are appended in the order given, and the tests write them in the order of the sources,
// which is the order the hub is expected to report.
NmeaLinkStatusMap statusMap(std::initializer_list<std::pair<const char*, S>> entries)
{
    NmeaLinkStatusMap map;
    for (const auto& [id, status] : entries)
        map.append({QString::fromLatin1(id), status});
    return map;
}

// The hub is declared last, so it is destroyed first and the lists its signals append to are still
// there while it shuts down.
class NmeaInstrumentHubTest : public ::testing::Test {
protected:
    NmeaInstrumentHubTest()
    {
        QObject::connect(&hub, &NmeaInstrumentHub::taggedLineReceived, &hub,
                         [this](const TaggedNmeaLine& line) { tagged.append(line); });
        QObject::connect(&hub, &NmeaInstrumentHub::lineReceived, &hub,
                         [this](const QString& line) { bare.append(line); });
        QObject::connect(&hub, &NmeaInstrumentHub::statusMapChanged, &hub,
                         [this](const NmeaLinkStatusMap& map) { maps.append(map); });
        QObject::connect(&hub, &NmeaInstrumentHub::aggregateStatusChanged, &hub,
                         [this](NmeaLinkStatus status) { aggregates.append(status); });
    }

    // Runs the event loop until the reconciliation is over. The result says that it finished, not
    // that the links in it connected.
    bool sync(const QList<NmeaSourceConfig>& sources) { return finish(hub.syncSources(sources)); }

    FakeClock clock;
    FakeTimerSource timers{&clock};
    ScriptedSerialBackend serial;
    RecordingInstrumentsTelemetry telemetry;
    QList<TaggedNmeaLine> tagged;
    QStringList bare;
    QList<NmeaLinkStatusMap> maps;
    QList<S> aggregates;
    NmeaInstrumentHub hub{NmeaLinkContext{clock, timers, serial, telemetry}};
};

} // namespace

// The strongest status wins: connected, then connecting, then error, then disconnected. One failed
// link therefore does not hide another that is working or still trying.
TEST(NmeaLinkStatuses, Aggregate)
{
    struct Case {
        const char* name;
        NmeaLinkStatusMap map;
        S expected;
    };
    const Case cases[] = {
        {"empty", {}, S::disconnected},
        {"error and connecting", statusMap({{"a", S::error}, {"b", S::connecting}}), S::connecting},
        {"error and disconnected", statusMap({{"a", S::error}, {"b", S::disconnected}}), S::error},
        {"connected wins", statusMap({{"a", S::error}, {"b", S::connecting}, {"c", S::connected}}), S::connected},
        {"all disconnected", statusMap({{"a", S::disconnected}}), S::disconnected},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NmeaLinkStatuses::aggregate(c.map), c.expected) << c.name;
}

TEST_F(NmeaInstrumentHubTest, ReconcilesLinksWithTheSources)
{
    const NmeaSourceConfig a = udp("a", freeUdpPort());
    NmeaSourceConfig b = udp("b", freeUdpPort());
    ASSERT_TRUE(sync({a, b}));
    EXPECT_EQ(hub.statuses(), statusMap({{"a", S::connecting}, {"b", S::connecting}}));
    EXPECT_EQ(maps.back(), hub.statuses()) << "the reconciliation ends by reporting the map";
    EXPECT_EQ(aggregates.back(), S::connecting);
    // The pointer is kept to show later that the same link object survived, not an equal one made
    // in its place.
    NmeaStreamService* linkB = hub.linkFor("b");
    ASSERT_TRUE(linkB);

    // A line from b is emitted once tagged and once bare.
    sendDatagram(b.port, "$HEHDT,274.07,T*19\r\n");
    ASSERT_TRUE(waitUntil([&] { return tagged.size() == 1; }));
    EXPECT_EQ(tagged[0], (TaggedNmeaLine{"b", "$HEHDT,274.07,T*19"}));
    EXPECT_EQ(bare, QStringList{"$HEHDT,274.07,T*19"});
    EXPECT_EQ(hub.statuses(), statusMap({{"a", S::connecting}, {"b", S::connected}}));
    EXPECT_EQ(aggregates.back(), S::connected);

    // Switching a off removes its link and its entry; renaming b keeps b's link open.
    NmeaSourceConfig aOff = a;
    aOff.enabled = false;
    b.name = QStringLiteral("renamed");
    // The generation rises with a new connection attempt, so an equal number after the sync proves
    // that the link was not reopened, even briefly.
    const int generationB = linkB->generation();
    ASSERT_TRUE(sync({aOff, b}));
    EXPECT_EQ(hub.statuses(), statusMap({{"b", S::connected}}));
    EXPECT_FALSE(hub.linkFor("a"));
    EXPECT_EQ(hub.linkFor("b"), linkB);
    EXPECT_EQ(linkB->generation(), generationB);

    // An endpoint that became invalid is removed like a disabled one.
    NmeaSourceConfig bInvalid = b;
    // Port 0 is no endpoint to listen on. With a also missing from the list, no link is left and
    // the aggregate of the empty map is disconnected.
    bInvalid.port = 0;
    ASSERT_TRUE(sync({bInvalid}));
    EXPECT_TRUE(hub.statuses().isEmpty());
    EXPECT_EQ(aggregates.back(), S::disconnected);
    EXPECT_TRUE(maps.back().isEmpty());
}

// The records a, b, a give two links in the order a, b, and a listens on the port of the third
// record. Ids have to be merged before links are opened, or the first a would hold a port that is
// no longer wanted.
TEST_F(NmeaInstrumentHubTest, RepeatedIdsKeepTheirFirstPlaceAndTheLaterRecord)
{
    const quint16 port = freeUdpPort();
    ASSERT_TRUE(sync({udp("a", freeUdpPort()), udp("b", freeUdpPort()), udp("a", port)}));
    EXPECT_EQ(hub.statuses(), statusMap({{"a", S::connecting}, {"b", S::connecting}}));
    EXPECT_EQ(hub.linkFor("a")->currentConfig()->port, port);
}

TEST_F(NmeaInstrumentHubTest, ReconnectFailedLeavesWorkingLinksAlone)
{
    // The ports are opened in list order, so the backend's last reader belongs to bad.
    ASSERT_TRUE(sync({serialPort("ok", "/dev/ttyUSB0"), serialPort("bad", "/dev/ttyUSB1")}));
    const int okGeneration = hub.linkFor("ok")->generation();
    const int badGeneration = hub.linkFor("bad")->generation();
    // The second port's reader fails; its link goes to error.
    serial.lastReader->fail(QStringLiteral("unplugged"));
    ASSERT_TRUE(waitUntil([&] { return hub.statuses().at(1).status == S::error; }));
    // The link ok is still waiting for its first data, and connecting outranks the error of bad.
    EXPECT_EQ(hub.aggregateStatus(), S::connecting);

    ASSERT_TRUE(finish(hub.reconnectFailed(
        {serialPort("ok", "/dev/ttyUSB0"), serialPort("bad", "/dev/ttyUSB1"), serialPort("new", "/dev/ttyUSB2")})));
    EXPECT_EQ(hub.linkFor("ok")->generation(), okGeneration) << "a connecting link is not touched";
    EXPECT_EQ(hub.linkFor("bad")->generation(), badGeneration + 1) << "the failed link is connected again";
    EXPECT_EQ(hub.statuses(), statusMap({{"ok", S::connecting}, {"bad", S::connecting}, {"new", S::connecting}}));

    // Every link connected or connecting: only additions and removals happen.
    ASSERT_TRUE(finish(hub.reconnectFailed({serialPort("ok", "/dev/ttyUSB0"), serialPort("bad", "/dev/ttyUSB1")})));
    // The link bad is connecting again by now, so it counts as working and its generation stays
    // one above the start. The source new is missing from this list, so its link is removed.
    EXPECT_EQ(hub.linkFor("bad")->generation(), badGeneration + 1);
    EXPECT_FALSE(hub.linkFor("new"));
}

// Two reconciliations running at once could open and remove links under each other, so a later one
// waits until the earlier one has completely ended, slow port closes included.
TEST_F(NmeaInstrumentHubTest, ReconciliationsAreQueued)
{
    // From here a port close stays unfinished until releaseCloses is called.
    serial.holdCloses = true;
    ASSERT_TRUE(sync({serialPort("a", "/dev/ttyUSB0")}));
    // The first removes a, whose port close is held; the second must wait for it.
    const auto first = start(hub.syncSources({}));
    const auto second = start(hub.syncSources({serialPort("b", "/dev/ttyUSB1")}));
    // Gives the second reconciliation time to run too early, so that the checks below would catch
    // it.
    processEventsFor(std::chrono::milliseconds(20));
    EXPECT_FALSE(*first);
    EXPECT_FALSE(*second);
    EXPECT_EQ(serial.opens.size(), 1) << "b is not opened while a's removal runs";
    serial.releaseCloses();
    ASSERT_TRUE(waitUntil([&] { return *first && *second; }));
    EXPECT_EQ(serial.opens.size(), 2);
    EXPECT_EQ(hub.statuses(), statusMap({{"b", S::connecting}}));
}

TEST_F(NmeaInstrumentHubTest, DisposeRemovesEveryLinkAndGoesQuiet)
{
    const NmeaSourceConfig a = udp("a", freeUdpPort());
    ASSERT_TRUE(sync({a, serialPort("s", "/dev/ttyUSB0")}));
    ASSERT_TRUE(finish(hub.dispose()));
    EXPECT_TRUE(hub.statuses().isEmpty());
    // Only the serial link has a port to close through the backend. Dispose waits for that close
    // before it finishes.
    EXPECT_EQ(serial.closesDone, 1);
    // Taken after dispose, which may itself still report the emptied map.
    const int mapsBefore = int(maps.size());
    sendDatagram(a.port, "$HEHDT,274.07,T*19\n");
    processEventsFor(std::chrono::milliseconds(30));
    EXPECT_TRUE(tagged.isEmpty());
    // Syncing a disposed hub still completes, so a caller waiting for it does not hang.
    ASSERT_TRUE(sync({a}));
    EXPECT_EQ(maps.size(), mapsBefore) << "a disposed hub reports nothing";
}
