// Tile conversion per 256 × 256 tile on one core: the PNG floor (decode alone, encode alone at
// each compression level), each kernel alone, each whole conversion (decode + convert + encode), and
// two anchors on the same 16-bit value tile: libvips in process (pngload → map through the
// same ramp → pngsave) and GDAL's `gdaldem color-relief`. Ends with one summary line of the
// figures against their goals.

// glib (under libvips) names a struct member "signals", which Qt defines as a macro: include first.
#ifdef KELVARA_HAVE_VIPS
#include <vips/vips.h>
#endif

#include "bench/support/run_times.h"
#include "core/data/services/tiles/conversion/current_velocity_tile_colorizer.h"
#include "core/data/services/tiles/conversion/png_codec.h"
#include "core/data/services/tiles/conversion/terrain_dem_tile_service.h"
#include "core/data/services/tiles/conversion/tile_colorizer_table.h"
#include "core/data/services/tiles/conversion/tile_decoder_table.h"
#include "core/data/services/tiles/conversion/uint16_tile_colorizer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 256;
constexpr double kPixels = double(kSide) * kSide;
constexpr double kSstMaskMin = 50, kSstMaskMax = 80;
constexpr double kCurrentsMaskMin = 0, kCurrentsMaskMax = 2;

// A smooth ocean field in [0, 1] with a little deterministic noise, and a land corner.
double field(int x, int y)
{
    // The seed carries over from call to call, so the noise depends on call order as well as on
    // position. The same order of calls gives the same tiles in every run.
    static std::uint32_t seed = 12345;
    seed = seed * 1664525u + 1013904223u;
    // The upper 24 bits become a fraction in [0, 1), which leaves noise between -0.005 and +0.005.
    const double noise = (double(seed >> 8) / double(1u << 24) - 0.5) * 0.01;
    // The waves add at most 0.45 either way, so with noise the result lies between 0.045 and
    // 0.955, already inside the clamp.
    const double v = 0.5 + 0.3 * std::sin(x / 23.0) * std::cos(y / 31.0) + 0.15 * std::sin((x + 2 * y) / 11.0) + noise;
    return std::clamp(v, 0.0, 1.0);
}
bool land(int x, int y)
{
    // Integer division gives a stepped triangle: row 0 has land at x 0 to 29, row 59 only at x 0,
    // and from row 60 on there is none.
    return x + y / 2 < 30;
}

// Packs a double into the 16 bits of a half float by way of its 32-bit float pattern. For 1.5 the
// float is 0x3FC00000: the exponent becomes 15, giving 0x3C00, and the upper ten mantissa bits
// give 0x200, so the result is 0x3E00. The mantissa is cut off, not rounded, and the callers'
// values stay within about 1.5 of zero, far below the half-float limit.
std::uint16_t toHalf(double value)
{
    float f = float(value);
    std::uint32_t bits;
    // Copying the bytes reads the bit pattern without breaking the aliasing rules, as a pointer
    // cast would.
    std::memcpy(&bits, &f, 4);
    const std::uint32_t sign = (bits >> 16) & 0x8000;
    const int exponent = int((bits >> 23) & 0xff) - 127 + 15;
    // Magnitudes below 2^-14 have no normal half-float form and become zero with their sign kept.
    if (exponent <= 0)
        return std::uint16_t(sign);
    return std::uint16_t(sign | (std::uint32_t(exponent) << 10) | ((bits >> 13) & 0x3ff));
}

// Holds each input tile both as PNG bytes and as decoded pixels, so that decoders, kernels and
// whole conversions can be timed separately on the same content. The constructor fills the pixels
// first, then encodes them, and last derives the colorized output and the lookup table.
struct Fixtures {
    QByteArray sstPalettePng; // indexed + tRNS, as the imagery endpoint sends it
    QByteArray valuePng;      // 16-bit values in red/green, 8-bit RGBA
    QByteArray grey16Png;     // the same values as one 16-bit grey channel (for gdaldem)
    QByteArray currentsPng;   // two half floats per pixel
    QByteArray terrainPng;    // 3-channel elevation, about 40 % below sea level
    IndexedImage sstIndexed;
    RgbaImage value, currents, terrain;
    RgbaImage colorizedValue;      // the 16-bit colorize output, for the encode floor
    std::vector<std::uint8_t> lut; // colour of every 16-bit value under the mask (4 bytes each)

