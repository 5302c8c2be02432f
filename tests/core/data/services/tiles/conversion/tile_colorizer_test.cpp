/*
 * Checks the colorizers of kTileColorizers as a table, then by painting small PNG tiles, then by
 * comparing whole images with a slow reference. colorize takes PNG bytes, while colorizePixels
 * takes decoded pixels, so the large sweeps need no PNG codec. The reference repeats the
 * arithmetic for each pixel and reads colours with ColorRamp::colorAt, the plain stop walk that
 * ColorRamp::at is held to as well. Value tiles carry a 16-bit code in red and green, and currents
 * tiles carry two half floats across all four bytes. Colours are compared exactly, with no
 * tolerance.
 */
#include "core/data/services/tiles/conversion/current_velocity_tile_colorizer.h"
#include "core/data/services/tiles/conversion/tile_colorizer_table.h"
#include "core/data/services/tiles/conversion/tile_decoder_table.h"
#include "core/data/services/tiles/conversion/uint16_tile_colorizer.h"

#include "tests/core/data/services/tiles/support/tile_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>

using namespace TileFixtures;

namespace {

// The id must be in the table, since the entry found is handed back as a reference.
const TileColorizer& colorizer(const char16_t* id)
{
    const TileColorizer* c = kTileColorizers.find(QStringView(id));
    EXPECT_NE(c, nullptr);
    return *c;
}

struct TableRow {
    QString id;
    int version;
    bool saturated;
};

TEST(TileColorizers, TableHoldsTenColorizersWithVersionsAndSaturation)
{
    // The order of the rows counts: the ids gathered from them are compared with ids() as a list.
    const std::vector<TableRow> rows = {
        {"sst_f", 15, false},     {"chl_log10", 15, false}, {"aggregation", 1, false}, {"currents_speed", 2, true},
        {"sla", 1, true},         {"mld_log10", 1, false},  {"sss", 2, false},         {"dissolved_oxygen", 6, false},
        {"sst_uint16", 1, false}, {"chl_uint16", 1, false},
    };
    QStringList ids;
    for (const TableRow& row : rows) {
        SCOPED_TRACE(row.id.toStdString());
        ids << row.id;
        const TileColorizer* c = kTileColorizers.find(row.id);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->version(), row.version);
        EXPECT_EQ(c->saturatedOutOfRange(), row.saturated);
    }
    EXPECT_EQ(kTileColorizers.ids(), ids);
    // Comparing pointers shows that both tables give the same sst_f object, not two objects with
    // equal settings.
    EXPECT_EQ(kTileColorizers.find(u"sst_f"), kTileDecoders.find(u"sst_f"));
    EXPECT_EQ(kTileColorizers.find(u"nope"), nullptr);
}

struct PixelCase {
    const char* name;
    const char16_t* id;
    double maskMin;
    double maskMax;
    Rgba source;
    Rgba expected;
};

