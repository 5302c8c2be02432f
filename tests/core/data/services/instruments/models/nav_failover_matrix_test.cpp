/*
 * Checks how a stored priority order of source ids is fitted to the sources that exist now, and
 * how the orders read from and write to JSON. The table test fills only positionOrder, passes a
 * source list to ensureSources and compares the position order of the matrix it returns. A second
 * test shows that the position, heading and speed orders are fitted separately, by what a source
 * provides.
 */
#include "core/data/services/instruments/models/nav_failover_matrix.h"

#include "core/data/services/instruments/models/nmea_source_config.h"

#include <gtest/gtest.h>

namespace {

// Fills host, port and serial port whatever the transport, so the endpoint is complete until a
// test breaks a field on purpose.
NmeaSourceConfig src(const char* id, NmeaTransport transport, QList<NmeaDataKind> provides = NmeaEnums::allDataKinds())
{
    NmeaSourceConfig c;
    c.id = QString::fromLatin1(id);
    c.transport = transport;
    c.host = QStringLiteral("127.0.0.1");
    c.port = 10110;
    c.serialPort = QStringLiteral("/dev/ttyUSB0");
    c.provides = std::move(provides);
    return c;
}

} // namespace

TEST(NavFailoverMatrix, EnsureSourcesFitsEachOrder)
{
    const NmeaSourceConfig a = src("a", NmeaTransport::tcp);
    const NmeaSourceConfig b = src("b", NmeaTransport::udp);
    const NmeaSourceConfig c = src("c", NmeaTransport::serial);
    NmeaSourceConfig offButValid = src("off", NmeaTransport::tcp);
    offButValid.enabled = false;
    NmeaSourceConfig invalid = src("bad", NmeaTransport::udp);
    // Port 0 makes the UDP endpoint invalid, which removes the source even when the stored order
    // names it. Being disabled, as offButValid is, does not.
    invalid.port = 0;

    struct Case {
        const char* name;
        QStringList stored;
        QList<NmeaSourceConfig> sources;
        QStringList expected;
    };
    // The ranking only places newcomers. With "a" (tcp) stored, serial "c" goes before it and udp
    // "b" after it, giving c, a, b. With "b", "a" stored nothing is new, so udp stays ahead of
    // tcp.
    const Case cases[] = {
        {"no sources", {"a"}, {}, {}},
        {"empty order ranks serial, tcp, udp", {}, {a, b, c}, {"c", "a", "b"}},
        {"stored order drops device, unknown and repeats", {"b", "device_location", "x", "b"}, {b}, {"b"}},
        {"new sources land by rank", {"a"}, {a, b, c}, {"c", "a", "b"}},
        {"stored order that breaks the ranking is kept", {"b", "a"}, {a, b}, {"b", "a"}},
        {"a switched-off source keeps its place", {"off", "a"}, {a, offButValid}, {"off", "a"}},
        {"invalid endpoint is left out", {"bad", "a"}, {a, invalid}, {"a"}},
        {"new tcp goes after the stored tcp, before udp", {"a", "b"}, {a, b, offButValid}, {"a", "off", "b"}},
    };
    for (const Case& cs : cases) {
        NavFailoverMatrix stored;
        stored.positionOrder = cs.stored;
        EXPECT_EQ(stored.ensureSources(cs.sources).positionOrder, cs.expected) << cs.name;
    }
}

TEST(NavFailoverMatrix, KindsAreFittedApart)
{
    const NmeaSourceConfig gps = src("gps", NmeaTransport::serial, {NmeaDataKind::position, NmeaDataKind::speed});
    const NmeaSourceConfig compass = src("compass", NmeaTransport::tcp, {NmeaDataKind::heading});
    NavFailoverMatrix stored;
    // The stored heading order names gps, which gives no heading, so fitting must drop it here yet
    // add it to the two orders that start out empty.
    stored.headingOrder = {"gps", "compass"};
    const NavFailoverMatrix fitted = stored.ensureSources({gps, compass});
    EXPECT_EQ(fitted.positionOrder, QStringList{"gps"});
    EXPECT_EQ(fitted.headingOrder, QStringList{"compass"});
    EXPECT_EQ(fitted.speedOrder, QStringList{"gps"});
}

TEST(NavFailoverMatrix, JsonKeepsTextElementsOnly)
{
    const auto json = nlohmann::ordered_json::parse(
        R"({"positionOrder":["a",1,"b",null],"headingOrder":"a","speedOrder":[]})");
    const NavFailoverMatrix matrix = NavFailoverMatrix::fromJson(json);
    EXPECT_EQ(matrix.positionOrder, (QStringList{"a", "b"}));
    EXPECT_TRUE(matrix.headingOrder.isEmpty());
    EXPECT_EQ(matrix.toJson().dump(), R"({"positionOrder":["a","b"],"headingOrder":[],"speedOrder":[]})");
    // An array at the top level reads as a default matrix instead of failing.
    EXPECT_EQ(NavFailoverMatrix::fromJson(nlohmann::ordered_json::array()), NavFailoverMatrix());
}
