/*
 * Feeds AIS sentences to the parser and checks the vessel records that come out, from recorded
 * traffic as well as from sentences built field by field with an encoder. A sentence passes
 * framing and checksum checks, its fragments are joined if there are several, and the payload bits
 * are then decoded into a record, or into nothing. Two things outlast a single call and shape the
 * results: the fake clock, which stamps records and decides the year of an arrival time, and the
 * buffer of unfinished multipart messages. Tests therefore use a fresh parser wherever leftover
 * fragments or another time would matter.
 */
#include "core/data/services/instruments/ais/ais_parser.h"

#include "tests/core/data/services/instruments/support/ais_test_encoder.h"
#include "tests/support/fake_clock.h"

#include <gtest/gtest.h>

#include <cmath>

using NmeaTestSentences::withChecksum;
using Position = AisTestEncoder::Position;
using Voyage = AisTestEncoder::Voyage;

namespace {

// Fixed so that lastUpdated can be compared exactly and arrival times, which are sent without a
// year, resolve to a known one.
const QDateTime kNow(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC);

// Couples a parser with the clock it reads. The clock must be declared first, since members are
// built in that order and the parser is constructed from it. The time is set only afterwards, and
// tests may change it again, which works because the parser asks the clock while parsing.
struct Parser {
    FakeClock clock;
    AisParser parser{clock};
    Parser() { clock.set(kNow); }

    std::optional<VesselData> parse(const QString& line, const QString& source = {})
    {
        return parser.parse(line, source);
    }
    // Every line in turn; the record of the last.
    std::optional<VesselData> parseAll(const QStringList& lines, const QString& source = {})
    {
        std::optional<VesselData> last;
        for (const QString& line : lines)
            last = parser.parse(line, source);
        return last;
    }
};

// Uses a new parser for each call, so no case can depend on fragments or state from an earlier
// one.
std::optional<VesselData> decodeClassA(const Position& p)
{
    Parser parser;
    return parser.parse(AisTestEncoder::classA(p).sentence());
}

} // namespace