    Fixtures()
    {
        const PngEncodeOptions upstream{6, true};
        sstIndexed = {kSide, kSide, {}, {}};
        for (const PaletteEntry& e : TilePalettes::kSstPalette) {
            RgbColor c;
            ColorRamp::parseColorKey(e.color, c);
            sstIndexed.palette.push_back({c.r, c.g, c.b, 255});
        }
        // The fully transparent entry goes in after all ramp colours, because land pixels refer to
        // it by the last index.
        sstIndexed.palette.push_back({0, 0, 0, 0});
        value = RgbaImage::transparent(kSide, kSide);
        currents = RgbaImage::transparent(kSide, kSide);
        terrain = RgbaImage::transparent(kSide, kSide);
        Gray16Image grey{kSide, kSide, {}};
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                const double f = field(x, y);
                const bool dry = land(x, y);
                // Water spreads over indices 0 to 214 and land takes 215, which is the transparent
                // entry as long as the ramp has 215 colours. A ramp of another length needs both
                // numbers changed.
                sstIndexed.indices.push_back(std::uint8_t(dry ? 215 : std::lround(f * 214)));
                // The field is stretched over all 16 bits and stored high byte first: 0.5 gives
                // 32768, so red is 128 and green is 0.
                const auto u = std::uint16_t(std::lround(f * 65535));
                std::uint8_t* v = value.pixel(x, y);
                v[0] = std::uint8_t(u >> 8);
                v[1] = std::uint8_t(u & 255);
                v[2] = 0;
                v[3] = dry ? 0 : 255;
                // A single grey channel has no alpha to mark land, so land is written as value 0
                // here, while the RGBA tile keeps the value and clears its alpha.
                grey.samples.push_back(dry ? 0 : u);
                // The two components run from about -0.6 to 1.4 and within 0.8 of zero, so both
                // signs occur. Land is zero in both, which makes all four bytes zero.
                const std::uint16_t hu = toHalf(dry ? 0 : 2.2 * f - 0.7), hv = toHalf(dry ? 0 : 0.8 * std::cos(f * 6));
                std::uint8_t* c = currents.pixel(x, y);
                c[0] = std::uint8_t(hu >> 8);
                c[1] = std::uint8_t(hu);
                c[2] = std::uint8_t(hv >> 8);
                // The fourth byte is the low half of the second component and not an opacity, so
                // this image must go through a lossless RGBA path that leaves colour and alpha
                // alone.
                c[3] = std::uint8_t(hv);
                // Elevation is stored around an offset of 100000 in three bytes, high byte first.
                // A field value of 0.45 gives exactly that offset, bytes 1, 134 and 160, and
                // smaller values fall below it.
                const int h = 100000 + int((f - 0.45) * 40000);
                std::uint8_t* t = terrain.pixel(x, y);
                t[0] = std::uint8_t(h >> 16);
                t[1] = std::uint8_t(h >> 8);
                t[2] = std::uint8_t(h);
                t[3] = 255;
            }
        }
        sstPalettePng = *PngCodec::encodeIndexed(sstIndexed, upstream);
        valuePng = *PngCodec::encodeRgba8(value, upstream);
        grey16Png = *PngCodec::encodeGray16(grey, upstream);
        currentsPng = *PngCodec::encodeRgba8(currents, upstream);
        terrainPng = *PngCodec::encodeRgb8(terrain, upstream);
        colorizedValue = *sstUint16().colorizePixels(value, kSstMaskMin, kSstMaskMax);

        // Every 16-bit value once, through the same colorizer: the anchors' lookup table.
        RgbaImage all = RgbaImage::transparent(256, 256);
        // A 256 by 256 image has exactly 65536 pixels, so pixel number u can carry value u. Value
        // 300 is stored as bytes 1 and 44, and its colour is later found at byte 1200 of the
        // table.
        for (int u = 0; u < 65536; ++u) {
            all.pixels[std::size_t(u) * 4] = std::uint8_t(u >> 8);
            all.pixels[std::size_t(u) * 4 + 1] = std::uint8_t(u & 255);
            all.pixels[std::size_t(u) * 4 + 3] = 255;
        }
        lut = sstUint16().colorizePixels(all, kSstMaskMin, kSstMaskMax)->pixels;
    }

    // The accessors are static and do not go through fixtures(), because the constructor uses this
    // one while the shared object is still being built. Entering fixtures() again at that point
    // would re-enter the initialization of its own static.
    static const Uint16TileColorizer& sstUint16()
    {
        return *dynamic_cast<const Uint16TileColorizer*>(kTileColorizers.find(u"sst_uint16"));
    }
    static const CurrentVelocityTileColorizer& currentsColorizer()
    {
        return *dynamic_cast<const CurrentVelocityTileColorizer*>(kTileColorizers.find(u"currents_speed"));
    }
    static const TileDecoder& sst() { return *kTileDecoders.find(u"sst_f"); }
};

