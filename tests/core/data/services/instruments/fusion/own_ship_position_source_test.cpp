// The own-ship fusion on fake time: the freshest source per kind in failover order (8.000000 s
// fresh, 8.000001 s stale), the 1 s tick, the device as last resort, per-kind `provides`, the
// antenna correction, device fixes, own-ship AIS reports and live signals.
#include "core/data/services/instruments/fusion/own_ship_position_source.h"

#include "tests/core/data/services/instruments/support/ais_test_encoder.h"
#include "tests/core/data/services/instruments/support/nmea_test_sentences.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_timer_source.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using NmeaTestSentences::withChecksum;

// "ddmm.mmmm" / "dddmm.mmmm" with the hemisphere.
QString coordinate(double value, int degreeDigits, char positive, char negative)
{
    const double a = std::fabs(value);
    const int degrees = int(a);
    return QStringLiteral("%1%2,%3")
        .arg(degrees, degreeDigits, 10, QLatin1Char('0'))
        .arg((a - degrees) * 60, 7, 'f', 4, QLatin1Char('0'))
        .arg(QLatin1Char(value < 0 ? negative : positive));
}

QString rmc(double lat, double lon, double knots = 0, double course = 0)
{
    return withChecksum(QStringLiteral("$GPRMC,120000,A,%1,%2,%3,%4,230324,,")
                            .arg(coordinate(lat, 2, 'N', 'S'), coordinate(lon, 3, 'E', 'W'))
                            .arg(knots, 0, 'f', 1)
                            .arg(course, 0, 'f', 1));
}

QString gga(double lat, double lon)
{
    return withChecksum(QStringLiteral("$GPGGA,120000,%1,%2,1,08,0.9,5.0,M,,,,")
                            .arg(coordinate(lat, 2, 'N', 'S'), coordinate(lon, 3, 'E', 'W')));
}

QString hdt(double heading)
{
    return withChecksum(QStringLiteral("$HEHDT,%1,T").arg(heading, 0, 'f', 1));
}

NmeaSourceConfig source(const char* id, QList<NmeaDataKind> provides = NmeaEnums::allDataKinds())
{
    NmeaSourceConfig c;
    c.id = QString::fromLatin1(id);
    c.transport = NmeaTransport::udp;
    c.port = 10110;
    c.provides = std::move(provides);
    return c;
}

QStringList ids(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* id : list)
        out.append(QString::fromLatin1(id));
    return out;
}

std::optional<QString> id(const char* text)
{
    return text ? std::optional<QString>(QString::fromLatin1(text)) : std::nullopt;
}

class OwnShipPositionSourceTest : public ::testing::Test {
protected:
    OwnShipPositionSourceTest()
    {
        matrix.positionOrder = ids({"a", "b"});
        matrix.headingOrder = ids({"a", "b"});
        matrix.speedOrder = ids({"a", "b"});
        QObject::connect(&fusion.positions(), &PositionFixStream::fixReceived, &fusion,
                         [this](const PositionFix& fix) { fixes.append(fix); });
        QObject::connect(&fusion, &OwnShipPositionSource::activeSourcesChanged, &fusion,
                         [this](const ActiveNavSources& active) { actives.append(active); });
        QObject::connect(&fusion, &OwnShipPositionSource::liveSignalsChanged, &fusion,
                         [this](const SourceLiveSignalsMap& live) { lives.append(live); });
    }

    void line(const char* from, const QString& text) { fusion.handleLine({QString::fromLatin1(from), text}); }
    // Moves fake time (and the 1 s ticks due on the way) to `seconds` after the start.
    void at(double seconds)
    {
        const qint64 micros = std::llround(seconds * 1e6);
        if (micros / 1000 > timers.nowMs())
            timers.advance(micros / 1000 - timers.nowMs());
        clock.setMicros(start + micros);
    }
    std::optional<QString> positionSource() const { return fusion.activeSources().positionSourceId; }

    FakeClock clock;
    FakeTimerSource timers{&clock};
    const qint64 start = clock.nowMicros();
    QList<NmeaSourceConfig> sources{source("a"), source("b")};
    NavFailoverMatrix matrix;
    OwnShipPositionSource fusion{[this] { return sources; }, [this] { return matrix; }, clock, timers};
    QList<PositionFix> fixes;
    QList<ActiveNavSources> actives;
    QList<SourceLiveSignalsMap> lives;
};

} // namespace