TEST(TileColorizers, PaintsValueTilesOverTheMaskRange)
{
    const Rgba clear = {0, 0, 0, 0};
    // The sla code (140, 204) is 36044, which decodes to 36044 / 65535 × 4 - 2 = 0.19998. In the
    // mask -0.3..0.3 that is 0.8333 of the way, so the ramp is read at 0.8333 × 4 - 2 = 1.3333.
    // For mld the mask is compared as logarithms, which puts 50 halfway between 5 and 500. Blue is
    // ignored in value tiles and only alpha 0 means no data. In currents tiles alpha is the low
    // byte of v, so (60, 0, 0, 0) is still data and only four zero bytes are not.
    const std::vector<PixelCase> cases = {
        {"sla -2 saturates to the first colour", u"sla", -0.3, 0.3, {0, 0, 77, 255}, {226, 217, 226, 255}},
        {"sla about 0.00003", u"sla", -0.3, 0.3, {128, 0, 0, 255}, {40, 26, 45, 255}},
        {"sla 0.19998", u"sla", -0.3, 0.3, {140, 204, 0, 255}, {204, 144, 127, 255}},
        {"sla 2 saturates to the last colour", u"sla", -0.3, 0.3, {255, 255, 0, 255}, {226, 217, 226, 255}},
        {"sss 28.0003 first colour", u"sss", 28, 42, {143, 92, 0, 255}, {253, 237, 175, 255}},
        {"sss 0 below mask, not saturated", u"sss", 28, 42, {0, 0, 0, 255}, clear},
        {"sss alpha 0 is no data", u"sss", 28, 42, {143, 92, 0, 0}, clear},
        {"sss partial alpha still data", u"sss", 28, 42, {143, 92, 9, 7}, {253, 237, 175, 255}},
        {"mld about 50 m mid ramp", u"mld_log10", 5, 500, {111, 65, 200, 255}, {181, 55, 121, 255}},
        {"currents 1.0 east", u"currents_speed", 0, 2, {60, 0, 0, 0}, {97, 201, 96, 255}},
        {"currents sqrt 2", u"currents_speed", 0, 2, {60, 0, 60, 0}, {167, 219, 52, 255}},
        {"currents 2 last colour", u"currents_speed", 0, 2, {64, 0, 0, 0}, {253, 231, 37, 255}},
        {"currents infinite u read as 0", u"currents_speed", 0, 2, {124, 0, 0, 1}, {68, 1, 84, 255}},
        {"currents all zero is no data", u"currents_speed", 0, 2, {0, 0, 0, 0}, clear},
    };
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = colorizer(c.id).colorize(rgbaRow({c.source}), c.maskMin, c.maskMax);
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(pixelsOf(*out), std::vector<Rgba>{c.expected});
    }
}

TEST(TileColorizers, UnusableMaskGivesTheInputBackForEveryKind)
{
    const QByteArray tile = rgbaRow({{111, 65, 0, 255}, {60, 0, 0, 0}});
    for (const QString& id : kTileColorizers.ids()) {
        SCOPED_TRACE(id.toStdString());
        // An empty range such as 5..5 returns the same bytes, not a repainted or re-encoded tile.
        // The next two calls use a usable mask, so their missing result comes from the broken PNG
        // alone.
        EXPECT_EQ(kTileColorizers.find(id)->colorize(tile, 5, 5), tile);
        EXPECT_FALSE(kTileColorizers.find(id)->colorize(QByteArray("<html>"), 5, 6).has_value());
        EXPECT_FALSE(kTileColorizers.find(id)->colorize(tile.left(tile.size() - 5), 5, 6).has_value());
    }
    // These two work on log10 of the mask, so a lower end of 0 or less has no finite position and
    // counts as unusable.
    for (const char16_t* id : {u"mld_log10", u"chl_uint16"}) {
        EXPECT_EQ(colorizer(id).colorize(tile, 0, 5), tile);
        EXPECT_EQ(colorizer(id).colorize(tile, -1, 5), tile);
    }
}