// Values as gpsd's gpsdecode reads the same sentences.
TEST(AisParser, DecodesRecordedSentences)
{
    // One parser takes all the recorded sentences in turn, so a field carried over from one record
    // into the next would show up.
    Parser p;
    const auto typeOne = p.parse("!AIVDM,1,1,,B,177KQJ5000G?tO`K>RA1wUbN0TKH,0*5C");
    ASSERT_TRUE(typeOne);
    EXPECT_EQ(typeOne->mmsi, 477553000);
    // Positions are sent in steps of 1/600000 degree, and the expected values are rounded to six
    // decimals, hence a tolerance and no exact comparison.
    EXPECT_NEAR(typeOne->latitude, 47.582833, 1e-6);
    EXPECT_NEAR(typeOne->longitude, -122.345833, 1e-6);
    // Zero is a real reading here, a vessel lying still. An absent value would not compare equal
    // to 0.0, so this also proves that the field is present.
    EXPECT_EQ(typeOne->speedOverGround, 0.0);
    EXPECT_EQ(typeOne->courseOverGround, 51.0);
    EXPECT_EQ(typeOne->heading, 181.0);
    EXPECT_EQ(typeOne->navigationStatus, 5);
    EXPECT_EQ(typeOne->rateOfTurn, 0.0);
    EXPECT_EQ(typeOne->lastUpdated, kNow);

    const auto second = p.parse("!AIVDM,1,1,,A,15M67FC000G?ufbE`FepT@3n00Sa,0*5F");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->mmsi, 366053209);
    EXPECT_NEAR(second->latitude, 37.802118, 1e-6);
    EXPECT_NEAR(second->longitude, -122.341618, 1e-6);
    EXPECT_EQ(second->courseOverGround, 219.3);
    EXPECT_EQ(second->heading, 1.0);
    EXPECT_EQ(second->navigationStatus, 3);

    // A first fragment alone yields no record; it is only buffered until its partner arrives.
    EXPECT_FALSE(p.parse("!AIVDM,2,1,1,A,55?MbV02;H;s<HtKR20EHE:0@T4@Dn2222222216L961O5Gf0NSQEp6ClRp8,0*1C"));
    const auto voyage = p.parse("!AIVDM,2,2,1,A,88888888880,2*25");
    ASSERT_TRUE(voyage) << "the second fragment completes the message";
    EXPECT_EQ(voyage->mmsi, 351759000);
    EXPECT_EQ(voyage->name, QStringLiteral("EVER DIADEM"));
    EXPECT_EQ(voyage->callSign, QStringLiteral("3FOF8"));
    EXPECT_EQ(voyage->imoNumber, 9134270);
    EXPECT_EQ(voyage->shipType, 70);
    EXPECT_EQ(voyage->length, 295.0);
    EXPECT_EQ(voyage->beam, 32.0);
    EXPECT_EQ(voyage->draught, 12.2);
    EXPECT_EQ(voyage->destination, QStringLiteral("NEW YORK"));
    // The message carries only month, day, hour and minute. 15 May lies ahead of the clock's 1
    // March 2025, so the current year is taken.
    EXPECT_EQ(voyage->eta, QDateTime(QDate(2025, 5, 15), QTime(14, 0), Qt::UTC));
    // A static report holds no position, and the record says so instead of giving 0, 0.
    EXPECT_FALSE(voyage->hasPosition());

    const auto partA = p.parse("!AIVDM,1,1,,A,H42O55i18tMET00000000000000,2*6D");
    ASSERT_TRUE(partA);
    EXPECT_EQ(partA->mmsi, 271041815);
    EXPECT_EQ(partA->name, QStringLiteral("PROGUY"));
    // Both halves of this report type come from the same vessel, yet each gives a record of its
    // own: the name belongs to part A, while type, call sign and size belong to part B. The parser
    // does not merge them, so the name stays absent here.
    const auto partB = p.parse("!AIVDM,1,1,,A,H42O55lti4hhhilD3nink000?050,0*40");
    ASSERT_TRUE(partB);
    EXPECT_EQ(partB->shipType, 60);
    EXPECT_EQ(partB->callSign, QStringLiteral("TC6163"));
    EXPECT_EQ(partB->length, 15.0);
    EXPECT_EQ(partB->beam, 5.0);
    EXPECT_FALSE(partB->name.has_value());
    EXPECT_FALSE(partB->hasPosition());

    const auto classB = p.parse("!AIVDM,1,1,,A,B6CdCm0t3`tba35f@V9faHi7kP06,0*58");
    ASSERT_TRUE(classB);
    EXPECT_EQ(classB->mmsi, 423302100);
    EXPECT_NEAR(classB->latitude, 40.005283, 1e-6);
    EXPECT_NEAR(classB->longitude, 53.010997, 1e-6);
    EXPECT_EQ(classB->speedOverGround, 1.4);
    EXPECT_EQ(classB->courseOverGround, 177.0);
    EXPECT_EQ(classB->heading, 177.0);
}

