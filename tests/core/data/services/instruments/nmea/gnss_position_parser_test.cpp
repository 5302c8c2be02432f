/*
 * Runs single NMEA 0183 lines through GnssPositionParser and checks which of position, heading and
 * speed come out, or that nothing does. The tables pair a line with its expected result, and run
 * parses it and compares field by field, counting a value that should be absent as a failure.
 * Accepted and refused forms stand side by side, which makes the validity rules of each sentence
 * type visible. A last test feeds in lines of other types and lines that are cut short.
 */
#include "core/data/services/instruments/nmea/gnss_position_parser.h"

#include "tests/core/data/services/instruments/support/nmea_test_sentences.h"

#include <gtest/gtest.h>

using NmeaTestSentences::withChecksum;

namespace {

// Metres per second in one knot. The comparison allows only 1e-9, so the parser has to use this
// same rounded factor: with the exact 1852/3600, 22.4 knots would differ by about 1e-5.
constexpr double kKnot = 0.514444;

// An empty field means that the parser must leave the value out, not that it may report zero.
struct Expect {
    std::optional<double> latitude;
    std::optional<double> longitude;
    std::optional<double> heading;
    std::optional<double> speedMps;
};

// An empty expected means that parse returns no update at all, which differs from an Expect with
// some empty fields.
struct Case {
    const char* name;
    QString line;
    std::optional<Expect> expected;
};

// For sentences that give only a fix; it also demands that heading and speed are absent.
Expect position(double lat, double lon)
{
    return {lat, lon, std::nullopt, std::nullopt};
}

void expectNear(const std::optional<double>& actual, const std::optional<double>& expected, const char* what,
                const char* name)
{
    // Presence is compared first, so the dereferences below are reached only when both sides hold
    // a value. A failed ASSERT returns from this helper alone, and run goes on to the other
    // fields.
    ASSERT_EQ(actual.has_value(), expected.has_value()) << name << ": " << what;
    if (expected) {
        EXPECT_NEAR(*actual, *expected, 1e-9) << name << ": " << what;
    }
}

void run(const Case& c)
{
    // Each line gets a new parser, so no case can depend on the one before it.
    const std::optional<OwnShipNavUpdate> update = GnssPositionParser().parse(c.line);
    ASSERT_EQ(update.has_value(), c.expected.has_value()) << c.name << ": " << c.line.toStdString();
    // After the ASSERT both sides are present or both are absent, so this check also protects the
    // uses of c.expected below.
    if (!update)
        return;
    expectNear(update->latitude, c.expected->latitude, "latitude", c.name);
    expectNear(update->longitude, c.expected->longitude, "longitude", c.name);
    expectNear(update->heading, c.expected->heading, "heading", c.name);
    expectNear(update->speedMps, c.expected->speedMps, "speed", c.name);
    // hasPosition must be false when an update carries only heading or speed, so that callers can
    // tell it from a fix.
    EXPECT_EQ(update->hasPosition, c.expected->latitude.has_value()) << c.name;
}

// NMEA writes degrees and minutes run together: 4807.038 is 48 degrees and 7.038 minutes, or
// 48.1173 degrees.
const double kLat = 48.0 + 7.038 / 60;
const double kLon = 11.0 + 31.0 / 60;

} // namespace