TEST(TileColorizers, SampledStopsFollowThePalettes)
{
    const std::vector<RgbColor> sstExpected = {{43, 0, 26},    {63, 1, 46},    {85, 2, 73},    {108, 4, 102},
                                               {121, 6, 119},  {98, 8, 108},   {69, 10, 92},   {40, 11, 77},
                                               {30, 22, 84},   {31, 37, 105},  {31, 53, 127},  {32, 68, 148},
                                               {34, 87, 170},  {38, 110, 190}, {41, 130, 209}, {45, 156, 233},
                                               {47, 173, 240}, {35, 164, 133}, {32, 179, 13},  {98, 204, 0},
                                               {176, 229, 0},  {243, 247, 0},  {255, 217, 0},  {255, 180, 0},
                                               {255, 142, 0},  {250, 109, 0},  {236, 83, 0},   {222, 59, 0},
                                               {202, 37, 0},   {166, 23, 0},   {135, 12, 0},   {107, 2, 0}};
    EXPECT_EQ(TilePalettes::sstStopsFromLut(), sstExpected);

    // The first eight of the 32 stops hold just two colours, four times each. Repeats have to
    // stay, because dropping them would shift the position of the stops after them.
    std::vector<RgbColor> chlExpected(4, RgbColor{147, 0, 108});
    chlExpected.insert(chlExpected.end(), 4, RgbColor{144, 0, 111});
    const std::vector<RgbColor> rest = {{123, 0, 132}, {87, 0, 168},  {54, 0, 201},  {24, 0, 231},  {0, 16, 255},
                                        {0, 74, 255},  {0, 133, 255}, {0, 186, 255}, {0, 245, 255}, {0, 255, 183},
                                        {0, 255, 103}, {0, 255, 15},  {80, 255, 0},  {160, 255, 0}, {248, 255, 0},
                                        {255, 215, 0}, {255, 175, 0}, {255, 131, 0}, {255, 87, 0},  {255, 47, 0},
                                        {255, 3, 0},   {205, 0, 0},   {155, 0, 0},   {105, 0, 0}};
    chlExpected.insert(chlExpected.end(), rest.begin(), rest.end());
    EXPECT_EQ(TilePalettes::chlStopsFromLut(), chlExpected);
}

TEST(TileColorizers, EvenStopsSpreadColoursOverTheRange)
{
    const std::array<RgbColor, 3> colours = {RgbColor{1, 2, 3}, RgbColor{4, 5, 6}, RgbColor{7, 8, 9}};
    // Three colours over -2..2 lie 2 apart. A single colour has no spacing to work out and sits at
    // the low end, and no colours give no stops.
    const auto stops = ColorRamp::evenStops(colours, -2, 2);
    ASSERT_EQ(stops.size(), 3u);
    EXPECT_EQ(stops[0].value, -2);
    EXPECT_EQ(stops[1].value, 0);
    EXPECT_EQ(stops[2].value, 2);
    EXPECT_EQ(ColorRamp::evenStops(std::span(colours).first(1), 5, 9)[0].value, 5);
    EXPECT_TRUE(ColorRamp::evenStops({}, 0, 1).empty());
    // A ramp without stops answers mid grey instead of reading a first or last stop.
    EXPECT_EQ(ColorRamp::colorAt({}, 0.5), (RgbColor{128, 128, 128}));
}

TEST(TileColorizers, RampJumpMatchesTheStopWalkEverywhere)
{
    // The per-pixel ramp must answer exactly as the stop walk for every ramp in the table,
    // including values on the stops themselves and at rounding halves.
    std::mt19937_64 random(7);
    for (const QString& id : kTileColorizers.ids()) {
        std::vector<ColorStop> stops;
        // stops() is reached through the concrete class, so each kind is tried in turn and
        // colorizers of neither class are skipped.
        if (const auto* u = dynamic_cast<const Uint16TileColorizer*>(kTileColorizers.find(id)))
            stops = u->stops();
        else if (const auto* c = dynamic_cast<const CurrentVelocityTileColorizer*>(kTileColorizers.find(id)))
            stops = c->stops();
        else
            continue;
        SCOPED_TRACE(id.toStdString());
        const ColorRamp ramp(stops);
        const double lo = stops.front().value, hi = stops.back().value;
        // The span reaches a tenth of the range past both ends, so values before the first stop
        // and after the last are drawn too.
        std::uniform_real_distribution<double> any(lo - 0.1 * (hi - lo), hi + 0.1 * (hi - lo));
        std::vector<double> xs;
        // Each stop is tried together with the nearest double on either side, where picking the
        // wrong segment would show.
        for (const ColorStop& s : stops)
            xs.insert(xs.end(), {s.value, std::nextafter(s.value, -INFINITY), std::nextafter(s.value, INFINITY)});
        for (int i = 0; i < 20000; ++i)
            xs.push_back(any(random));
        // These are positions that 16-bit codes map to; a step of 7 keeps 9363 of the 65536.
        for (int u = 0; u < 65536; u += 7)
            xs.push_back(lo + u / 65535.0 * (hi - lo));
        for (double x : xs)
            ASSERT_EQ(ramp.at(x), ColorRamp::colorAt(stops, x)) << x;
    }
}