// A reserved "not available" value removes just that field and the record survives, as with
// heading 511, speed 1023 or course 3600. A position that is unavailable, out of range or exactly
// 0, 0 removes the whole record. Speed and course count in tenths, so 1022 reads as 102.2, the
// highest speed kept.
TEST(AisParser, PositionReportEdges)
{
    struct Case {
        const char* name;
        // Fields that a row does not name keep the encoder's defaults, so each row changes only
        // what it is about.
        Position fields;
        bool decodes;
        std::function<void(const VesselData&)> check = {};
    };
    // Coordinates are divided by 600000: 108600000 is 181 degrees, 54600000 is 91, and 54300000 is
    // 90.5, which is out of range without being the reserved value. 108000001 misses 180 by a
    // single step, while -108000000 is exactly -180 and still valid. The rate of turn is the
    // square of the raw value over 4.733 with its sign put back: -10 gives about -4.46 and 126
    // about 708.7. The raw values 127, -127 and -128 carry no rate.
    const Case cases[] = {
        {"speed and course scaled",
         {},
         true,
         [](const VesselData& v) {
             EXPECT_EQ(v.speedOverGround, 10.0);
             EXPECT_EQ(v.courseOverGround, 225.4);
             EXPECT_EQ(v.heading, 70.0);
         }},
        {"heading 511 is none", {.heading = 511}, true, [](const VesselData& v) { EXPECT_FALSE(v.heading); }},
        {"speed 102.3 is none", {.speed = 1023}, true, [](const VesselData& v) { EXPECT_FALSE(v.speedOverGround); }},
        {"speed 102.2 is kept",
         {.speed = 1022},
         true,
         [](const VesselData& v) { EXPECT_EQ(v.speedOverGround, 102.2); }},
        {"course 360.0 is none", {.course = 3600}, true, [](const VesselData& v) { EXPECT_FALSE(v.courseOverGround); }},
        {"status 15 is none", {.status = 15}, true, [](const VesselData& v) { EXPECT_FALSE(v.navigationStatus); }},
        {"turn -128 is none", {.turn = -128}, true, [](const VesselData& v) { EXPECT_FALSE(v.rateOfTurn); }},
        {"turn 127 is none", {.turn = 127}, true, [](const VesselData& v) { EXPECT_FALSE(v.rateOfTurn); }},
        {"turn -127 is none", {.turn = -127}, true, [](const VesselData& v) { EXPECT_FALSE(v.rateOfTurn); }},
        {"turn 0", {.turn = 0}, true, [](const VesselData& v) { EXPECT_EQ(v.rateOfTurn, 0.0); }},
        {"turn -10",
         {.turn = -10},
         true,
         [](const VesselData& v) { EXPECT_DOUBLE_EQ(*v.rateOfTurn, -std::pow(10 / 4.733, 2)); }},
        {"turn 126",
         {.turn = 126},
         true,
         [](const VesselData& v) { EXPECT_DOUBLE_EQ(*v.rateOfTurn, std::pow(126 / 4.733, 2)); }},
        {"longitude 181 is unavailable", {.lon = 108600000}, false},
        {"latitude 91 is unavailable", {.lat = 54600000}, false},
        {"latitude beyond 90", {.lat = 54300000}, false},
        {"longitude beyond 180", {.lon = 108000001}, false},
        {"longitude -180", {.lon = -108000000}, true, [](const VesselData& v) { EXPECT_EQ(v.longitude, -180.0); }},
        {"zero position", {.lon = 0, .lat = 0}, false},
        {"south and west",
         {.lon = -600000, .lat = -300000},
         true,
         [](const VesselData& v) {
             // -300000 / 600000 is -0.5 and -600000 / 600000 is -1, so both coordinates have to be
             // read as signed numbers.
             EXPECT_EQ(v.latitude, -0.5);
             EXPECT_EQ(v.longitude, -1.0);
         }},
        {"type 2", {.type = 2}, true},
        {"type 3", {.type = 3}, true},
        {"type 19 is ignored", {.type = 19}, false},
        {"type 21 is ignored", {.type = 21}, false},
        {"type 27 is ignored", {.type = 27}, false},
        {"type 4 is ignored", {.type = 4}, false},
    };
    for (const Case& c : cases) {
        const std::optional<VesselData> v = decodeClassA(c.fields);
        // Rows without a check of their own, such as the message types, are decided by this line
        // alone.
        ASSERT_EQ(v.has_value(), c.decodes) << c.name;
        if (v && c.check)
            c.check(*v);
    }

    Parser p;
    // Class B reports lay out their bits differently but follow the same rules: 55 is 5.5 knots,
    // 900 is 90.0 degrees and 511 means no heading.
    const auto classB = p.parse(AisTestEncoder::classB({.speed = 55, .course = 900, .heading = 511}).sentence());
    ASSERT_TRUE(classB);
    EXPECT_EQ(classB->speedOverGround, 5.5);
    EXPECT_EQ(classB->courseOverGround, 90.0);
    EXPECT_FALSE(classB->heading);
    // An unavailable longitude drops a class B report as a whole too.
    EXPECT_FALSE(p.parse(AisTestEncoder::classB({.lon = 108600000}).sentence()));
}