const Fixtures& fixtures()
{
    // Built on the first call and shared from then on. main makes that call before the benchmarks
    // start, so the set-up cost falls into no measurement.
    static const Fixtures f;
    return f;
}

// Counts pixels as items, so the reported item rate is pixels per second. A size of 0 means there
// is no output to report and leaves the "bytes" counter out; the summary in main reads that
// counter by name.
void perTile(benchmark::State& state, qsizetype outputBytes = 0)
{
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kSide * kSide);
    if (outputBytes > 0)
        state.counters["bytes"] = double(outputBytes);
}

// ---- (a) the floor: decode alone, encode alone
void DecodeIndexedPalette(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(PngCodec::decodeIndexed(fixtures().sstPalettePng));
    perTile(state);
}
void DecodeValueRgba8(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(PngCodec::decodeRgba8(fixtures().valuePng));
    perTile(state);
}
void DecodeCurrents(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(PngCodec::decodeRgba8(fixtures().currentsPng));
    perTile(state);
}
void DecodeTerrain(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(PngCodec::decodeRgba8(fixtures().terrainPng));
    perTile(state);
}
// The 16-bit colorize output as RGBA, at level range(0) (1: igzip, others libdeflate), adaptive filter when range(1).
void EncodeRgbaLevel(benchmark::State& state)
{
    const PngEncodeOptions options{int(state.range(0)), state.range(1) != 0};
    qsizetype size = 0;
    for (auto _ : state) {
        const auto png = PngCodec::encodeRgba8(fixtures().colorizedValue, options);
        // Input and options are the same in every iteration, so the size kept from the last one
        // stands for all.
        size = png->size();
        benchmark::DoNotOptimize(png);
    }
    perTile(state, size);
}
// The same image written indexed when it has at most 256 colours (what the colorizers do).
void EncodeCompactLevel(benchmark::State& state)
{
    const PngEncodeOptions options{int(state.range(0)), state.range(1) != 0};
    qsizetype size = 0;
    for (auto _ : state) {
        const auto png = PngCodec::encodeRgba8Compact(fixtures().colorizedValue, options);
        size = png->size();
        benchmark::DoNotOptimize(png);
    }
    perTile(state, size);
}

