#include "core/data/services/instruments/framing/nmea_sentence.h"

#include "core/data/services/instruments/framing/nmea_number.h"

#include <gtest/gtest.h>

namespace {

bool checksumOf(const QString& sentence)
{
    const NmeaSentence::Parts parts = NmeaSentence::splitBody(sentence);
    return NmeaSentence::checksumOk(parts.body, parts.checksum);
}

} // namespace

TEST(NmeaSentence, Checksums)
{
    struct Case {
        const char* sentence;
        bool ok;
    };
    const Case cases[] = {
        {"$GPGLL,4916.45,N,12311.12,W,225444,A*31", true},
        {"$GPGLL,4916.45,N,12311.12,W,225444,A*32", false},
        {"$GPGLL,4916.45,N,12311.12,W,225444,A*", true},
        {"$GPGLL,4916.45,N,12311.12,W,225444,A", true},
        {"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A", true},
        {"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6a", true},
        {"$GPGLL,4916.45,N,12311.12,W,225444,A* 31 ", true},
        {"$GPGLL,4916.45,N,12311.12,W,225444,A*0031", true},
        {"$GPGLL,4916.45,N,12311.12,W,225444,A*GZ", false},
        {"$GPGLL,4916.45,N,12311.12,W,225444,A*3X", false},
        {"$GPGLL,4916.45,N,12311.12,W,225444,A*-31", false},
        {"$GPGLL,4916.45,N,12311.12,W,225444,A*  ", false},
        {"$GPGLL,4916.45,N,12311.12,W,225444,A*FFFFFFFFFFFFFFFFFFFF31", false},
        {"!AIVDM,1,1,,B,177KQJ5000G?tO`K>RA1wUbN0TKH,0*5C", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checksumOf(QString::fromLatin1(c.sentence)), c.ok) << c.sentence;
}

TEST(NmeaSentence, StripsToTheStartCharacter)
{
    struct Case {
        const char* text;
        QChar marker;
        const char* expected;
    };
    const Case cases[] = {
        {"\\s:rcv1,c:1700000000*5B\\$GPHDT,274.07,T*03", u'$', "$GPHDT,274.07,T*03"},
        {"  $GPHDT,274.07,T*03\r", u'$', "$GPHDT,274.07,T*03"},
        {"junk!AIVDM,1,1,,A,x,0", u'!', "!AIVDM,1,1,,A,x,0"},
        {"no marker here ", u'$', "no marker here"},
        {"$GP$GPHDT", u'$', "$GP$GPHDT"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NmeaSentence::stripToMarker(QString::fromLatin1(c.text), c.marker).toString(),
                  QString::fromLatin1(c.expected))
            << c.text;
}

TEST(NmeaSentence, RecognisesAisAndOwnShipReports)
{
    struct Case {
        const char* line;
        bool ais;
        bool vdo;
    };
    const Case cases[] = {
        {"!AIVDM,1,1,,A,x,0*00", true, false},
        {"!AIVDO,1,1,,A,x,0*00", true, true},
        {"!BSVDO,1,1,,A,x,0*00", true, true},
        {"!ABVDO,1,1,,A,x,0*00", true, true},
        {"!ABVDM,1,1,,A,x,0*00", true, false},
        {"\\g:1-2-3*00\\!AIVDM,1,1", true, false},
        {"!AIVD", false, false},
        {"!AIVDO", true, true},
        {"$GPRMC,1,2,3", false, false},
        {"!AIALR,1,2", false, false},
    };
    for (const Case& c : cases) {
        const QString line = QString::fromLatin1(c.line);
        EXPECT_EQ(NmeaSentence::isAisSentence(line), c.ais) << c.line;
        EXPECT_EQ(NmeaSentence::isOwnShipVdo(line), c.vdo) << c.line;
    }
}

TEST(NmeaNumber, ReadsFieldsLeniently)
{
    struct Case {
        const char* text;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"022.4", 22.4},
        {" 5 ", 5.0},
        {"+5", 5.0},
        {"-0.5", -0.5},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e3", 1000.0},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+-5", std::nullopt},
        {"5x", std::nullopt},
        {"NaN", std::nullopt},
        {"inf", std::nullopt},
        {"Infinity", std::nullopt},
        {"1e999", std::nullopt},
        {"0x1A", std::nullopt},
        {"1 2", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NmeaNumber::parseDecimal(QString::fromLatin1(c.text)), c.expected) << c.text;

    EXPECT_EQ(NmeaNumber::parseInt(QStringLiteral(" -12 ")), -12);
    EXPECT_EQ(NmeaNumber::parseInt(QStringLiteral("9223372036854775807")), std::numeric_limits<qint64>::max());
    EXPECT_EQ(NmeaNumber::parseInt(QStringLiteral("9223372036854775808")), std::nullopt);
    EXPECT_EQ(NmeaNumber::parseInt(QStringLiteral("1.0")), std::nullopt);
    EXPECT_EQ(NmeaNumber::parseDigits(QStringLiteral("07")), 7);
    EXPECT_EQ(NmeaNumber::parseDigits(QStringLiteral("-7")), std::nullopt);
}