TEST(AisParser, LengthsAndFraming)
{
    Parser p;
    // Position reports cut short, as real transmitters send them: decoded while every field
    // read (up to the heading) is there.
    struct Cut {
        const char* name;
        AisTestEncoder full;
        int bits;
        bool decodes;
    };
    // The shortest usable length is where the heading ends. For types 1 to 3 the fields add up to
    // 6+2+30+4+8+10+1+28+27+12+9 = 137 bits, for type 18 to 6+2+30+8+10+1+28+27+12+9 = 133. One
    // bit less cuts into the heading, and the report is refused outright instead of being decoded
    // without it.
    const Cut cuts[] = {
        {"type 1 of 163 bits", AisTestEncoder::classA({}), 163, true},
        {"type 1 ending with its heading", AisTestEncoder::classA({}), 137, true},
        {"type 1 cut inside its heading", AisTestEncoder::classA({}), 136, false},
        {"type 3 of 149 bits", AisTestEncoder::classA({.type = 3}), 149, true},
        {"type 18 ending with its heading", AisTestEncoder::classB({}), 133, true},
        {"type 18 cut inside its heading", AisTestEncoder::classB({}), 132, false},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.name);
        const AisTestEncoder sent = cut.full.truncated(cut.bits);
        // Makes sure the encoder really cut at the wanted bit; otherwise the row would test
        // another length than its name says.
        ASSERT_EQ(sent.bitCount(), cut.bits);
        const std::optional<VesselData> decoded = p.parse(sent.sentence());
        ASSERT_EQ(decoded.has_value(), cut.decodes);
        if (!decoded)
            continue;
        const std::optional<VesselData> whole = p.parse(cut.full.sentence());
        ASSERT_TRUE(whole);
        EXPECT_TRUE(decoded->sameFields(*whole)) << "the same record as the whole report";
    }
    AisTestEncoder zeros;
    // Type 1 with a valid MMSI and zeros behind it: 6+2+30+100 = 138 bits, one more than needed.
    // The length passes, so the refusal can only come from the position.
    zeros.put(1, 6).put(0, 2).put(244670316, 30).put(0, 100);
    EXPECT_EQ(zeros.bitCount(), 138);
    EXPECT_FALSE(p.parse(zeros.sentence())) << "position 0, 0";
    // One payload character is 6 bits, while type, repeat indicator and MMSI alone take 6+2+30 =
    // 38.
    EXPECT_FALSE(p.parse(withChecksum("!AIVDM,1,1,,A,1,0"))) << "fewer than 38 bits";
    EXPECT_FALSE(p.parse(withChecksum("!AIVDM,1,1,,A,,0"))) << "empty payload";

    const QString good = AisTestEncoder::classA({}).sentence();
    // The sentence without its checksum. Below, mid(6) also cuts off the six characters of
    // "!AIVDM" so that another talker or sentence type can be put in front.
    const QString body = good.left(good.indexOf(u'*'));
    EXPECT_TRUE(p.parse(body)) << "no checksum is accepted";
    EXPECT_FALSE(p.parse(body + "*00")) << "a wrong checksum is not";
    // The *00 inside the tag block must not be mistaken for the checksum of the sentence behind
    // it.
    EXPECT_TRUE(p.parse("\\s:base*00\\" + good)) << "a tag block in front is dropped";
    EXPECT_TRUE(p.parse(withChecksum("!ABVDM" + body.mid(6)))) << "any talker";
    EXPECT_TRUE(p.parse(withChecksum("!AIVDO" + body.mid(6)))) << "own ship's report decodes alike";
    // The checksum is recomputed for the altered text, so the refusal is due to the unknown
    // sentence type and not to a mismatch.
    EXPECT_FALSE(p.parse(withChecksum("!AIVDX" + body.mid(6))));
    EXPECT_FALSE(p.parse(withChecksum("!AIVDM,1,1,,A"))) << "too few fields";

    // Characters outside the armour alphabet are masked to six bits: "x" reads as "0".
    const QString payload = AisTestEncoder::classA({}).payload();
    // Any "0" in the payload will do for the swap, as long as it is not the first character, which
    // holds the message type.
    const qsizetype zero = payload.lastIndexOf(u'0');
    ASSERT_GT(zero, 0);
    QString stray = payload;
    // "x" is character 120: less 48 that is 72, less another 8 it is 64, and the low six bits of
    // 64 are 0, the same as for "0".
    stray[zero] = u'x';
    const auto masked = p.parse(withChecksum("!AIVDM,1,1,,A," + stray + ",0"));
    const auto plain = p.parse(withChecksum("!AIVDM,1,1,,A," + payload + ",0"));
    ASSERT_TRUE(masked && plain);
    EXPECT_TRUE(masked->sameFields(*plain));

    // Fill bits beyond 5 count as 5: one spare character (6 bits) less 5 still leaves 168.
    EXPECT_TRUE(p.parse(withChecksum("!AIVDM,1,1,,A," + payload + "0,9")));
    // Five fill bits leave 163: still every field read, so it decodes to the same record.
    const auto cut = p.parse(withChecksum("!AIVDM,1,1,,A," + payload + ",5"));
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->sameFields(*plain));
}