// The colour the value-tile algorithm gives, written out step by step with the plain stop walk.
Rgba expectedUint16(const Uint16TileColorizer& c, EncodingDomain::Function toDomain, int code, double maskMin,
                    double maskMax)
{
    // The mask ends are moved into the encoded domain once, and v is compared with them there. For
    // a log10 colorizer v is already a logarithm, so it must not be converted again.
    const double lo = toDomain(maskMin), hi = toDomain(maskMax);
    const double range = c.encodingMax() - c.encodingMin();
    const double v = (code / 65535.0) * range + c.encodingMin();
    // A value outside the mask turns clear unless the colorizer saturates. A saturating one goes
    // on to the clamp below and takes the colour of the nearer end.
    if (!std::isfinite(v) || (!c.saturatedOutOfRange() && (v < lo || v > hi)))
        return {0, 0, 0, 0};
    const double t = std::clamp((v - lo) / (hi - lo), 0.0, 1.0);
    // t is stretched back over the full encoding range because the stops are placed in encoded
    // units. The mask therefore always shows the whole palette, however narrow it is.
    const RgbColor rgb = ColorRamp::colorAt(c.stops(), t * range + c.encodingMin());
    return {rgb.r, rgb.g, rgb.b, 255};
}

TEST(TileColorizers, ValueTilesMatchTheStepByStepAlgorithmForEveryValue)
{
    // Every 16-bit value once, as a 256 × 256 tile, through every value colorizer and a few
    // mask ranges: the per-pixel shortcuts must not change a single colour.
    RgbaImage all = RgbaImage::transparent(256, 256);
    // The pixel index is the code itself: 258 is stored as red 1, green 2. The checks below can
    // therefore pass u straight to the reference.
    for (int u = 0; u < 65536; ++u) {
        all.pixels[std::size_t(u) * 4] = std::uint8_t(u >> 8);
        all.pixels[std::size_t(u) * 4 + 1] = std::uint8_t(u & 255);
        all.pixels[std::size_t(u) * 4 + 3] = 255;
    }
    struct Row {
        const char16_t* id;
        // Has to be the mapping the colorizer itself applies to its mask, since the expected
        // colours are worked out with it.
        EncodingDomain::Function toDomain;
        std::vector<std::pair<double, double>> masks;
    };
    // The sla mask -5..5 is wider than the encoded range -2..2, so t only runs from 0.3 to 0.7.
    // The mask 0.1..0.1000000001 is far narrower than one code step, 4 / 65535 or about 0.00006,
    // so t jumps from 0 to 1 between neighbouring codes.
    const std::vector<Row> rows = {
        {u"aggregation", EncodingDomain::identity, {{0, 1}, {0.2, 0.3}}},
        {u"sla", EncodingDomain::identity, {{-0.3, 0.3}, {-2, 2}, {-5, 5}, {0.1, 0.1000000001}}},
        {u"mld_log10", EncodingDomain::log10, {{5, 500}, {10, 20}}},
        {u"sss", EncodingDomain::identity, {{28, 42}}},
        {u"dissolved_oxygen", EncodingDomain::identity, {{150, 400}, {200, 201}, {200, 200.0000001}}},
        {u"sst_uint16", EncodingDomain::identity, {{50, 80}, {32, 90}}},
        {u"chl_uint16", EncodingDomain::log10, {{0.01, 5}, {0.1, 0.2}}},
    };
    for (const Row& row : rows) {
        // The cast to a reference throws std::bad_cast if a row names a colorizer of another
        // class.
        const auto& c = dynamic_cast<const Uint16TileColorizer&>(colorizer(row.id));
        for (const auto& [lo, hi] : row.masks) {
            SCOPED_TRACE(QString::fromUtf16(row.id).toStdString() + " " + std::to_string(lo) + ".."
                         + std::to_string(hi));
            const std::optional<RgbaImage> out = c.colorizePixels(all, lo, hi);
            ASSERT_TRUE(out.has_value());
            for (int u = 0; u < 65536; ++u) {
                const std::uint8_t* p = out->pixels.data() + std::size_t(u) * 4;
                ASSERT_EQ((Rgba{p[0], p[1], p[2], p[3]}), expectedUint16(c, row.toDomain, u, lo, hi)) << "u = " << u;
            }
            // A small tile whose values spread further than it has pixels takes the per-pixel way.
            RgbaImage sparse = RgbaImage::transparent(256, 1);
            for (int x = 0; x < 256; ++x) {
                // 255 × 257 = 65535, so 256 pixels spread evenly over all codes, both ends
                // included. Red and green both come out as x.
                const int u = x * 257;
                sparse.pixels[std::size_t(x) * 4] = std::uint8_t(u >> 8);
                sparse.pixels[std::size_t(x) * 4 + 1] = std::uint8_t(u & 255);
                sparse.pixels[std::size_t(x) * 4 + 3] = 255;
            }
            const std::optional<RgbaImage> sparseOut = c.colorizePixels(sparse, lo, hi);
            ASSERT_TRUE(sparseOut.has_value());
            for (int x = 0; x < 256; ++x) {
                const std::uint8_t* p = sparseOut->pixels.data() + std::size_t(x) * 4;
                ASSERT_EQ((Rgba{p[0], p[1], p[2], p[3]}), expectedUint16(c, row.toDomain, x * 257, lo, hi)) << x;
            }
        }
    }
}