// ---- (b) kernels alone
void KernelTranscode(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Fixtures::sst().transcodePixels(fixtures().sstIndexed));
    perTile(state);
}
void KernelTranscodeRgbaSource(benchmark::State& state)
{
    // The palette tile is expanded to RGBA once, outside the timed loop. The kernel then gets
    // pixels without palette indices, which selects its other overload.
    const RgbaImage rgba = *PngCodec::decodeRgba8(fixtures().sstPalettePng);
    for (auto _ : state)
        benchmark::DoNotOptimize(Fixtures::sst().transcodePixels(rgba));
    perTile(state);
}
void KernelPaletteColorize(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Fixtures::sst().colorizePixels(fixtures().sstIndexed, kSstMaskMin, kSstMaskMax));
    perTile(state);
}
void KernelUint16Colorize(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Fixtures::sstUint16().colorizePixels(fixtures().value, kSstMaskMin, kSstMaskMax));
    perTile(state);
}
// The first tile of a new mask range: every iteration has a range of its own, so none finds the
// colour table the previous one kept.
void KernelUint16ColorizeNewMask(benchmark::State& state)
{
    double maskMax = kSstMaskMax;
    for (auto _ : state) {
        // The step is the smallest a double can take, about 1.4e-14 near 80. Each range is
        // therefore new to a lookup by value, while the colours and the work per pixel stay
        // practically the same.
        maskMax = std::nextafter(maskMax, 1e9);
        benchmark::DoNotOptimize(Fixtures::sstUint16().colorizePixels(fixtures().value, kSstMaskMin, maskMax));
    }
    perTile(state);
}
void KernelCurrentsColorize(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(
            Fixtures::currentsColorizer().colorizePixels(fixtures().currents, kCurrentsMaskMin, kCurrentsMaskMax));
    perTile(state);
}
// As above for currents, whose buckets a new mask range fills as its first tiles meet them.
void KernelCurrentsColorizeNewMask(benchmark::State& state)
{
    double maskMax = kCurrentsMaskMax;
    for (auto _ : state) {
        maskMax = std::nextafter(maskMax, 1e9);
        benchmark::DoNotOptimize(
            Fixtures::currentsColorizer().colorizePixels(fixtures().currents, kCurrentsMaskMin, maskMax));
    }
    perTile(state);
}
void KernelTerrainFlatten(benchmark::State& state)
{
    RgbaImage image = fixtures().terrain;
    for (auto _ : state) {
        state.PauseTiming();
        // The kernel changes its image in place, so the original pixels are put back before each
        // pass. Otherwise every pass after the first would measure an already flattened tile. The
        // copy runs with the clock paused.
        std::memcpy(image.pixels.data(), fixtures().terrain.pixels.data(), image.pixels.size());
        state.ResumeTiming();
        benchmark::DoNotOptimize(TerrainDemTileService::flattenPixels(image));
    }
    perTile(state);
}

// ---- (c) whole conversions, and their floor (decode of the input + encode of the output)
template <typename Convert>
void whole(benchmark::State& state, Convert convert)
{
    qsizetype size = 0;
    for (auto _ : state) {
        const std::optional<QByteArray> png = convert();
        // A conversion that yields nothing counts as size 0, so its result line carries no "bytes"
        // counter.
        size = png ? png->size() : 0;
        benchmark::DoNotOptimize(png);
    }
    perTile(state, size);
}
void WholeTranscode(benchmark::State& state)
{
    whole(state, [] { return Fixtures::sst().transcode(fixtures().sstPalettePng); });
}
void WholePaletteColorize(benchmark::State& state)
{
    whole(state, [] { return Fixtures::sst().colorize(fixtures().sstPalettePng, kSstMaskMin, kSstMaskMax); });
}
void WholeUint16Colorize(benchmark::State& state)
{
    whole(state, [] { return Fixtures::sstUint16().colorize(fixtures().valuePng, kSstMaskMin, kSstMaskMax); });
}
void WholeCurrentsColorize(benchmark::State& state)
{
    whole(state, [] {
        return Fixtures::currentsColorizer().colorize(fixtures().currentsPng, kCurrentsMaskMin, kCurrentsMaskMax);
    });
}
void WholeTerrainFlatten(benchmark::State& state)
{
    whole(state, [] { return TerrainDemTileService::renderTile(fixtures().terrainPng); });
}

