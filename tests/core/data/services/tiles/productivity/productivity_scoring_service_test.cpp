/*
 * Checks the habitat score and its two building blocks, the plateau and the smoothstep, on plain
 * numbers without any tiles. The tables start from water that scores 1 for the bluefin preset and
 * change one or two inputs per row, so a failing row points at the factor concerned. Expected
 * values are built from a local copy of the smoothing polynomial, not from the function under
 * test.
 */
#include "core/data/services/tiles/productivity/productivity_scoring_service.h"

#include "core/data/content/fish_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Atlantic bluefin preset: SST typical 10–24 °C, ideal 17–21; chlorophyll typical 0.05–1.75,
// ideal 0.1–0.35 mg/m³; minimum depth 25 m; weights 0.6, 0.7, 0.8.
HabitatEnvelope bluefin()
{
    return HabitatEnvelope::fromFish(*fishBaseDataById(QStringLiteral("bluefinAtlantic")));
}

// The smoothing polynomial without clamping, so t must lie in 0 … 1. For example, smooth(0.5) =
// 0.5 and smooth(0.8) = 0.64 × 1.4 = 0.896.
double smooth(double t)
{
    return t * t * (3 - 2 * t);
}

// The defaults describe water that scores 1, with no depth given, so a row names only what it
// changes. Designated initializers must follow the order of these fields.
struct ScoreRow {
    const char* name;
    double sst = 19;          // the middle of the ideal band
    double chlorophyll = 0.2; // inside the ideal band
    double aggregation = 0.7; // at saturation
    std::optional<double> depth;
    HabitatEnvelope envelope = bluefin();
    double expected = 1;
};

TEST(ProductivityScoringServiceTest, HabitatSuitability)
{
    // With both ideal bounds at 19 the band has no width to derive a spread from; 11 °C, still
    // inside the typical band, is then expected to score in full.
    HabitatEnvelope flatBand = bluefin();
    flatBand.sstIdealMinC = flatBand.sstIdealMaxC = 19;
    HabitatEnvelope noSaturation = bluefin();
    noSaturation.aggregationSaturation = 0;
    HabitatEnvelope negativeSaturation = bluefin();
    negativeSaturation.aggregationSaturation = -2;
    // Non-numbers act differently by place: as an envelope's floor or ideal bound they lead to 1,
    // as measured temperature, chlorophyll or aggregation to 0, and as depth they are ignored.
    HabitatEnvelope nanFloor = bluefin();
    nanFloor.aggregationFloor = kNaN;
    HabitatEnvelope nanBand = bluefin();
    nanBand.sstIdealMinC = kNaN;

    // Aggregation lifts the score from the floor 0.6 towards 1, and the result is smoothed last.
    // None gives smooth(0.6) = 0.36 × 1.8 = 0.648; 0.35 of 0.7 is half, so 0.6 + 0.4 × 0.5 = 0.8
    // before smoothing. The ideal band 17–21 has a standard deviation of 1 °C, so its edge lies 2
    // deviations out: exp(−2).
    const ScoreRow rows[] = {
        {.name = "ideal water at saturation", .expected = 1},
        {.name = "no aggregation keeps the floor", .aggregation = 0, .expected = 0.648},
        {.name = "half saturation", .aggregation = 0.35, .expected = smooth(0.8)},
        {.name = "above saturation", .aggregation = 3, .expected = 1},
        {.name = "negative aggregation", .aggregation = -1, .expected = 0.648},
        {.name = "ideal band edge", .sst = 17, .expected = smooth(std::exp(-2.0))},
        {.name = "below typical band", .sst = 9.999, .expected = 0},
        {.name = "above typical band", .sst = 24.001, .expected = 0},
        {.name = "chlorophyll at typical minimum", .chlorophyll = 0.05, .expected = 0},
        {.name = "chlorophyll at typical maximum", .chlorophyll = 1.75, .expected = 0},
        {.name = "chlorophyll at ideal minimum", .chlorophyll = 0.1, .expected = 1},
        {.name = "chlorophyll at ideal maximum", .chlorophyll = 0.35, .expected = 1},
        {.name = "chlorophyll halfway up", .chlorophyll = 0.075, .expected = smooth(0.5)},
        {.name = "bottom too shallow", .depth = 24.9, .expected = 0},
        {.name = "bottom at minimum depth", .depth = 25, .expected = 1},
        {.name = "non-number depth does not stop", .depth = kNaN, .expected = 1},
        {.name = "non-number temperature", .sst = kNaN, .expected = 0},
        {.name = "non-number chlorophyll", .chlorophyll = kNaN, .expected = 0},
        {.name = "non-number aggregation", .aggregation = kNaN, .expected = 0},
        {.name = "empty ideal band: no thermal preference", .sst = 11, .envelope = flatBand, .expected = 1},
        {.name = "saturation 0 counts as 1", .aggregation = 0.5, .envelope = noSaturation, .expected = smooth(0.8)},
        {.name = "negative saturation counts as 1",
         .aggregation = 0.5,
         .envelope = negativeSaturation,
         .expected = smooth(0.8)},
        {.name = "non-number floor keeps everything", .aggregation = 0, .envelope = nanFloor, .expected = 1},
        {.name = "non-number ideal band saturates", .sst = 12, .envelope = nanBand, .expected = 1},
    };
    for (const ScoreRow& row : rows) {
        // Aggregation, chlorophyll and temperature are neighbouring doubles, in the reverse of the
        // row's order; swapping them would still compile.
        EXPECT_NEAR(ProductivityScoringService::habitatSuitability(row.depth, row.envelope, row.aggregation,
                                                                   row.chlorophyll, row.sst),
                    row.expected, 1e-12)
            << row.name;
    }
}

