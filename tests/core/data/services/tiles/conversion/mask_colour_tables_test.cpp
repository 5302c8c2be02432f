// The colorizers keep a table per mask range that tiles fill as they meet codes (16-bit values)
// or speeds (currents). Whatever the order in which tiles fill it, from however many threads,
// every colour must be the one the step-by-step algorithm gives.

#include "core/data/services/tiles/conversion/current_velocity_tile_colorizer.h"
#include "core/data/services/tiles/conversion/tile_colorizer_table.h"
#include "core/data/services/tiles/conversion/uint16_tile_colorizer.h"

#include "tests/core/data/services/tiles/support/tile_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>

using namespace TileFixtures;

namespace {

// ---- 16-bit values

struct ValueRow {
    const char16_t* id;
    EncodingDomain::Function toDomain;
    std::vector<std::pair<double, double>> masks;
};

const std::vector<ValueRow>& valueRows()
{
    static const std::vector<ValueRow> rows = {
        {u"aggregation", EncodingDomain::identity, {{0.1, 0.9}}},
        {u"sla", EncodingDomain::identity, {{-0.25, 0.35}, {-3, 3}}},
        {u"mld_log10", EncodingDomain::log10, {{7, 300}}},
        {u"sss", EncodingDomain::identity, {{30, 40}}},
        {u"dissolved_oxygen", EncodingDomain::identity, {{180, 390}}},
        {u"sst_uint16", EncodingDomain::identity, {{51, 79}, {40, 40.001}}},
        {u"chl_uint16", EncodingDomain::log10, {{0.02, 4}}},
    };
    return rows;
}

const Uint16TileColorizer& valueColorizer(const char16_t* id)
{
    return dynamic_cast<const Uint16TileColorizer&>(*kTileColorizers.find(QStringView(id)));
}

// The colour of a code, step by step with the plain stop walk.
Rgba expectedValue(const Uint16TileColorizer& c, EncodingDomain::Function toDomain, int code, double maskMin,
                   double maskMax)
{
    const double lo = toDomain(maskMin), hi = toDomain(maskMax);
    const double range = c.encodingMax() - c.encodingMin();
    const double v = (code / 65535.0) * range + c.encodingMin();
    if (!std::isfinite(v) || (!c.saturatedOutOfRange() && (v < lo || v > hi)))
        return {0, 0, 0, 0};
    const double t = std::clamp((v - lo) / (hi - lo), 0.0, 1.0);
    const RgbColor rgb = ColorRamp::colorAt(c.stops(), t * range + c.encodingMin());
    return {rgb.r, rgb.g, rgb.b, 255};
}

// A tile of the given codes (alpha 0 where the code is negative: no data).
RgbaImage valueTile(const std::vector<int>& codes)
{
    RgbaImage tile = RgbaImage::transparent(int(codes.size()), 1);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        std::uint8_t* p = tile.pixels.data() + i * 4;
        const int code = std::max(codes[i], 0);
        p[0] = std::uint8_t(code >> 8);
        p[1] = std::uint8_t(code & 255);
        p[2] = std::uint8_t(codes[i] * 7); // ignored
        p[3] = codes[i] < 0 ? 0 : std::uint8_t(1 + codes[i] % 255);
    }
    return tile;
}

int valueMismatches(const Uint16TileColorizer& c, EncodingDomain::Function toDomain, const std::vector<int>& codes,
                    double lo, double hi)
{
    const std::optional<RgbaImage> out = c.colorizePixels(valueTile(codes), lo, hi);
    if (!out)
        return -1;
    int wrong = 0;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const std::uint8_t* p = out->pixels.data() + i * 4;
        const Rgba expected = codes[i] < 0 ? Rgba{0, 0, 0, 0} : expectedValue(c, toDomain, codes[i], lo, hi);
        wrong += (Rgba{p[0], p[1], p[2], p[3]}) == expected ? 0 : 1;
    }
    return wrong;
}