// Floors: the same decode and the same encode the whole conversion does, without the kernel.
void FloorTranscode(benchmark::State& state)
{
    // The kernel runs once before timing starts. The loop then decodes the input, drops the pixels
    // and encodes this ready result, so the gap to the matching whole conversion is the cost of
    // the kernel and its glue.
    const IndexedImage out = *Fixtures::sst().transcodePixels(fixtures().sstIndexed);
    whole(state, [&] {
        benchmark::DoNotOptimize(PngCodec::decodeIndexed(fixtures().sstPalettePng));
        return PngCodec::encodeIndexed(out);
    });
}
void FloorPaletteColorize(benchmark::State& state)
{
    const IndexedImage out = *Fixtures::sst().colorizePixels(fixtures().sstIndexed, kSstMaskMin, kSstMaskMax);
    whole(state, [&] {
        benchmark::DoNotOptimize(PngCodec::decodeIndexed(fixtures().sstPalettePng));
        return PngCodec::encodeIndexed(out);
    });
}
void FloorUint16Colorize(benchmark::State& state)
{
    whole(state, [&] {
        benchmark::DoNotOptimize(PngCodec::decodeRgba8(fixtures().valuePng));
        // The image to encode comes from the fixtures, made with the same mask bounds as the whole
        // conversion, so both encode the same pixels.
        return PngCodec::encodeRgba8Compact(fixtures().colorizedValue);
    });
}
void FloorCurrentsColorize(benchmark::State& state)
{
    const RgbaImage out = *Fixtures::currentsColorizer().colorizePixels(fixtures().currents, kCurrentsMaskMin,
                                                                        kCurrentsMaskMax);
    whole(state, [&] {
        benchmark::DoNotOptimize(PngCodec::decodeRgba8(fixtures().currentsPng));
        return PngCodec::encodeRgba8Compact(out);
    });
}
void FloorTerrainFlatten(benchmark::State& state)
{
    RgbaImage out = fixtures().terrain;
    // Flattening works in place, hence on a private copy and not on the shared fixture.
    TerrainDemTileService::flattenPixels(out);
    whole(state, [&] {
        benchmark::DoNotOptimize(PngCodec::decodeRgba8(fixtures().terrainPng));
        return PngCodec::encodeRgba8(out);
    });
}

#ifdef KELVARA_HAVE_VIPS
// ---- (d) libvips in process: pngload → R × 256 + G → map through the same ramp → pngsave.
struct VipsLut {
    VipsImage* image = nullptr;
    VipsLut()
    {
        // The table becomes an image 65536 pixels wide and one high with four bands, the form in
        // which libvips looks up a 16-bit value as a column. The bytes are copied, so the image
        // does not depend on the vector.
        image = vips_image_new_from_memory_copy(fixtures().lut.data(), fixtures().lut.size(), 65536, 1, 4,
                                                VIPS_FORMAT_UCHAR);
    }
    ~VipsLut() { g_object_unref(image); }
};