TEST(AisParser, StaticReportEdges)
{
    Parser p;
    // Zeros and blank texts are the way a transmitter says "not set". The record itself is still
    // delivered, with each of these fields absent rather than zero or empty.
    const auto blank = p.parse(AisTestEncoder::staticVoyage({.imo = 0,
                                                             .callSign = "",
                                                             .name = "",
                                                             .shipType = 0,
                                                             .bow = 0,
                                                             .stern = 0,
                                                             .port = 0,
                                                             .starboard = 0,
                                                             .month = 0,
                                                             .draught = 0,
                                                             .destination = ""})
                                   .sentence());
    ASSERT_TRUE(blank);
    EXPECT_FALSE(blank->imoNumber || blank->callSign || blank->name || blank->shipType || blank->length || blank->beam
                 || blank->eta || blank->draught || blank->destination);

    const auto padded = p.parse(AisTestEncoder::staticVoyage({.name = "  BLUE  FIN "}).sentence());
    ASSERT_TRUE(padded);
    EXPECT_EQ(padded->name, QStringLiteral("BLUE  FIN")) << "trimmed, inner spaces kept";

    const QString payload = AisTestEncoder::staticVoyage({}).payload();
    // The full payload has 71 characters, or 426 bits with the fill. One character less leaves
    // 420, short of the 424 needed.
    EXPECT_FALSE(p.parse(withChecksum("!AIVDM,1,1,,A," + payload.left(payload.size() - 1) + ",0")))
        << "type 5 needs 424 bits";

    const auto unnamed = p.parse(AisTestEncoder::classBStaticA(271041815, QString()).sentence());
    ASSERT_TRUE(unnamed) << "an all-@ name gives a record without name";
    EXPECT_FALSE(unnamed->name);
    // Length is bow plus stern, 10 + 5 = 15, and beam is port plus starboard, 2 + 2 = 4.
    const auto partB = p.parse(AisTestEncoder::classBStaticB(271041815, 1, 37, "ABCD", 10, 5, 2, 2).sentence());
    ASSERT_TRUE(partB);
    EXPECT_EQ(partB->shipType, 37);
    EXPECT_EQ(partB->callSign, QStringLiteral("ABCD"));
    EXPECT_EQ(partB->length, 15.0);
    EXPECT_EQ(partB->beam, 4.0);
    EXPECT_FALSE(partB->hasPosition());
    EXPECT_FALSE(p.parse(AisTestEncoder::classBStaticB(271041815, 2, 37, "A", 1, 1, 1, 1).sentence()))
        << "parts other than A and B";
    AisTestEncoder partBShort;
    // 6+2+30+2+120 = 160 bits, whereas the recorded part B further up has 28 characters, or 168
    // bits.
    partBShort.put(24, 6).put(0, 2).put(271041815, 30).put(1, 2).put(0, 120);
    EXPECT_FALSE(p.parse(partBShort.sentence())) << "part B with 160 bits";
}

// The current year is tried first, and the date moves to the next year only if that lies more than
// 180 days in the past. From 1 January to 30 June 2025 is exactly 180 days, so the date stays; one
// minute later it moves to 2026. A day past the end of its month rolls over: 30 February 2025 is
// two days after the 28th, so 2 March.
TEST(AisParser, EtaYears)
{
    const auto at = [](int y, int mo, int d, int h, int mi) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC);
    };
    struct Case {
        const char* name;
        QDateTime now;
        int month, day, hour, minute;
        std::optional<QDateTime> expected;
    };
    const Case cases[] = {
        {"31 Dec decoded 15 Jan lies ahead this year", at(2025, 1, 15, 0, 0), 12, 31, 23, 59, at(2025, 12, 31, 23, 59)},
        {"1 Jan decoded 10 Aug is next year's", at(2025, 8, 10, 0, 0), 1, 1, 0, 0, at(2026, 1, 1, 0, 0)},
        {"exactly 180 days back stays", at(2025, 6, 30, 0, 0), 1, 1, 0, 0, at(2025, 1, 1, 0, 0)},
        {"one minute more goes to next year", at(2025, 6, 30, 0, 1), 1, 1, 0, 0, at(2026, 1, 1, 0, 0)},
        {"30 February rolls into March", at(2025, 1, 15, 0, 0), 2, 30, 6, 0, at(2025, 3, 2, 6, 0)},
        {"month 0 is none", at(2025, 1, 15, 0, 0), 0, 1, 0, 0, std::nullopt},
        {"day 0 is none", at(2025, 1, 15, 0, 0), 1, 0, 0, 0, std::nullopt},
        {"hour 24 is none", at(2025, 1, 15, 0, 0), 1, 1, 24, 0, std::nullopt},
        {"minute 60 is none", at(2025, 1, 15, 0, 0), 1, 1, 0, 60, std::nullopt},
    };
    for (const Case& c : cases) {
        Parser p;
        // Replaces the default time before anything is parsed, since the year is chosen from the
        // clock at that moment.
        p.clock.set(c.now);
        const auto v = p.parse(
            AisTestEncoder::staticVoyage({.month = c.month, .day = c.day, .hour = c.hour, .minute = c.minute})
                .sentence());
        // An unusable arrival time costs only that field; the rest of the report still has to
        // arrive.
        ASSERT_TRUE(v) << c.name;
        EXPECT_EQ(v->eta, c.expected) << c.name;
    }
}