TEST(TileColorizers, ValueTilesKeepEveryColourAcrossManyMaskRangesAndThreads)
{
    // Tiles of one mask range share a colour table kept between tiles. More ranges than are
    // kept, coloured from several threads at once, and small tiles under a kept range, must
    // all still give the step-by-step colours.
    const auto& c = dynamic_cast<const Uint16TileColorizer&>(colorizer(u"sla"));
    RgbaImage all = RgbaImage::transparent(256, 256);
    for (int u = 0; u < 65536; ++u) {
        // Codes run backwards, so a pixel's index differs from its code and a colour looked up by
        // index would be caught.
        const int code = 65535 - u;
        all.pixels[std::size_t(u) * 4] = std::uint8_t(code >> 8);
        all.pixels[std::size_t(u) * 4 + 1] = std::uint8_t(code & 255);
        // Every fifth pixel has alpha 0 and must stay clear although its code is valid.
        all.pixels[std::size_t(u) * 4 + 3] = std::uint8_t(u % 5 == 0 ? 0 : 255);
    }
    // Three pixels with the codes 7, 25607 and 51207, far fewer than the range they span.
    RgbaImage few = RgbaImage::transparent(3, 1);
    for (int x = 0; x < 3; ++x) {
        few.pixels[std::size_t(x) * 4] = std::uint8_t(x * 100);
        few.pixels[std::size_t(x) * 4 + 1] = 7;
        few.pixels[std::size_t(x) * 4 + 3] = 255;
    }
    // Returns the number of wrong pixels, or -1 when there is no image, so both kinds of failure
    // differ from the expected 0. Worker threads only count; the expectation on their totals is
    // made after they are joined.
    const auto mismatches = [&](const RgbaImage& tile, double lo, double hi) {
        const std::optional<RgbaImage> out = c.colorizePixels(tile, lo, hi);
        if (!out)
            return -1;
        int wrong = 0;
        for (std::size_t i = 0; i < tile.pixelCount(); ++i) {
            const std::uint8_t* in = tile.pixels.data() + i * 4;
            const std::uint8_t* p = out->pixels.data() + i * 4;
            const Rgba expected = in[3] == 0 ? Rgba{0, 0, 0, 0}
                                             : expectedUint16(c, EncodingDomain::identity, in[0] * 256 + in[1], lo, hi);
            wrong += (Rgba{p[0], p[1], p[2], p[3]}) == expected ? 0 : 1;
        }
        return wrong;
    };
    std::vector<std::pair<double, double>> masks;
    // Twelve distinct ranges, from -0.3..0.3 to -1.4..0.85, each needing colours of its own.
    for (int i = 0; i < 12; ++i)
        masks.emplace_back(-0.3 - 0.1 * i, 0.3 + 0.05 * i);
    EXPECT_EQ(mismatches(few, masks[0].first, masks[0].second), 0); // before any table is kept
    EXPECT_EQ(mismatches(all, masks[0].first, masks[0].second), 0);
    EXPECT_EQ(mismatches(few, masks[0].first, masks[0].second), 0); // with the kept table
    // One slot per thread, so the threads add up without a lock. The vector must not be resized
    // while they run.
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < wrong.size(); ++t) {
        // t is captured by value because the loop changes it while earlier threads are running.
        // The rest is captured by reference and must outlive the joins.
        threads.emplace_back([&, t] {
            // Thread t takes the masks t, t + 4 and t + 8, so no two threads share a range. The
            // second round returns to ranges that other tables may have displaced by then.
            for (int round = 0; round < 2; ++round)
                for (std::size_t m = t; m < masks.size(); m += wrong.size())
                    wrong[t] += mismatches(all, masks[m].first, masks[m].second);
        });
    }
    // All threads must be joined before the counters are read, and before the vectors they refer
    // to go away.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
    // The first range is asked for again after all the others had their turn, so the colours must
    // be right whether its table was kept or has to be rebuilt.
    EXPECT_EQ(mismatches(all, masks[0].first, masks[0].second), 0);
    EXPECT_EQ(mismatches(few, masks[11].first, masks[11].second), 0);
}