// Each sentence type has its own validity rule. RMC is refused only for status V, and an empty or
// unknown status passes. GGA needs a quality that is neither empty nor 0. GLL may lack its status,
// but V or mode N voids it. GNS needs a mode with some letter other than N, so AN passes and NNN
// does not. An RMC without a position gives nothing, even though its speed and course are
// readable.
TEST(GnssPositionParser, PositionSentences)
{
    // A checksum may be missing but not wrong. Minutes must be below 60, so 4860.000 is refused
    // instead of being read as 49 degrees. Exactly 90 degrees of latitude is accepted and 91 is
    // not. A sign inside the number is refused, since only the hemisphere letter may make a value
    // negative: S and W turn 48 and 11 degrees into negative ones.
    const Case cases[] = {
        {"RMC with course and speed", "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A",
         Expect{kLat, kLon, 84.4, 22.4 * kKnot}},
        {"RMC status V", withChecksum("$GPRMC,123519,V,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"),
         std::nullopt},
        {"RMC other status letter", withChecksum("$GNRMC,123519,X,4807.038,N,01131.000,E,022.4,084.4,230394,,"),
         Expect{kLat, kLon, 84.4, 22.4 * kKnot}},
        {"RMC empty status", withChecksum("$GPRMC,123519,,4807.038,N,01131.000,E,022.4,084.4"),
         Expect{kLat, kLon, 84.4, 22.4 * kKnot}},
        {"RMC without speed and course fields", withChecksum("$GPRMC,123519,A,4807.038,N,01131.000,E"),
         position(kLat, kLon)},
        {"RMC with empty speed and course", withChecksum("$GPRMC,123519,A,4807.038,S,01131.000,W,,,230394"),
         position(-kLat, -kLon)},
        {"RMC without position gives nothing", withChecksum("$GPRMC,123519,A,,,,,022.4,084.4,230394"), std::nullopt},
        {"RMC too few fields", withChecksum("$GPRMC,123519,A,4807.038,N,01131.000"), std::nullopt},
        {"GGA quality 1", "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47", position(kLat, kLon)},
        {"GGA quality 2", withChecksum("$GPGGA,123519,4807.038,N,01131.000,E,2,08"), position(kLat, kLon)},
        {"GGA quality 6", withChecksum("$INGGA,123519,4807.038,N,01131.000,E,6,08"), position(kLat, kLon)},
        {"GGA quality 0", withChecksum("$GPGGA,123519,4807.038,N,01131.000,E,0,08"), std::nullopt},
        {"GGA empty quality", withChecksum("$GPGGA,123519,4807.038,N,01131.000,E,,08"), std::nullopt},
        {"GLL valid", "$GPGLL,4916.45,N,12311.12,W,225444,A*31", position(49.0 + 16.45 / 60, -(123.0 + 11.12 / 60))},
        {"GLL without status", withChecksum("$GPGLL,4916.45,N,12311.12,W"),
         position(49.0 + 16.45 / 60, -(123.0 + 11.12 / 60))},
        {"GLL void", withChecksum("$GPGLL,4916.45,N,12311.12,W,225444,V"), std::nullopt},
        {"GLL mode N", withChecksum("$GPGLL,4916.45,N,12311.12,W,225444,A,N"), std::nullopt},
        {"GNS mode AN", withChecksum("$GNGNS,014035.00,4332.69262,S,17235.48549,E,AN,13,0.9,25.63"),
         position(-(43.0 + 32.69262 / 60), 172.0 + 35.48549 / 60)},
        {"GNS mode NNN", withChecksum("$GNGNS,014035.00,4332.69262,S,17235.48549,E,NNN,13"), std::nullopt},
        {"GNS empty mode", withChecksum("$GNGNS,014035.00,4332.69262,S,17235.48549,E,,13"), std::nullopt},
        {"hemisphere missing", withChecksum("$GPGGA,123519,4807.038,,01131.000,E,1,08"), std::nullopt},
        {"hemisphere unknown", withChecksum("$GPGGA,123519,4807.038,N,01131.000,Q,1,08"), std::nullopt},
        {"wrong checksum", "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*48", std::nullopt},
        {"no checksum accepted", "$GPGGA,123519,4807.038,N,01131.000,E,1,08", position(kLat, kLon)},
        {"tag block in front", "\\s:r1*0A\\$GPGLL,4916.45,N,12311.12,W,225444,A*31",
         position(49.0 + 16.45 / 60, -(123.0 + 11.12 / 60))},
        {"minutes of 60", withChecksum("$GPGGA,1,4860.000,N,01131.000,E,1"), std::nullopt},
        {"longitude minutes of 75", withChecksum("$GPGGA,1,4807.038,N,01175.000,E,1"), std::nullopt},
        {"latitude beyond 90", withChecksum("$GPGGA,1,9100.000,N,01131.000,E,1"), std::nullopt},
        {"latitude of exactly 90", withChecksum("$GPGGA,1,9000.000,N,01131.000,E,1"), position(90, kLon)},
        {"longitude beyond 180", withChecksum("$GPGGA,1,4807.038,N,18100.000,E,1"), std::nullopt},
        {"signed degrees", withChecksum("$GPGGA,1,-107.038,N,01131.000,E,1"), std::nullopt},
        {"negative minutes", withChecksum("$GPGGA,1,48-7.038,N,01131.000,E,1"), std::nullopt},
        {"not-a-number minutes", withChecksum("$GPGGA,1,48NaN,N,01131.000,E,1"), std::nullopt},
        {"latitude of two characters", withChecksum("$GPGGA,1,48,N,01131.000,E,1"), std::nullopt},
    };
    for (const Case& c : cases)
        run(c);
}