TEST(ProductivityScoringServiceTest, TypicalTemperatureBoundsStillScore)
{
    // 9 standard deviations from the band's middle: tiny, but scored.
    const double atMinimum = ProductivityScoringService::habitatSuitability(std::nullopt, bluefin(), 0.7, 0.2, 10);
    EXPECT_GT(atMinimum, 0.0);
    // exp(−9² / 2) is about 2.6e-18, and smoothing makes of it about 3t², near 2e-35. The bound
    // itself is inside the band, whereas 9.999 °C scores exactly 0.
    EXPECT_LT(atMinimum, 1e-30);
    EXPECT_GT(ProductivityScoringService::habitatSuitability(std::nullopt, bluefin(), 0.7, 0.2, 24), 0.0);
}

TEST(ProductivityScoringServiceTest, PlateauAndSmoothstep)
{
    struct Row {
        const char* name;
        double value;
        double expected;
    };
    // Each flank has its own width: 0.0625 is a quarter of the way from 0.05 to 0.1, and 1.05 is
    // halfway from 0.35 to 1.75.
    const Row plateau[] = {
        {"at typical minimum", 0.05, 0},
        {"below typical minimum", 0.01, 0},
        {"rising, quarter", 0.0625, smooth(0.25)},
        {"inside ideal", 0.3, 1},
        {"falling, halfway", 1.05, 1 - smooth(0.5)},
        {"at typical maximum", 1.75, 0},
    };
    for (const Row& row : plateau) {
        EXPECT_NEAR(ProductivityScoringService::waterMassPlateau(row.value, 0.05, 0.1, 0.35, 1.75), row.expected, 1e-12)
            << row.name;
    }
    // A non-number comes out as 1 here, so the 0 that habitatSuitability gives for such water
    // cannot come from this step.
    const Row step[] = {{"below", -1, 0}, {"middle", 0.5, 0.5}, {"above", 2, 1}, {"non-number", kNaN, 1}};
    for (const Row& row : step)
        EXPECT_DOUBLE_EQ(ProductivityScoringService::smoothstep(0, 1, row.value), row.expected) << row.name;
    // Equal edges leave a width of 0; the result must be 0, not the non-number of 0 / 0.
    EXPECT_DOUBLE_EQ(ProductivityScoringService::smoothstep(3, 3, 3), 0.0);
}

} // namespace