TEST(TileColorizers, CurrentsTileWithAnOddPixelCountMatchesTheStepByStepAlgorithm)
{
    const auto& c = dynamic_cast<const CurrentVelocityTileColorizer&>(colorizer(u"currents_speed"));
    // 131 pixels: a whole run of paired pixels and an odd tail.
    RgbaImage tile = RgbaImage::transparent(131, 1);
    // The high byte of u runs from 0x30 to 0x3f, which gives values from 0.125 to just below 2. No
    // pixel is all zero, so each one must be painted and alpha 255 can be expected throughout.
    for (int x = 0; x < 131; ++x) {
        std::uint8_t* p = tile.pixel(x, 0);
        p[0] = std::uint8_t(0x30 + x % 16);
        p[1] = std::uint8_t(x * 37);
        p[2] = std::uint8_t(0x2c + x % 7);
        p[3] = std::uint8_t(x * 11);
    }
    const double lo = 0.05, hi = 1.5;
    const std::optional<RgbaImage> out = c.colorizePixels(tile, lo, hi);
    ASSERT_TRUE(out.has_value());
    for (int x = 0; x < 131; ++x) {
        const std::uint8_t* in = tile.pixel(x, 0);
        const double u = CurrentVelocityTileColorizer::decodeF16(in[0], in[1]);
        const double v = CurrentVelocityTileColorizer::decodeF16(in[2], in[3]);
        // Speed is clamped at both ends, so a value outside the mask takes the first or last
        // colour and never turns clear.
        const double t = std::clamp((std::sqrt(u * u + v * v) - lo) / (hi - lo), 0.0, 1.0);
        // The power 0.4 gives slow currents more of the ramp: halfway through the mask, 0.5
        // becomes about 0.758.
        const RgbColor rgb = ColorRamp::colorAt(c.stops(), t == 1 ? 1.0 : std::pow(t, 0.4));
        const std::uint8_t* p = out->pixels.data() + std::size_t(x) * 4;
        ASSERT_EQ((Rgba{p[0], p[1], p[2], p[3]}), (Rgba{rgb.r, rgb.g, rgb.b, 255})) << x;
    }
}