TEST(AisParser, JoinsFragments)
{
    // Splits the 71 payload characters after the 40th, so the fragments carry 40 and 31.
    const QStringList voyage = AisTestEncoder::staticVoyage({}).fragments(40, "3");
    ASSERT_EQ(voyage.size(), 2);

    Parser inOrder;
    EXPECT_FALSE(inOrder.parse(voyage[0]));
    const auto joined = inOrder.parse(voyage[1]);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->name, QStringLiteral("EVER DIADEM"));
    // A completed message leaves the buffer, so its id can be used again by the next one.
    EXPECT_EQ(inOrder.parser.pendingCount(), 0);

    Parser reversed;
    EXPECT_FALSE(reversed.parse(voyage[1]));
    ASSERT_TRUE(reversed.parse(voyage[0])) << "the second fragment first still completes";

    Parser lost;
    EXPECT_FALSE(lost.parse(voyage[1]));
    EXPECT_EQ(lost.parser.pendingCount(), 1) << "a message whose first fragment is lost stays pending";

    // Fill bits come from the last fragment: 426 bits become 424.
    const QString payload = AisTestEncoder::staticVoyage({}).payload();
    ASSERT_EQ(payload.size(), 71);
    Parser fill;
    // The fill count of 5 on the first fragment has to be ignored. Taking it off would leave at
    // most 421 bits, below the 424 that a type 5 report needs.
    EXPECT_FALSE(fill.parse(withChecksum("!AIVDM,2,1,3,A," + payload.left(60) + ",5")));
    ASSERT_TRUE(fill.parse(withChecksum("!AIVDM,2,2,3,A," + payload.mid(60) + ",2")));

    // A repeated fragment number replaces the earlier payload.
    Parser repeat;
    // If these four characters were kept, the joined payload would be far too short to decode, so
    // the success at the end proves that they were replaced.
    EXPECT_FALSE(repeat.parse(withChecksum("!AIVDM,2,1,3,A,0000,0")));
    EXPECT_FALSE(repeat.parse(voyage[0]));
    EXPECT_TRUE(repeat.parse(voyage[1]));
}

TEST(AisParser, KeepsMessagesOfSourcesChannelsAndIdsApart)
{
    // The same talker, channel and message id from two receivers, interleaved.
    const QStringList a =
        AisTestEncoder::staticVoyage({.mmsi = 111111111, .destination = "HALIFAX"}).fragments(40, "1");
    const QStringList b = AisTestEncoder::staticVoyage({.mmsi = 222222222, .destination = "BOSTON"}).fragments(40, "1");
    const QStringList onB =
        AisTestEncoder::staticVoyage({.mmsi = 333333333, .destination = "MIAMI"}).fragments(40, "1", u'B');

    // Three messages with the same id are open at once, and each differs from the others in source
    // or channel. Only when both belong to the buffer's key, along with the id, can every second
    // half find its own first half; a mix would show in the MMSI or the destination.
    Parser p;
    EXPECT_FALSE(p.parse(a[0], "mast"));
    EXPECT_FALSE(p.parse(b[0], "bridge"));
    EXPECT_FALSE(p.parse(onB[0], "mast"));
    const auto fromMast = p.parse(a[1], "mast");
    ASSERT_TRUE(fromMast);
    EXPECT_EQ(fromMast->mmsi, 111111111);
    EXPECT_EQ(fromMast->destination, QStringLiteral("HALIFAX"));
    const auto fromBridge = p.parse(b[1], "bridge");
    ASSERT_TRUE(fromBridge);
    EXPECT_EQ(fromBridge->mmsi, 222222222);
    EXPECT_EQ(fromBridge->destination, QStringLiteral("BOSTON"));
    const auto channelB = p.parse(onB[1], "mast");
    ASSERT_TRUE(channelB);
    EXPECT_EQ(channelB->mmsi, 333333333);
    EXPECT_EQ(channelB->destination, QStringLiteral("MIAMI"));

    const QStringList otherId = AisTestEncoder::staticVoyage({}).fragments(40, "2");
    // The three earlier messages are complete and gone, so the two halves with different ids
    // account for both pending entries.
    EXPECT_FALSE(p.parse(a[0], "mast"));
    EXPECT_FALSE(p.parse(otherId[1], "mast")) << "another message id does not complete the message";
    EXPECT_EQ(p.parser.pendingCount(), 2);
}