TEST(MaskColourTables, ValueTablesFilledPieceByPieceGiveTheStepByStepColours)
{
    // Tiles of one new mask range meet the codes a few blocks at a time, in a random order, with
    // gaps and no-data pixels, from four threads at once; then one tile holds every code.
    std::mt19937 random(11);
    for (const ValueRow& row : valueRows()) {
        const Uint16TileColorizer& c = valueColorizer(row.id);
        for (const auto& [lo, hi] : row.masks) {
            SCOPED_TRACE(QString::fromUtf16(row.id).toStdString() + " " + std::to_string(lo) + ".."
                         + std::to_string(hi));
            std::vector<std::vector<int>> pieces;
            for (int start = 0; start < 65536;) {
                const int length = std::min(65536 - start, int(random() % 3000) + 1);
                std::vector<int> codes;
                for (int code = start; code < start + length; code += 1 + int(random() % 3))
                    codes.push_back(random() % 17 == 0 ? -1 : code);
                pieces.push_back(std::move(codes));
                start += length;
            }
            std::shuffle(pieces.begin(), pieces.end(), random);
            std::vector<int> wrong(4, 0);
            std::vector<std::thread> threads;
            for (std::size_t t = 0; t < wrong.size(); ++t) {
                threads.emplace_back([&, t] {
                    for (std::size_t i = t; i < pieces.size(); i += wrong.size())
                        wrong[t] += valueMismatches(c, row.toDomain, pieces[i], lo, hi);
                });
            }
            for (std::thread& thread : threads)
                thread.join();
            EXPECT_EQ(wrong, std::vector<int>(4, 0));
            std::vector<int> all(65536);
            for (int code = 0; code < 65536; ++code)
                all[std::size_t(code)] = code;
            EXPECT_EQ(valueMismatches(c, row.toDomain, all, lo, hi), 0);
        }
    }
}

TEST(MaskColourTables, ValueTilesOfAnOddSizeAndAllNoDataAreColouredWhole)
{
    const Uint16TileColorizer& c = valueColorizer(u"sst_uint16");
    // 13 pixels: one run of eight and a tail; the ends of the code range and the mask's edges.
    const std::vector<int> codes = {0, 65535, -1, 20339, 20340, 20341, 54237, 54238, -1, 1, 65534, 32768, 7};
    EXPECT_EQ(valueMismatches(c, EncodingDomain::identity, codes, 50, 80), 0);
    const std::optional<RgbaImage> none = c.colorizePixels(valueTile(std::vector<int>(9, -1)), 50, 80);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(std::all_of(none->pixels.begin(), none->pixels.end(), [](std::uint8_t b) { return b == 0; }));
}

// ---- currents

const CurrentVelocityTileColorizer& currents()
{
    return dynamic_cast<const CurrentVelocityTileColorizer&>(*kTileColorizers.find(u"currents_speed"));
}

Rgba expectedCurrent(const std::uint8_t* in, double lo, double hi)
{
    if ((in[0] | in[1] | in[2] | in[3]) == 0)
        return {0, 0, 0, 0};
    const double u = CurrentVelocityTileColorizer::decodeF16(in[0], in[1]);
    const double v = CurrentVelocityTileColorizer::decodeF16(in[2], in[3]);
    const double t = std::clamp((std::sqrt(u * u + v * v) - lo) / (hi - lo), 0.0, 1.0);
    const RgbColor rgb = ColorRamp::colorAt(currents().stops(), t == 1 ? 1.0 : std::pow(t, 0.4));
    return {rgb.r, rgb.g, rgb.b, 255};
}

int currentMismatches(const RgbaImage& tile, double lo, double hi)
{
    const std::optional<RgbaImage> out = currents().colorizePixels(tile, lo, hi);
    if (!out)
        return -1;
    int wrong = 0;
    for (std::size_t i = 0; i < tile.pixelCount(); ++i) {
        const std::uint8_t* p = out->pixels.data() + i * 4;
        wrong += (Rgba{p[0], p[1], p[2], p[3]}) == expectedCurrent(tile.pixels.data() + i * 4, lo, hi) ? 0 : 1;
    }
    return wrong;
}

// A half float near `value` (truncated), as its 16 bits.
int halfOf(double value)
{
    const double magnitude = std::abs(value);
    int bits = 0;
    if (magnitude >= std::ldexp(1.0, -14)) {
        const int exponent = std::ilogb(magnitude);
        bits = std::min(exponent + 15, 30) << 10 | int(std::ldexp(magnitude, 10 - exponent)) % 1024;
    } else {
        bits = int(std::ldexp(magnitude, 24));
    }
    return (value < 0 ? 0x8000 : 0) | bits;
}