std::optional<QByteArray> vipsPipeline(const QByteArray& png, bool grey16, VipsImage* lut)
{
    VipsImage* in = nullptr;
    // libvips reads from the caller's bytes without copying them and mostly works when the save
    // asks for pixels, so the PNG must stay alive until the save is done.
    if (vips_pngload_buffer(const_cast<char*>(png.constData()), std::size_t(png.size()), &in, nullptr) != 0)
        return std::nullopt;
    VipsImage* values = nullptr;
    if (grey16) {
        values = in;
        // The extra reference gives both branches a "values" image of their own, so the releases
        // at the end are the same for either input.
        g_object_ref(values);
    } else {
        VipsImage *r = nullptr, *g = nullptr, *r256 = nullptr, *sum = nullptr;
        vips_extract_band(in, &r, 0, nullptr);
        vips_extract_band(in, &g, 1, nullptr);
        vips_linear1(r, &r256, 256.0, 0.0, nullptr);
        vips_add(r256, g, &sum, nullptr);
        // The scaling yields floating-point pixels, while a table lookup needs integer ones. Red 1
        // and green 44 give 300, which the cast stores as an unsigned 16-bit value.
        vips_cast(sum, &values, VIPS_FORMAT_USHORT, nullptr);
        // The later images hold their own references to their inputs, so these handles can be
        // released before any pixel is computed.
        g_object_unref(r);
        g_object_unref(g);
        g_object_unref(r256);
        g_object_unref(sum);
    }
    VipsImage* mapped = nullptr;
    vips_maplut(values, &mapped, lut, nullptr);
    void* buffer = nullptr;
    std::size_t length = 0;
    const int failed = vips_pngsave_buffer(mapped, &buffer, &length, "compression", 1, "filter",
                                           VIPS_FOREIGN_PNG_FILTER_NONE, nullptr);
    std::optional<QByteArray> out;
    if (failed == 0)
        out = QByteArray(static_cast<const char*>(buffer), qsizetype(length));
    // The result has been copied into the byte array by now, so the buffer from libvips can go.
    // Freeing it is also fine when the save failed and left it null.
    g_free(buffer);
    g_object_unref(mapped);
    g_object_unref(values);
    g_object_unref(in);
    return out;
}

void LibvipsUint16Colorize(benchmark::State& state)
{
    // Static, so the table image is made once and not again for each repetition, and the lambda
    // can use it without capturing it.
    static VipsLut lut;
    whole(state, [] { return vipsPipeline(fixtures().valuePng, false, lut.image); });
}
void LibvipsGrey16Colorize(benchmark::State& state)
{
    static VipsLut lut;
    whole(state, [] { return vipsPipeline(fixtures().grey16Png, true, lut.image); });
}
#endif

// ---- (e) GDAL: gdaldem color-relief on the same 16-bit tile, through the same ramp.
struct GdalFigures {
    // A negative figure means not measured and is printed as it stands in the summary.
    double cliMs = -1;       // one gdaldem process per tile
    double inProcessMs = -1; // GDAL's DEMProcessing in one Python process, per tile
};

GdalFigures runGdal()
{
    GdalFigures figures;
    QTemporaryDir dir;
    const QString in = dir.filePath("value16.png"), colours = dir.filePath("ramp.txt"), out = dir.filePath("out.png");
    QFile png(in);
    png.open(QIODevice::WriteOnly);
    png.write(fixtures().grey16Png);
    png.close();
    // The ramp at every 64th value, linear between them: gdaldem's form of the same colours.
    QFile ramp(colours);
    ramp.open(QIODevice::WriteOnly);
    ramp.write("0 0 0 0 0\n"); // land (value 0) stays transparent
    // The rows are 1, 65, 129 and so on up to 65473, 1024 in all. The field tops out near 62586,
    // so each water value lies between two rows.
    for (int u = 1; u < 65536; u += 64) {
        const std::uint8_t* c = &fixtures().lut[std::size_t(u) * 4];
        ramp.write(QByteArray::number(u) + " " + QByteArray::number(c[0]) + " " + QByteArray::number(c[1]) + " "
                   + QByteArray::number(c[2]) + " " + QByteArray::number(c[3]) + "\n");
    }
    ramp.close();
    const QStringList args = {"color-relief", in, colours, out, "-alpha", "-of", "PNG", "-co", "ZLEVEL=1", "-q"};
    const int runs = 10;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < runs; ++i) {
        // Any failure, including a missing gdaldem, ends the GDAL part with both figures still
        // negative; the Python run is then not tried either.
        if (QProcess::execute("gdaldem", args) != 0)
            return figures;
    }
    // Nanoseconds become milliseconds per tile, with process start and file access included in the
    // average of ten runs.
    figures.cliMs = double(timer.nsecsElapsed()) * 1e-6 / runs;

    // The script converts once untimed to warm up, then averages 50 conversions written to GDAL's
    // in-memory file system, and prints that one number. Both paths are filled in by a single arg
    // call, so a percent sign in the first cannot be taken for a marker.
    const QString script =
        QStringLiteral("import time\nfrom osgeo import gdal\ngdal.UseExceptions()\n"
                       "opts = gdal.DEMProcessingOptions(colorFilename='%1', format='PNG', addAlpha=True, "
                       "creationOptions=['ZLEVEL=1'])\n"
                       "gdal.DEMProcessing('/vsimem/o.png', '%2', 'color-relief', options=opts)\n"
                       "n = 50\nt = time.perf_counter()\n"
                       "for i in range(n): gdal.DEMProcessing('/vsimem/o.png', '%2', 'color-relief', options=opts)\n"
                       "print((time.perf_counter() - t) * 1000 / n)\n")
            .arg(colours, in);
    QProcess python;
    python.start("/usr/bin/python3", {"-c", script});
    // Python gets two minutes. If it does not start, runs over or exits with an error, for example
    // because the GDAL module is absent, the in-process figure stays negative.
    if (python.waitForFinished(120000) && python.exitCode() == 0)
        figures.inProcessMs = python.readAllStandardOutput().trimmed().toDouble();
    return figures;
}

} // namespace

