/*
 * Pins down the behaviour of one source record: its JSON form, the defaults and type rules applied
 * on reading, when its endpoint is valid, the labels built from it, and how copyWith and
 * sameEndpoint treat its fields. Most tests are tables of named cases run in a loop, with the name
 * printed on failure so that the case can be found. The records come either from the source helper
 * or from JSON text passed to fromJson.
 */
#include "core/data/services/instruments/models/nmea_source_config.h"

#include <gtest/gtest.h>

namespace {

using Json = nlohmann::ordered_json;

// Leaves name, enabled and provides at their defaults, so a test that cares about them must set
// them itself.
NmeaSourceConfig source(NmeaTransport transport, QString host, int port, QString serialPort = {}, int baud = 38400)
{
    NmeaSourceConfig c;
    c.id = QStringLiteral("s");
    c.transport = transport;
    c.host = std::move(host);
    c.port = port;
    c.serialPort = std::move(serialPort);
    c.baudRate = baud;
    return c;
}

} // namespace

TEST(NmeaSourceConfig, StoredFormKeepsKeyOrderAndReadsBack)
{
    NmeaSourceConfig c = source(NmeaTransport::serial, QString(), 0, QStringLiteral("/dev/ttyUSB0"), 4800);
    c.id = QStringLiteral("src_1");
    c.name = QStringLiteral("Mast GPS");
    c.enabled = false;
    c.provides = {NmeaDataKind::heading, NmeaDataKind::position};
    c.antennaOffsetSternMeters = 2.5;
    const Json json = c.toJson();
    // The dump is compared as text, so the order of the keys is part of the stored form.
    // ordered_json keeps insertion order, where plain nlohmann::json would sort the keys by name.
    // Fields a serial source does not use, such as host and port, are written too, and a zero
    // offset still appears as 0.0.
    EXPECT_EQ(json.dump(), R"({"id":"src_1","name":"Mast GPS","transport":"serial","enabled":false,"host":"","port":0,)"
                           R"("serialPort":"/dev/ttyUSB0","baudRate":4800,"provides":["heading","position"],)"
                           R"("antennaOffsetSternMeters":2.5,"antennaOffsetStarboardMeters":0.0})");
    const Outcome<NmeaSourceConfig> back = NmeaSourceConfig::fromJson(json);
    // Stops the test here if reading failed, since the next line dereferences the result.
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, c);
}

TEST(NmeaSourceConfig, ReadingAppliesDefaultsAndTypeRules)
{
    struct Case {
        const char* name;
        const char* json;
        bool readable;
        std::function<void(const NmeaSourceConfig&)> check = {};
    };
    // A missing or null field takes its default. A wrong type makes the whole record unreadable
    // for id, enabled, port and the offsets, but transport falls back to tcp and provides to all
    // kinds. A provides list that ends up with no known kind also means all kinds, so a source
    // that was read never provides nothing.
    const Case cases[] = {
        {"empty object takes every default", "{}", true,
         [](const NmeaSourceConfig& c) {
             EXPECT_EQ(c.id, QString());
             EXPECT_EQ(c.transport, NmeaTransport::tcp);
             EXPECT_TRUE(c.enabled);
             EXPECT_EQ(c.port, 0);
             EXPECT_EQ(c.baudRate, 38400);
             EXPECT_EQ(c.provides, NmeaEnums::allDataKinds());
             EXPECT_EQ(c.antennaOffsetSternMeters, 0.0);
         }},
        {"nulls read as missing", R"({"id":null,"enabled":null,"baudRate":null})", true,
         [](const NmeaSourceConfig& c) {
             EXPECT_TRUE(c.enabled);
             EXPECT_EQ(c.baudRate, 38400);
         }},
        {"unknown transport is tcp", R"({"transport":"carrier-pigeon"})", true,
         [](const NmeaSourceConfig& c) { EXPECT_EQ(c.transport, NmeaTransport::tcp); }},
        {"transport of another type is tcp", R"({"transport":2})", true,
         [](const NmeaSourceConfig& c) { EXPECT_EQ(c.transport, NmeaTransport::tcp); }},
        {"empty provides is all kinds", R"({"provides":[]})", true,
         [](const NmeaSourceConfig& c) { EXPECT_EQ(c.provides, NmeaEnums::allDataKinds()); }},
        {"provides naming no kind is all kinds", R"({"provides":["sonar",7]})", true,
         [](const NmeaSourceConfig& c) { EXPECT_EQ(c.provides, NmeaEnums::allDataKinds()); }},
        {"provides keeps order once each", R"({"provides":["speed","ais","speed","x"]})", true,
         [](const NmeaSourceConfig& c) {
             // From speed, ais, speed, x the repeat and the unknown name are dropped, and the two
             // kinds left keep the order in which they first appeared.
             EXPECT_EQ(c.provides, (QList<NmeaDataKind>{NmeaDataKind::speed, NmeaDataKind::ais}));
         }},
        {"provides of another type is all kinds", R"({"provides":"speed"})", true,
         [](const NmeaSourceConfig& c) { EXPECT_EQ(c.provides, NmeaEnums::allDataKinds()); }},
        {"integer offsets read as double", R"({"antennaOffsetStarboardMeters":3})", true,
         [](const NmeaSourceConfig& c) { EXPECT_EQ(c.antennaOffsetStarboardMeters, 3.0); }},
        {"port as text is unreadable", R"({"port":"10110"})", false},
        {"port as float is unreadable", R"({"port":10110.5})", false},
        {"id as number is unreadable", R"({"id":5})", false},
        {"enabled as text is unreadable", R"({"enabled":"yes"})", false},
        {"offset as text is unreadable", R"({"antennaOffsetSternMeters":"2"})", false},
    };
    for (const Case& c : cases) {
        const Outcome<NmeaSourceConfig> read = NmeaSourceConfig::fromJson(Json::parse(c.json));
        EXPECT_EQ(bool(read), c.readable) << c.name;
        // The unreadable cases give no check. An empty std::function tests false, and calling it
        // would throw std::bad_function_call.
        if (read && c.check)
            c.check(*read);
    }
}