TEST(AisParser, DropsImpossibleFragments)
{
    const QString payload = AisTestEncoder::staticVoyage({}).payload();
    struct Case {
        const char* name;
        QString line;
    };
    // The payload is a valid report in every row, so only the fragment numbers can be the reason
    // for the refusal. Nothing may be buffered either, as such a message could never be completed.
    const Case cases[] = {
        {"count above 9", withChecksum("!AIVDM,10,1,1,A," + payload + ",0")},
        {"number above count", withChecksum("!AIVDM,2,3,1,A," + payload + ",0")},
        {"number 0", withChecksum("!AIVDM,2,0,1,A," + payload + ",0")},
        {"count 0", withChecksum("!AIVDM,0,1,1,A," + payload + ",0")},
        {"negative count", withChecksum("!AIVDM,-2,1,1,A," + payload + ",0")},
    };
    for (const Case& c : cases) {
        Parser p;
        EXPECT_FALSE(p.parse(c.line)) << c.name;
        EXPECT_EQ(p.parser.pendingCount(), 0) << c.name;
    }

    // A buffer keeps the count its first fragment announced: a later fragment numbered past
    // it cannot complete the message with a foreign payload.
    Parser p;
    EXPECT_FALSE(p.parse(withChecksum("!AIVDM,2,1,1,A," + payload.left(40) + ",0")));
    // Fragment 3 of 3 contradicts the two announced for this id. It is refused without harming the
    // open buffer, which the proper second fragment then completes.
    EXPECT_FALSE(p.parse(withChecksum("!AIVDM,3,3,1,A," + payload.mid(40) + ",0")));
    EXPECT_EQ(p.parser.pendingCount(), 1);
    EXPECT_TRUE(p.parse(withChecksum("!AIVDM,2,2,1,A," + payload.mid(40) + ",0")));
}

TEST(AisParser, BoundsPendingMessages)
{
    const QStringList kept = AisTestEncoder::staticVoyage({}).fragments(40, "0");
    Parser p;
    EXPECT_FALSE(p.parse(kept[0], "early"));
    // Ids 1 to 32 add 32 open messages to the one from "early", which makes 33.
    for (int i = 1; i < 33; ++i)
        EXPECT_FALSE(p.parse(withChecksum(QStringLiteral("!AIVDM,2,1,%1,A,0000,0").arg(i)), "other"));
    EXPECT_EQ(p.parser.pendingCount(), 33);
    // The next fragment of any multipart message first drops all 33.
    EXPECT_FALSE(p.parse(withChecksum("!AIVDM,2,1,99,A,0000,0"), "other"));
    // The buffers are emptied before the new fragment is stored, so that fragment is the only one
    // left.
    EXPECT_EQ(p.parser.pendingCount(), 1);
    EXPECT_FALSE(p.parse(kept[1], "early")) << "the dropped message cannot complete any more";

    // However many fragments are lost, no more than 33 are ever held.
    Parser flood;
    int most = 0;
    for (int i = 0; i < 1000; ++i) {
        // Every fragment has its own message id and announces nine parts, so none is ever
        // completed and only the limit can keep the number down.
        flood.parse(withChecksum(QStringLiteral("!AIVDM,9,%1,%2,A,0000,0").arg(i % 9 + 1).arg(i)));
        most = std::max(most, flood.parser.pendingCount());
    }
    // The limit is tested before a fragment is added and reacts only once it is exceeded, so the
    // count can stand one above kMaxPending.
    EXPECT_EQ(most, AisParser::kMaxPending + 1);
    flood.parser.clearBuffers();
    EXPECT_EQ(flood.parser.pendingCount(), 0);
}