BENCHMARK(DecodeIndexedPalette);
BENCHMARK(DecodeValueRgba8);
BENCHMARK(DecodeCurrents);
BENCHMARK(DecodeTerrain);
// Five levels times two filter settings give ten variants, named by their arguments. The summary
// looks up "EncodeRgbaLevel/1/0", level 1 without the adaptive filter, so that pair has to stay in
// the list.
BENCHMARK(EncodeRgbaLevel)->ArgsProduct({{1, 2, 3, 6, 9}, {0, 1}});
BENCHMARK(EncodeCompactLevel)->ArgsProduct({{1, 2, 3, 6, 9}, {0, 1}});
BENCHMARK(KernelTranscode);
BENCHMARK(KernelTranscodeRgbaSource);
BENCHMARK(KernelPaletteColorize);
BENCHMARK(KernelUint16Colorize);
BENCHMARK(KernelUint16ColorizeNewMask);
BENCHMARK(KernelCurrentsColorize);
BENCHMARK(KernelCurrentsColorizeNewMask);
BENCHMARK(KernelTerrainFlatten);
// The summary forms its lookup names from "Whole" or "Floor" and a shared ending, so the functions
// of a pair must be renamed together and along with the list in main.
BENCHMARK(WholeTranscode);
BENCHMARK(FloorTranscode);
BENCHMARK(WholePaletteColorize);
BENCHMARK(FloorPaletteColorize);
BENCHMARK(WholeUint16Colorize);
BENCHMARK(FloorUint16Colorize);
BENCHMARK(WholeCurrentsColorize);
BENCHMARK(FloorCurrentsColorize);
BENCHMARK(WholeTerrainFlatten);
BENCHMARK(FloorTerrainFlatten);
#ifdef KELVARA_HAVE_VIPS
BENCHMARK(LibvipsUint16Colorize);
BENCHMARK(LibvipsGrey16Colorize);
#endif