TEST(NmeaSourceConfig, EndpointValidity)
{
    struct Case {
        const char* name;
        NmeaSourceConfig config;
        bool valid;
    };
    // Each transport looks only at its own fields. TCP needs a host and a port, with 65535 the
    // last one accepted; UDP needs just the port; serial needs a device name and a nonzero baud
    // rate, so its port of 0 does no harm.
    const Case cases[] = {
        {"tcp with host and port", source(NmeaTransport::tcp, "10.0.0.1", 10110), true},
        {"tcp without host", source(NmeaTransport::tcp, "", 10110), false},
        {"tcp port 65536", source(NmeaTransport::tcp, "h", 65536), false},
        {"tcp port 65535", source(NmeaTransport::tcp, "h", 65535), true},
        {"udp port 0", source(NmeaTransport::udp, "", 0), false},
        {"udp ignores host", source(NmeaTransport::udp, "", 10110), true},
        {"serial with port and baud", source(NmeaTransport::serial, "", 0, "/dev/ttyS0", 4800), true},
        {"serial without port", source(NmeaTransport::serial, "", 0, "", 4800), false},
        {"serial baud 0", source(NmeaTransport::serial, "", 0, "/dev/ttyS0", 0), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.config.hasValidEndpoint(), c.valid) << c.name;
}

TEST(NmeaSourceConfig, Labels)
{
    const QString dot = QStringLiteral(" \u00B7 ");
    struct Case {
        const char* name;
        NmeaSourceConfig config;
        QString endpoint;
        QString transportEndpoint;
    };
    // The two labels treat missing parts differently. endpointLabel prints what it has, as in
    // ":2000" or "@4800", while transportEndpointLabel drops an incomplete endpoint and shows the
    // transport alone. The baud rate appears only in endpointLabel.
    const Case cases[] = {
        {"tcp", source(NmeaTransport::tcp, "192.168.1.1", 2000), "192.168.1.1:2000", "TCP" + dot + "192.168.1.1:2000"},
        {"tcp without host", source(NmeaTransport::tcp, "", 2000), ":2000", "TCP"},
        {"udp", source(NmeaTransport::udp, "", 10110), "UDP:10110", "UDP" + dot + "10110"},
        {"udp without port", source(NmeaTransport::udp, "", 0), "UDP:0", "UDP"},
        {"serial", source(NmeaTransport::serial, "", 0, "COM3", 4800), "COM3@4800", "SERIAL" + dot + "COM3"},
        {"serial without port", source(NmeaTransport::serial, "", 0, "", 4800), "@4800", "Serial"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.config.endpointLabel(), c.endpoint) << c.name;
        EXPECT_EQ(c.config.transportEndpointLabel(), c.transportEndpoint) << c.name;
    }
    NmeaSourceConfig named = source(NmeaTransport::udp, "", 10110);
    named.name = QStringLiteral("  Bridge  ");
    EXPECT_EQ(named.displayLabel(), QStringLiteral("Bridge"));
    // A name of blanks trims to nothing, so displayLabel falls back to the endpoint label.
    named.name = QStringLiteral("   ");
    EXPECT_EQ(named.displayLabel(), QStringLiteral("UDP:10110"));
}

TEST(NmeaSourceConfig, CopyWithKeepsIdentityAndSwitch)
{
    NmeaSourceConfig c = source(NmeaTransport::tcp, "h", 1);
    c.enabled = false;
    // Fields not named in the braces keep the value of the record being copied, so host "h" is
    // carried over even though the transport changes to UDP. Designated initializers must follow
    // the order in which the fields are declared.
    const NmeaSourceConfig copy = c.copyWith({.name = QStringLiteral("n"), .transport = NmeaTransport::udp, .port = 9});
    EXPECT_EQ(copy.id, c.id);
    EXPECT_FALSE(copy.enabled);
    EXPECT_EQ(copy.name, QStringLiteral("n"));
    EXPECT_EQ(copy.transport, NmeaTransport::udp);
    EXPECT_EQ(copy.port, 9);
    EXPECT_EQ(copy.host, QStringLiteral("h"));
    EXPECT_TRUE(copy.sameEndpoint(copy.copyWith({.name = QStringLiteral("other"), .provides = QList<NmeaDataKind>{}})));
    // A new baud rate counts as another endpoint even though this source is UDP, whereas the name
    // and the provided kinds above do not count.
    EXPECT_FALSE(copy.sameEndpoint(copy.copyWith({.baudRate = 4800})));
}
