/*
 * Tests the twelve numbers of a habitat envelope on their way to query text and back, along with
 * partial copies, tolerant comparison and the preset made from a fish. The query text also serves
 * as the cache key, so a value has to survive the trip exactly and be written the same way again.
 * kSample is the base for nearly all the tests, and the last one shows that it equals the Atlantic
 * bluefin preset.
 */
#include "core/data/models/habitat_envelope.h"

#include "core/data/content/fish_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Positional, in the order of the query text: four temperature limits, four chlorophyll limits,
// depth, aggregation floor and saturation, structure floor. The last test needs these very values,
// so changing one breaks it.
const HabitatEnvelope kSample{10, 17, 21, 24, 0.05, 0.1, 0.35, 1.75, 25, 0.6, 0.7, 0.8};

// Splits at the first '=' and leaves later ones in the value. A repeated key keeps its last value,
// as QHash::insert replaces.
QHash<QString, QString> pairsOf(const QStringList& params)
{
    QHash<QString, QString> out;
    for (const QString& p : params)
        out.insert(p.section('=', 0, 0), p.section('=', 1));
    return out;
}

} // namespace

TEST(HabitatEnvelope, QueryTextOfTheWorkedPreset)
{
    EXPECT_EQ(kSample.cacheKey(),
              "sstTypMin=10.0&sstIdealMin=17.0&sstIdealMax=21.0&sstTypMax=24.0&chlTypMin=0.05&chlIdealMin=0.1"
              "&chlIdealMax=0.35&chlTypMax=1.75&depthMin=25.0&aggFloor=0.6&aggSat=0.7&structFloor=0.8");
    EXPECT_EQ(kSample.toQueryParams().size(), 12);
}

// The fallback is all nines, a value neither envelope holds, so a field that was not read back
// cannot pass unnoticed.
TEST(HabitatEnvelope, QueryRoundTripIsExactWhateverTheFallback)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Values that a fixed number of digits would spoil: 0.1 + 0.2 is not the double 0.3, 5e-324 is
    // the smallest positive double, and negative zero and the infinities need their own spelling.
    const HabitatEnvelope awkward{1e-7,   -0.0,          1e21, -1.5e300, 0.1 + 0.2, 1.0 / 3,
                                  5e-324, 123456789.125, inf,  -inf,     0.7,       2.0 / 3};
    const HabitatEnvelope fallback{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    for (const HabitatEnvelope& e : {kSample, awkward}) {
        const HabitatEnvelope back = HabitatEnvelope::fromQuery(pairsOf(e.toQueryParams()), fallback);
        EXPECT_EQ(back, e) << e.cacheKey().toStdString();
        // The field comparison treats -0.0 and 0.0 as equal; the text does not have to, so it is
        // compared as well.
        EXPECT_EQ(back.cacheKey(), e.cacheKey());
    }
    // Asks for the sign bit directly, because == cannot see a lost minus on zero.
    EXPECT_TRUE(std::signbit(HabitatEnvelope::fromQuery(pairsOf(awkward.toQueryParams()), fallback).sstIdealMinC));

    // NaN is tested apart from the others because it is unequal to itself, so the equality check
    // above would fail on a perfect round trip.
    HabitatEnvelope withNan = kSample;
    withNan.chlIdealMaxMgPerM3 = nan;
    EXPECT_TRUE(withNan.cacheKey().contains("chlIdealMax=NaN"));
    EXPECT_TRUE(std::isnan(HabitatEnvelope::fromQuery(pairsOf(withNan.toQueryParams()), kSample).chlIdealMaxMgPerM3));
}

// One bad or missing value costs only its own field, not the whole envelope.
TEST(HabitatEnvelope, FromQueryFallsBackFieldByField)
{
    struct Case {
        const char* name;
        QHash<QString, QString> query;
        double expectedIdealMin;
    };
    const Case cases[] = {
        {"empty map", {}, 17},
        {"unreadable", {{"sstIdealMin", "abc"}}, 17},
        {"empty value", {{"sstIdealMin", ""}}, 17},
        {"other keys ignored", {{"sstidealmin", "3"}, {"foo", "4"}}, 17},
        {"plain number", {{"sstIdealMin", "18.5"}}, 18.5},
        {"white space and exponent", {{"sstIdealMin", "  -1.25e1 "}}, -12.5},
        {"leading plus", {{"sstIdealMin", "+2"}}, 2},
    };
    for (const Case& c : cases) {
        const HabitatEnvelope e = HabitatEnvelope::fromQuery(c.query, kSample);
        EXPECT_EQ(e.sstIdealMinC, c.expectedIdealMin) << c.name;
        // Puts the tested field back to the sample's value; if the whole then equals the sample,
        // the other eleven fields were left alone.
        HabitatEnvelope rest = e;
        rest.sstIdealMinC = kSample.sstIdealMinC;
        EXPECT_EQ(rest, kSample) << c.name;
    }
    // The text "NaN" counts as a readable number, so it does not bring in the fallback.
    EXPECT_TRUE(std::isnan(HabitatEnvelope::fromQuery({{"sstIdealMin", "NaN"}}, kSample).sstIdealMinC));
}