int main(int argc, char** argv)
{
#ifdef KELVARA_HAVE_VIPS
    if (VIPS_INIT(argv[0]) != 0)
        return 1;
    vips_concurrency_set(1); // one core, like ours
    // Turns off the cache of finished operations. With it, repeated identical calls could be
    // answered from memory instead of being computed.
    vips_cache_set_max(0);
#endif
    // Medians of five repetitions unless asked otherwise: the machine is shared, single runs wander.
    std::vector<char*> args(argv, argv + argc);
    // The argument list holds pointers into these strings, so they are locals of main that outlive
    // the benchmark run.
    std::string repetitions = "--benchmark_repetitions=5", aggregates = "--benchmark_report_aggregates_only=true",
                minTime = "--benchmark_min_time=0.1";
    const auto given = [&](const char* flag) {
        // A match counts only at the start of an argument, so a flag name inside another
        // argument's value is not taken for the flag.
        return std::any_of(args.begin() + 1, args.end(), [&](const char* a) { return std::strstr(a, flag) == a; });
    };
    // Asking for a repetition count also drops the aggregates-only default, which leaves the
    // choice of report to the caller.
    if (!given("--benchmark_repetitions")) {
        args.push_back(repetitions.data());
        args.push_back(aggregates.data());
    }
    if (!given("--benchmark_min_time"))
        args.push_back(minTime.data());
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    fixtures();
    RunTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    const GdalFigures gdal = runGdal();

    const auto at = [&](const std::string& name) { return times.ms(name); };
    const auto mpx = [&](const std::string& name) {
        const double t = at(name);
        // Pixels per microsecond equal megapixels per second: a tile in 0.1 ms gives 65536 / 100,
        // about 655. A time of zero gives rate 0 instead of a division by zero.
        return t > 0 ? kPixels / (t * 1e3) : 0.0;
    };
    const char* kernels[] = {"KernelTranscode", "KernelPaletteColorize", "KernelUint16Colorize",
                             "KernelCurrentsColorize", "KernelTerrainFlatten"};
    const char* pipelines[] = {"Transcode", "PaletteColorize", "Uint16Colorize", "CurrentsColorize", "TerrainFlatten"};
    double slowestKernel = 1e300, worstRatio = 0;
    std::string kernelText, ratioText;
    for (const char* k : kernels) {
        slowestKernel = std::min(slowestKernel, mpx(k));
        // Skips the six letters of "Kernel" so that the line shows the short name.
        kernelText += std::string(k + 6) + " " + std::to_string(int(mpx(k))) + ", ";
    }
    for (const char* p : pipelines) {
        // A ratio of 1.20 means the whole conversion takes a fifth longer than decoding and
        // encoding alone; the largest one is reported as the worst.
        const double ratio = at(std::string("Whole") + p) / at(std::string("Floor") + p);
        worstRatio = std::max(worstRatio, ratio);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s %.2fx, ", p, ratio);
        ratioText += buf;
    }
    const double ours = at("WholeUint16Colorize"), vips = at("LibvipsUint16Colorize");
    const double speedup = ours > 0 ? vips / ours : 0.0;
    const double currents = mpx("KernelCurrentsColorize"), newMask = mpx("KernelUint16ColorizeNewMask");
    // Both goals must hold together: 2.0 ms against 9.0 ms for libvips meets the time limit but is
    // only 4.5 times faster, so it counts as missed.
    const bool pathMet = ours > 0 && ours <= 2.5 && speedup >= 5;
    std::printf(
        "\nconversion summary: 16-bit tile (decode + colour + encode) %.2f ms vs libvips %.2f ms in the same run: "
        "%.1fx faster (goal <= 2.5 ms and >= 5x: %s); currents kernel %.0f Mpx/s (goal >= 500: %s); first tile of a "
        "new 16-bit mask %.0f Mpx/s (goal >= 500: %s); kernels Mpx/s [%s] slowest %.0f; whole / (decode + encode) "
        "[%s] worst %.2fx; libvips on 16-bit grey %.2f ms; gdaldem color-relief %.1f ms per process, GDAL in process "
        "%.2f ms (%.1fx ours); level 1 no filter: RGBA encode %.2f ms %.0f B, indexed %.2f ms %.0f B [medians]\n",
        ours, vips, speedup, pathMet ? "met" : "MISSED", currents, currents >= 500 ? "met" : "MISSED", newMask,
        newMask >= 500 ? "met" : "MISSED", kernelText.c_str(), slowestKernel, ratioText.c_str(), worstRatio,
        at("LibvipsGrey16Colorize"), gdal.cliMs, gdal.inProcessMs, gdal.inProcessMs > 0 ? gdal.inProcessMs / ours : 0.0,
        at("EncodeRgbaLevel/1/0"), times.counter("EncodeRgbaLevel/1/0", "bytes"), at("EncodeCompactLevel/1/0"),
        times.counter("EncodeCompactLevel/1/0", "bytes"));
    benchmark::Shutdown();
    return 0;
}