TEST(TileColorizers, CurrentsMatchTheStepByStepAlgorithm)
{
    const auto& c = dynamic_cast<const CurrentVelocityTileColorizer&>(colorizer(u"currents_speed"));
    // A spread of half floats for u and v: every exponent with a few mantissas.
    std::vector<int> halves;
    // 32 exponents × 5 mantissas × 2 signs give 320 values, and pairing each with each makes a 320
    // × 320 tile. Exponent 0 covers zeros and subnormals, exponent 31 infinities and NaNs.
    for (int e = 0; e < 32; ++e)
        for (int m : {0, 1, 77, 512, 1023})
            for (int sign : {0, 0x8000})
                halves.push_back(sign | e << 10 | m);
    RgbaImage tile = RgbaImage::transparent(int(halves.size()), int(halves.size()));
    for (std::size_t y = 0; y < halves.size(); ++y) {
        for (std::size_t x = 0; x < halves.size(); ++x) {
            std::uint8_t* p = tile.pixel(int(x), int(y));
            p[0] = std::uint8_t(halves[x] >> 8);
            p[1] = std::uint8_t(halves[x]);
            p[2] = std::uint8_t(halves[y] >> 8);
            p[3] = std::uint8_t(halves[y]);
        }
    }
    // With -1..70000 a speed of 0 lies slightly inside the mask instead of on its edge. The
    // fastest pair, 65504 both ways, is about 92637 and passes the top.
    for (const auto& [lo, hi] : std::vector<std::pair<double, double>>{{0, 2}, {0.1, 0.5}, {-1, 70000}}) {
        const std::optional<RgbaImage> out = c.colorizePixels(tile, lo, hi);
        ASSERT_TRUE(out.has_value());
        for (std::size_t i = 0; i < tile.pixelCount(); ++i) {
            const std::uint8_t* in = tile.pixels.data() + i * 4;
            Rgba expected{0, 0, 0, 0};
            // Only the pair of positive zeros has four zero bytes and stays clear. Negative zero
            // is stored as 0x8000, so it counts as data and is painted as speed 0.
            if (in[0] | in[1] | in[2] | in[3]) {
                const double u = CurrentVelocityTileColorizer::decodeF16(in[0], in[1]);
                const double v = CurrentVelocityTileColorizer::decodeF16(in[2], in[3]);
                const double t = std::clamp((std::sqrt(u * u + v * v) - lo) / (hi - lo), 0.0, 1.0);
                const RgbColor rgb = ColorRamp::colorAt(c.stops(), t == 1 ? 1.0 : std::pow(t, 0.4));
                expected = {rgb.r, rgb.g, rgb.b, 255};
            }
            const std::uint8_t* p = out->pixels.data() + i * 4;
            ASSERT_EQ((Rgba{p[0], p[1], p[2], p[3]}), expected) << "pixel " << i << " mask " << lo << ".." << hi;
        }
    }
}

TEST(TileColorizers, HalfFloatsDecodeAsWritten)
{
    struct Case {
        int high, low;
        double expected;
    };
    // A half float has 1 sign bit, 5 exponent bits and 10 mantissa bits. The bytes (60, 0) make
    // 0x3c00, exponent 15 with a bias of 15, hence 1.0. (0, 1) is the smallest subnormal, 2^-24,
    // and 0x7bff is the largest finite value. Infinities and NaN, such as 0x7c00 and 0x7e01, read
    // as 0 so they cannot spoil the speed.
    const std::vector<Case> cases = {
        {60, 0, 1.0},          {64, 0, 2.0},  {188, 0, -1.0}, {0, 1, std::ldexp(1.0, -24)},
        {124, 0, 0.0},         {252, 0, 0.0}, {126, 1, 0.0},  {0x3c, 0x01, 1.0 + 1.0 / 1024},
        {0x7b, 0xff, 65504.0}, {0, 0, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CurrentVelocityTileColorizer::decodeF16(std::uint8_t(c.high), std::uint8_t(c.low)), c.expected)
            << c.high << "," << c.low;
}

} // namespace