TEST(HabitatEnvelope, CopyWithNeverTouchesAggregationSaturation)
{
    // The values number the fields from 1 to 12 and leave out 11, the place of the aggregation
    // saturation, which must stay at 0.7.
    const HabitatEnvelope all = kSample.copyWith({
        .sstTypicalMinC = 1,
        .sstIdealMinC = 2,
        .sstIdealMaxC = 3,
        .sstTypicalMaxC = 4,
        .chlTypicalMinMgPerM3 = 5,
        .chlIdealMinMgPerM3 = 6,
        .chlIdealMaxMgPerM3 = 7,
        .chlTypicalMaxMgPerM3 = 8,
        .bottomDepthMinM = 9,
        .aggregationFloor = 10,
        .structureFloor = 12,
    });
    EXPECT_EQ(all, (HabitatEnvelope{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0.7, 12}));
    const HabitatEnvelope one = kSample.copyWith({.bottomDepthMinM = 40});
    EXPECT_EQ(one.bottomDepthMinM, 40);
    // Setting the depth back to 25 restores full equality, so the first copy changed nothing else.
    EXPECT_EQ(one.copyWith({.bottomDepthMinM = 25}), kSample);
}

TEST(HabitatEnvelope, NearlyEqualsUsesOneThousandthAndRejectsNaN)
{
    HabitatEnvelope a = kSample;
    // Starts from zero so that the difference is the literal itself. From 0.6, adding and
    // subtracting 0.001 would round and blur the edge.
    a.aggregationFloor = 0;
    HabitatEnvelope b = a;
    b.aggregationFloor = 0.0009;
    EXPECT_TRUE(a.nearlyEquals(b));
    // The limit is excluded: 0.0009 is near, 0.001 is not, in either direction.
    b.aggregationFloor = 0.001;
    EXPECT_FALSE(a.nearlyEquals(b));
    b.aggregationFloor = -0.001;
    EXPECT_FALSE(a.nearlyEquals(b));

    HabitatEnvelope withNan = kSample;
    withNan.structureFloor = std::numeric_limits<double>::quiet_NaN();
    // With NaN in a field an envelope is not even near itself, so a caller who skips work on
    // "nearly equal" will not skip it here.
    EXPECT_FALSE(withNan.nearlyEquals(withNan));
    EXPECT_FALSE(withNan.nearlyEquals(kSample));
    EXPECT_FALSE(kSample.nearlyEquals(withNan));
}

TEST(HabitatEnvelope, ParseQueryTextSkipsMalformedPiecesAndKeepsTheLastValue)
{
    // Of seven pieces three keys remain: "=2" has no key, "noequals" no sign and one piece is
    // empty, so they are dropped; the second a replaces the first, and b is split at its first
    // '='.
    const auto pairs = HabitatEnvelope::parseQueryText("a=1&=2&noequals&b=x=y&a=3&&c=");
    EXPECT_EQ(pairs.value("a"), "3");
    EXPECT_EQ(pairs.value("b"), "x=y");
    // value() also gives an empty text for a missing key, so presence needs its own check.
    EXPECT_TRUE(pairs.contains("c"));
    EXPECT_EQ(pairs.value("c"), "");
    EXPECT_EQ(pairs.size(), 3);
}

TEST(HabitatEnvelope, PresetMapsTheSpeciesBandsByName)
{
    // Atlantic bluefin: typical SST 10–24 °C, ideal 17–21 °C, typical chlorophyll 0.05–1.75,
    // ideal 0.1–0.35 mg/m³, bottom at least 25 m.
    const FishBaseData* bluefin = fishBaseDataById("bluefinAtlantic");
    ASSERT_NE(bluefin, nullptr);
    // Also fixes what the fish row may not hold: the floors and the saturation come out as 0.6,
    // 0.7 and 0.8.
    EXPECT_EQ(HabitatEnvelope::fromFish(*bluefin).cacheKey(), kSample.cacheKey());
}