TEST(MaskColourTables, CurrentsFilledAsTilesMeetSpeedsGiveTheStepByStepColours)
{
    // Random velocity fields, coloured under several mask ranges from four threads at once and
    // again once the buckets are filled: dense speeds across the whole ramp and around the
    // mask's ends, zero and negative zero, subnormals, infinities and NaN (read as 0), no-data
    // pixels, and speeds far beyond the mask.
    std::mt19937 random(5);
    const std::vector<std::pair<double, double>> masks = {{0, 2}, {0.05, 1.5}, {0.3, 0.31}, {-0.5, 3}, {1e-4, 60000}};
    std::vector<RgbaImage> tiles;
    for (std::size_t m = 0; m < masks.size(); ++m) {
        const auto [lo, hi] = masks[m];
        std::uniform_real_distribution<double> speed(0, std::min(hi, 70000.0) * 1.2);
        std::uniform_real_distribution<double> angle(0, 6.283185307179586);
        for (int n = 0; n < 4; ++n) {
            RgbaImage tile = RgbaImage::transparent(128, 129);
            for (std::size_t i = 0; i < tile.pixelCount(); ++i) {
                std::uint8_t* p = tile.pixels.data() + i * 4;
                int u = 0, v = 0;
                switch (random() % 16) {
                case 0: // no data
                    break;
                case 1: // zero, negative zero, subnormals
                    u = int(random() % 2) << 15 | int(random() % 4);
                    v = int(random() % 2) << 15 | int(random() % 1024);
                    break;
                case 2: // infinities and NaN
                    u = 0x7c00 | int(random() % 2) << 15 | int(random() % 2) * int(random() % 1024);
                    v = int(random() % 65536);
                    break;
                case 3: { // at the mask's ends
                    const double s = (random() % 2 ? lo : hi) * (1 + (int(random() % 2001) - 1000) * 1e-6);
                    u = halfOf(s);
                    v = int(random() % 3);
                    break;
                }
                case 4: // anything
                    u = int(random() % 65536);
                    v = int(random() % 65536);
                    break;
                default: {
                    const double s = speed(random), a = angle(random);
                    u = halfOf(s * std::cos(a));
                    v = halfOf(s * std::sin(a));
                }
                }
                p[0] = std::uint8_t(u >> 8);
                p[1] = std::uint8_t(u);
                p[2] = std::uint8_t(v >> 8);
                p[3] = std::uint8_t(v);
            }
            tiles.push_back(std::move(tile));
        }
    }
    const std::size_t perMask = tiles.size() / masks.size();
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < wrong.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 2; ++round)
                for (std::size_t i = t; i < tiles.size(); i += wrong.size())
                    wrong[t] += currentMismatches(tiles[i], masks[i / perMask].first, masks[i / perMask].second);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(MaskColourTables, CurrentsAtEveryHalfFloatSpeedGiveTheStepByStepColours)
{
    // Every non-negative half float as u, v = 0 and v = u, under two ranges: each speed the
    // tiles can carry along an axis and a diagonal, the two ends of each bucket among them.
    RgbaImage tile = RgbaImage::transparent(256, 256);
    for (int diagonal = 0; diagonal < 2; ++diagonal) {
        for (int half = 0; half < 32768; ++half) {
            std::uint8_t* p = tile.pixels.data() + (std::size_t(diagonal) * 32768 + std::size_t(half)) * 4;
            p[0] = std::uint8_t(half >> 8);
            p[1] = std::uint8_t(half);
            p[2] = diagonal ? p[0] : 0;
            p[3] = diagonal ? p[1] : 0;
        }
    }
    for (const auto& [lo, hi] : std::vector<std::pair<double, double>>{{0, 2.5}, {0.2, 0.9}}) {
        EXPECT_EQ(currentMismatches(tile, lo, hi), 0) << lo << ".." << hi;
        EXPECT_EQ(currentMismatches(tile, lo, hi), 0) << lo << ".." << hi << " with the buckets filled";
    }
}

} // namespace