TEST_F(OwnShipPositionSourceTest, FollowsTheFreshestSourceInFailoverOrder)
{
    at(0);
    line("a", gga(10, 20));
    line("b", gga(11, 21));
    EXPECT_EQ(positionSource(), id("a"));
    EXPECT_EQ(fixes.last().latitude, 10);

    at(2);
    line("b", gga(11, 21));
    EXPECT_EQ(positionSource(), id("a")) << "b is fresher, a comes first";

    // Any line makes a fusion; a's position is exactly 8.000000 s old: still fresh.
    at(8);
    line("b", hdt(90));
    EXPECT_EQ(positionSource(), id("a"));
    EXPECT_EQ(fixes.last().latitude, 10);

    at(8.000001);
    line("b", hdt(90));
    EXPECT_EQ(positionSource(), id("b"));
    EXPECT_EQ(fixes.last().latitude, 11);

    at(9);
    line("a", gga(10.5, 20));
    EXPECT_EQ(positionSource(), id("a"));

    // Without any line, the tick after a went stale fuses again: b is stale too, c is fresh.
    sources.append(source("c"));
    matrix.positionOrder = ids({"a", "b", "c"});
    at(12);
    line("c", gga(12, 22));
    EXPECT_EQ(positionSource(), id("a"));
    at(17);
    EXPECT_EQ(positionSource(), id("a")) << "the tick at 17 s finds a 8 s old";
    at(18);
    EXPECT_EQ(positionSource(), id("c"));
    EXPECT_EQ(fixes.last().latitude, 12);
}

TEST_F(OwnShipPositionSourceTest, TheDeviceIsTheLastResortAndNothingIsEmittedWithoutAnyPosition)
{
    at(0);
    line("a", gga(10, 20));
    PositionFix device;
    device.latitude = 50;
    device.longitude = 8;
    device.heading = -1;
    device.speed = 3;
    at(5);
    fusion.ingestDevicePosition(device);
    EXPECT_EQ(positionSource(), id("a"));

    // a stale at the tick of 9 s: the device's position (4 s old) takes over.
    at(9);
    EXPECT_EQ(positionSource(), id(NavFailoverMatrix::kDeviceLocationId.toLatin1().constData()));
    EXPECT_EQ(fixes.last().latitude, 50);
    EXPECT_EQ(fusion.activeSources().headingSourceId, std::nullopt) << "a device heading of -1 is no heading";
    EXPECT_EQ(fusion.activeSources().speedSourceId, id("device_location"));
    EXPECT_EQ(fixes.last().heading, -1);
    EXPECT_EQ(fixes.last().speed, 3);

    // The device stale too: the active sources become empty once, and no fix follows.
    actives.clear();
    const qsizetype before = fixes.size();
    at(16);
    ASSERT_EQ(actives.size(), 1);
    EXPECT_TRUE(actives[0].isEmpty());
    EXPECT_EQ(fixes.size(), before);
    at(21);
    EXPECT_EQ(actives.size(), 1) << "ticks without active sources fuse nothing";
    EXPECT_EQ(fixes.size(), before);

    // New data brings fixes back.
    line("b", gga(11, 21));
    EXPECT_EQ(positionSource(), id("b"));
    EXPECT_EQ(fixes.size(), before + 1);
}

TEST_F(OwnShipPositionSourceTest, EachKindHasItsOwnSourceAndProvidesIsRespected)
{
    matrix.headingOrder = ids({"b", "a"});
    // a: RMC gives position, course and speed at once.
    at(0);
    line("a", rmc(10, 20, 10, 45));
    EXPECT_EQ(fusion.activeSources(), (ActiveNavSources{id("a"), id("a"), id("a")}));
    EXPECT_EQ(fixes.last().heading, 45);
    EXPECT_NEAR(fixes.last().speed, 10 * 0.514444, 1e-9);

    // b's HDT: b is before a in the heading order.
    line("b", hdt(270));
    EXPECT_EQ(fusion.activeSources(), (ActiveNavSources{id("a"), id("b"), id("a")}));
    EXPECT_EQ(fixes.last().heading, 270);

    // A source whose kinds lack heading is never the heading source, whatever it sends.
    sources[1].provides = {NmeaDataKind::position, NmeaDataKind::speed};
    line("b", hdt(271));
    EXPECT_EQ(fusion.activeSources().headingSourceId, id("a"));
    EXPECT_EQ(fixes.last().heading, 45);
    // ... and one without position never the position source.
    sources[0].provides = {NmeaDataKind::heading};
    line("a", rmc(10, 20, 10, 45));
    EXPECT_EQ(fusion.activeSources().positionSourceId, std::nullopt);
}