TEST(GnssPositionParser, HeadingAndSpeedSentences)
{
    // VTG fills heading from its true course, 54.7 and not the magnetic 34.4. Its two values stand
    // alone: an empty course still leaves 5.0 knots, or 2.57222 m/s, and a speed of 1e999, too
    // large for a double, is left out while the heading stays. A finite heading is not wrapped, so
    // 361.5 comes out unchanged.
    const Case cases[] = {
        {"VTG course and speed", "$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K*48",
         Expect{std::nullopt, std::nullopt, 54.7, 5.5 * kKnot}},
        {"VTG empty course", withChecksum("$GPVTG,,T,,M,5.0,N,9.3,K"),
         Expect{std::nullopt, std::nullopt, std::nullopt, 2.57222}},
        {"VTG nothing readable", withChecksum("$GPVTG,,T,,M,,N,,K"), std::nullopt},
        {"VTG too few fields", withChecksum("$GPVTG,054.7,T,034.4,M"), std::nullopt},
        {"HDT", "$HEHDT,274.07,T*19", Expect{std::nullopt, std::nullopt, 274.07, std::nullopt}},
        {"HDT passed on as sent", withChecksum("$HEHDT,361.5,T"),
         Expect{std::nullopt, std::nullopt, 361.5, std::nullopt}},
        {"HDT empty", withChecksum("$HEHDT,,T"), std::nullopt},
        {"THS valid", withChecksum("$INTHS,123.45,A"), Expect{std::nullopt, std::nullopt, 123.45, std::nullopt}},
        {"THS without mode", withChecksum("$INTHS,123.45"), Expect{std::nullopt, std::nullopt, 123.45, std::nullopt}},
        {"THS mode V", withChecksum("$INTHS,123.45,V"), std::nullopt},
        {"HDT infinite heading", withChecksum("$HEHDT,Infinity,T"), std::nullopt},
        {"VTG overflowing speed", withChecksum("$GPVTG,1,T,,M,1e999,N"),
         Expect{std::nullopt, std::nullopt, 1.0, std::nullopt}},
    };
    for (const Case& c : cases)
        run(c);
}

TEST(GnssPositionParser, OtherLinesGiveNothing)
{
    // Besides sentences of other types, these include headers shorter than a full sentence name, a
    // known header without any fields, a line without its leading dollar sign and an empty line.
    // The parser must check lengths and field counts before it reads a character or field by
    // position.
    const char* const lines[] = {
        "$PGRMZ,93,f,3*21",
        "$GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00*74",
        "$GPRM",
        "$GPRM*12",
        "\\s:x*00\\$GPRM",
        "$GPRMC",
        "$GP",
        "!AIVDM,1,1,,B,177KQJ5000G?tO`K>RA1wUbN0TKH,0*5C",
        "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A",
        "",
        "$$$$$$",
        "$GPRMC*",
    };
    for (const char* line : lines)
        EXPECT_FALSE(GnssPositionParser().parse(QString::fromLatin1(line))) << line;
}