TEST_F(OwnShipPositionSourceTest, AntennaCorrection)
{
    struct Case {
        const char* name;
        double stern;
        double starboard;
        std::optional<double> heading;
        double northM; // expected shift of the fix from the antenna
        double eastM;
    };
    const Case cases[] = {
        {"stern 10 m, heading 0: 10 m north", 10, 0, 0, 10, 0},
        {"starboard 2 m, heading 90: 2 m north", 0, 2, 90, 2, 0},
        {"stern 10 m, heading 90: 10 m east", 10, 0, 90, 0, 10},
        {"starboard 3 m, heading 0: 3 m west", 0, 3, 0, 0, -3},
        {"no offsets: none", 0, 0, 45, 0, 0},
        {"no heading: none", 10, 2, std::nullopt, 0, 0},
    };
    const double lat = 60;
    const double lon = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clock.advanceMillis(60'000);
        sources[0].antennaOffsetSternMeters = c.stern;
        sources[0].antennaOffsetStarboardMeters = c.starboard;
        // The heading may come from another source; a's GGA has none of its own.
        if (c.heading)
            line("b", hdt(*c.heading));
        line("a", gga(lat, lon));
        ASSERT_EQ(positionSource(), id("a"));
        const PositionFix& fix = fixes.last();
        EXPECT_NEAR((fix.latitude - lat) * 111320, c.northM, 1e-6);
        EXPECT_NEAR((fix.longitude - lon) * 111320 * std::cos(lat * M_PI / 180), c.eastM, 1e-6);
    }
    // At the equator, a degree of longitude is 111,320 m; at a pole the same is used instead of 0.
    const GeoPoint pole = OwnShipPositionSource::antennaToCcrp(90, GeoPoint{90, 0}, 0, 10);
    EXPECT_NEAR(pole.lon, 10 / 111320.0, 1e-12);
    const GeoPoint equator = OwnShipPositionSource::antennaToCcrp(0, GeoPoint{0, 0}, 0, 10);
    EXPECT_NEAR(equator.lat, 10 / 111320.0, 1e-12);
}

TEST_F(OwnShipPositionSourceTest, OwnShipAisReports)
{
    at(0);
    AisTestEncoder::Position report;
    report.heading = 511; // not available: the course is used
    report.course = 1234;
    report.speed = 52; // 5.2 kn
    line("a", AisTestEncoder::classA(report).sentence(QStringLiteral("AIVDO")));
    ASSERT_EQ(positionSource(), id("a"));
    EXPECT_NEAR(fixes.last().latitude, report.lat / 600000.0, 1e-9);
    EXPECT_NEAR(fixes.last().heading, 123.4, 1e-9);
    EXPECT_NEAR(fixes.last().speed, 5.2 * 0.514444, 1e-9);

    // A report at (0, 0) says nothing; another vessel's VDM is no own-ship data.
    fixes.clear();
    report.lat = 0;
    report.lon = 0;
    line("b", AisTestEncoder::classA(report).sentence(QStringLiteral("AIVDO")));
    AisTestEncoder::Position other;
    line("b", AisTestEncoder::classA(other).sentence(QStringLiteral("AIVDM")));
    EXPECT_TRUE(fixes.isEmpty());
    EXPECT_EQ(positionSource(), id("a"));
}

TEST_F(OwnShipPositionSourceTest, LiveSignals)
{
    at(0);
    const AisTestEncoder::Position vessel;
    line("x", AisTestEncoder::classA(vessel).sentence());
    ASSERT_FALSE(lives.isEmpty());
    EXPECT_EQ(fusion.liveSignals(), (SourceLiveSignalsMap{{QStringLiteral("x"), {false, false, false, true}}}));
    at(1);
    line("a", rmc(10, 20, 3, 90));
    EXPECT_EQ(SourceLiveSignalsMaps::of(fusion.liveSignals(), QStringLiteral("a")),
              (SourceLiveSignals{true, true, true, false}));

    // Every second, and in order of first appearance; each flag goes when its value is 8 s old.
    lives.clear();
    at(10);
    EXPECT_EQ(lives.size(), 10) << "ticks at 2 to 10 s, and the fusion of the tick at 10 s, when a went stale";
    EXPECT_EQ(fusion.liveSignals(), (SourceLiveSignalsMap{{QStringLiteral("x"), {false, false, false, false}},
                                                          {QStringLiteral("a"), {false, false, false, false}}}));
    const QStringList order{QStringLiteral("x"), QStringLiteral("a")};
    QStringList seen;
    for (const SourceLiveSignalsEntry& entry : fusion.liveSignals())
        seen.append(entry.sourceId);
    EXPECT_EQ(seen, order);
    EXPECT_EQ(SourceLiveSignalsMaps::of(lives[7], QStringLiteral("a")), (SourceLiveSignals{true, true, true, false}))
        << "at the tick of 9 s the values of 1 s are exactly 8 s old";
    EXPECT_EQ(SourceLiveSignalsMaps::of(lives[6], QStringLiteral("x")), (SourceLiveSignals{false, false, false, true}));
    EXPECT_EQ(SourceLiveSignalsMaps::of(lives[7], QStringLiteral("x")), (SourceLiveSignals{}));

    // After dispose nothing more.
    fusion.dispose();
    lives.clear();
    at(15);
    line("a", rmc(10, 20));
    EXPECT_TRUE(lives.isEmpty());
}
