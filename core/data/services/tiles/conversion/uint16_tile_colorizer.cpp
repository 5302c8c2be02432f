#include "core/data/services/tiles/conversion/uint16_tile_colorizer.h"

#include "core/data/services/tiles/conversion/png_codec.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KELVARA_VALUE_WIDE 1
#endif

namespace {

constexpr int kGridCells = 1 << 16;
constexpr int kCodes = 1 << 16;
// Codes are coloured in blocks of 1024, the first time a tile meets one.
constexpr int kBlockCodes = 1024;
constexpr int kBlocks = kCodes / kBlockCodes;

std::uint32_t pack(RgbColor c)
{
    return std::uint32_t(c.r) | std::uint32_t(c.g) << 8 | std::uint32_t(c.b) << 16 | 0xff000000u;
}

#ifdef KELVARA_VALUE_WIDE
bool hasWideUnits()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

} // namespace

struct Uint16TileColorizer::CodeColours {
    std::unique_ptr<std::uint32_t[]> colours = std::make_unique_for_overwrite<std::uint32_t[]>(kCodes);
    // A block's colours may be read once its flag is seen set (acquire); they are written under
    // fillMutex before the flag is set (release) and never change afterwards.
    std::array<std::atomic<bool>, kBlocks> filled{};
    std::mutex fillMutex;
};

struct Uint16TileColorizer::MaskSteps {
    double lo = 0, hi = 0, range = 0;
    // Most codes are settled without a division: v and t by multiplication are within a few
    // units of rounding of the exact ones (vTolerance, tTolerance), and so is the ramp value x
    // (xTolerance); a code whose approximate values are clearly on one side of every edge that
    // matters has the colour the exact steps would give.
    bool fast = false;
    double codeScale = 0, inverseSpan = 0;
    double vTolerance = 0, tTolerance = 0, xTolerance = 0;
};

Uint16TileColorizer::Uint16TileColorizer(QString id, std::span<const RgbColor> colours, double encodingMin,
                                         double encodingMax, EncodingDomain::Function toEncodingDomain,
                                         bool saturatedOutOfRange, int version)
    : _id(std::move(id))
    , _encodingMin(encodingMin)
    , _encodingMax(encodingMax)
    , _toEncodingDomain(toEncodingDomain)
    , _saturatedOutOfRange(saturatedOutOfRange)
    , _version(version)
    , _ramp(ColorRamp::evenStops(colours, encodingMin, encodingMax))
    , _grid(_ramp, kGridCells, [this](double t0, double t1) {
        // Pixels in the cell have t in [t0, t1) and are painted at t × range + min, which
        // rounding keeps monotone; the margin covers the rounding of the cell's own ends.
        const double range = _encodingMax - _encodingMin;
        const double margin = 1e-9 * std::max(std::abs(range), 1.0);
        return std::pair{t0 * range + _encodingMin - margin, t1 * range + _encodingMin + margin};
    })
{
}

std::optional<QByteArray> Uint16TileColorizer::colorize(const QByteArray& pngBytes, double maskMin,
                                                        double maskMax) const
{
    return colorizeDecoded(pngBytes, [&](const RgbaImage& image) { return colorizePixels(image, maskMin, maskMax); });
}

std::uint32_t Uint16TileColorizer::colourAt(double t) const
{
    RgbColor c;
    if (!_grid.lookup(t, c))
        c = _ramp.at(t * (_encodingMax - _encodingMin) + _encodingMin);
    return pack(c);
}

std::uint32_t Uint16TileColorizer::colourOf(int code, const MaskSteps& m) const
{
    const double lo = m.lo, hi = m.hi, range = m.range;
    if (m.fast) {
        RgbColor c;
        const double approx = code * m.codeScale + _encodingMin;
        if (!_saturatedOutOfRange && (approx < lo - m.vTolerance || approx > hi + m.vTolerance))
            return 0; // clearly outside the mask
        if ((_saturatedOutOfRange || (approx > lo + m.vTolerance && approx < hi - m.vTolerance))
            && _grid.lookupNear((approx - lo) * m.inverseSpan, m.tTolerance, c))
            return pack(c);
    }
    const double v = (code / 65535.0) * range + _encodingMin;
    if (!std::isfinite(v) || (!_saturatedOutOfRange && (v < lo || v > hi)))
        return 0;
    return colourAt(std::clamp((v - lo) / (hi - lo), 0.0, 1.0));
}

#ifdef KELVARA_VALUE_WIDE
namespace {

// What eight codes at a time need to be coloured by one segment of the ramp.
struct WideSegment {
    // f, the position within the segment, is codeScale × code + offset.
    double codeScale, offset;
    float from[3]; // each channel's first value, plus a half for the rounding
    float delta[3];
    // A channel whose single-precision value lies within this of a rounding half is left to
    // the exact steps.
    float channelTolerance;
};

// f, the position within the segment, of codes [code, code + 4).
__attribute__((target("avx2"))) inline __m128 segmentPositions(int code, const WideSegment& s)
{
    const __m256d c = _mm256_add_pd(_mm256_set1_pd(code), _mm256_setr_pd(0, 1, 2, 3));
    return _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(c, _mm256_set1_pd(s.codeScale)), _mm256_set1_pd(s.offset)));
}

// Colours the codes [first, first + count) (count at least 8), all of whose ramp values lie well
// inside `segment`, and sets the bits (from bit `offset`) of those whose every channel rounds
// clearly. f is worked out in double precision, the channels in single precision; the channel
// tolerance covers both.
__attribute__((target("avx2"))) void colourSegment(int first, int count, int offset, const WideSegment& s,
                                                   std::uint32_t* out, std::uint64_t* settled)
{
    const __m256 limit = _mm256_set1_ps(0.5f - s.channelTolerance);
    const __m256 half = _mm256_set1_ps(0.5f), magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    std::uint64_t word = 0;
    int wordIndex = offset / 64;
    for (int done = 0; done < count;) {
        // The last eight may overlap the ones before: the same codes, the same colours.
        const int at = std::min(done, count - 8);
        const __m256 f = _mm256_set_m128(segmentPositions(first + at + 4, s), segmentPositions(first + at, s));
        __m256i colour = _mm256_set1_epi32(int(0xff000000u));
        __m256 clear = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
        for (int channel = 0; channel < 3; ++channel) {
            const __m256 y = _mm256_add_ps(_mm256_set1_ps(s.from[channel]),
                                           _mm256_mul_ps(_mm256_set1_ps(s.delta[channel]), f));
            const __m256 whole = _mm256_floor_ps(y);
            const __m256 distance = _mm256_and_ps(_mm256_sub_ps(_mm256_sub_ps(y, whole), half), magnitude);
            clear = _mm256_and_ps(clear, _mm256_cmp_ps(distance, limit, _CMP_LT_OQ));
            colour = _mm256_or_si256(colour, _mm256_slli_epi32(_mm256_cvttps_epi32(whole), 8 * channel));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at), colour);
        // The bits gather in a register while they fall in one word of `settled`.
        const std::uint64_t bits = std::uint64_t(_mm256_movemask_ps(clear));
        const int bit = offset + at;
        if (bit / 64 != wordIndex) {
            settled[wordIndex] |= word;
            word = 0;
            wordIndex = bit / 64;
        }
        word |= bits << (bit % 64);
        if (bit % 64 > 56)
            settled[bit / 64 + 1] |= bits >> (64 - bit % 64);
        done = at + 8;
    }
    settled[wordIndex] |= word;
}

// Colours 8 pixels at a time from a filled table: the code is red << 8 | green, alpha 0 is
// no data (transparent).
__attribute__((target("avx2"))) std::size_t applyTable(const std::uint8_t* in, std::uint8_t* out, std::size_t count,
                                                       const std::uint32_t* colours)
{
    const __m256i toCode = _mm256_setr_epi8(1, 0, -1, -1, 5, 4, -1, -1, 9, 8, -1, -1, 13, 12, -1, -1, 1, 0, -1, -1, 5,
                                            4, -1, -1, 9, 8, -1, -1, 13, 12, -1, -1);
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i * 4));
        const __m256i codes = _mm256_shuffle_epi8(words, toCode);
        const __m256i data = _mm256_cmpgt_epi32(_mm256_srli_epi32(words, 24), _mm256_setzero_si256());
        const __m256i colour = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(),
                                                           reinterpret_cast<const int*>(colours), codes, data, 4);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i * 4), colour);
    }
    return i;
}

// The lowest and highest code among pixels with data, 8 pixels at a time; returns how many
// pixels were looked at.
__attribute__((target("avx2"))) std::size_t codeSpan(const std::uint8_t* in, std::size_t count, int& lowest,
                                                     int& highest)
{
    const __m256i toCode = _mm256_setr_epi8(1, 0, -1, -1, 5, 4, -1, -1, 9, 8, -1, -1, 13, 12, -1, -1, 1, 0, -1, -1, 5,
                                            4, -1, -1, 9, 8, -1, -1, 13, 12, -1, -1);
    __m256i low = _mm256_set1_epi32(lowest), high = _mm256_set1_epi32(highest);
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i * 4));
        const __m256i codes = _mm256_shuffle_epi8(words, toCode);
        const __m256i empty = _mm256_cmpeq_epi32(_mm256_srli_epi32(words, 24), _mm256_setzero_si256());
        // A pixel without data counts as 65535 for the lowest and as -1 for the highest.
        low = _mm256_min_epi32(low, _mm256_or_si256(codes, _mm256_and_si256(empty, _mm256_set1_epi32(0xffff))));
        high = _mm256_max_epi32(high, _mm256_or_si256(codes, empty));
    }
    alignas(32) int lows[8], highs[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lows), low);
    _mm256_store_si256(reinterpret_cast<__m256i*>(highs), high);
    for (int lane = 0; lane < 8; ++lane) {
        lowest = std::min(lowest, lows[lane]);
        highest = std::max(highest, highs[lane]);
    }
    return i;
}

} // namespace
#endif

void Uint16TileColorizer::fillCodes(int first, int count, const MaskSteps& m, std::uint32_t* out) const
{
    std::array<std::uint64_t, kBlockCodes / 64> settled{}; // a bit per code
#ifdef KELVARA_VALUE_WIDE
    const auto settle = [&](int i) { settled[std::size_t(i) / 64] |= std::uint64_t(1) << (i % 64); };
    const std::vector<ColorStop>& stops = _ramp.stops();
    if (m.fast && hasWideUnits() && count == kBlockCodes && stops.size() >= 2) {
        // The approximate v, t and x of a code, as the exact steps would give them within the
        // tolerances; each grows with the code.
        const auto vOf = [&](int code) { return code * m.codeScale + _encodingMin; };
        const auto tOf = [&](int code) { return (vOf(code) - m.lo) * m.inverseSpan; };
        const auto xOf = [&](int code) { return tOf(code) * m.range + _encodingMin; };
        const int last = first + count - 1;
        // Codes clearly outside the mask, or saturated at an end.
        const bool inside = vOf(first) > m.lo + m.vTolerance && vOf(last) < m.hi - m.vTolerance
                            && tOf(first) > m.tTolerance && tOf(last) < 1 - m.tTolerance;
        if (!inside) {
            const std::uint32_t atZero = _saturatedOutOfRange ? colourAt(0.0) : 0;
            const std::uint32_t atOne = _saturatedOutOfRange ? colourAt(1.0) : 0;
            const auto below = [&](int code) {
                return _saturatedOutOfRange ? tOf(code) < -m.tTolerance : vOf(code) < m.lo - m.vTolerance;
            };
            const auto above = [&](int code) {
                return _saturatedOutOfRange ? tOf(code) > 1 + m.tTolerance : vOf(code) > m.hi + m.vTolerance;
            };
            if (below(last) || above(first)) { // the whole block is one colour
                std::fill(out, out + count, below(last) ? atZero : atOne);
                return;
            }
            for (int i = 0; i < count; ++i) {
                if (below(first + i)) {
                    out[i] = atZero;
                    settle(i);
                } else if (above(first + i)) {
                    out[i] = atOne;
                    settle(i);
                }
            }
        }
        // Then, for each ramp segment the block reaches, the codes well inside it and inside
        // the mask, unclamped: a run of codes, since every condition is monotone in the code.
        const double insideLow = _saturatedOutOfRange ? -std::numeric_limits<double>::infinity() : m.lo + m.vTolerance;
        const double insideHigh = _saturatedOutOfRange ? std::numeric_limits<double>::infinity() : m.hi - m.vTolerance;
        const double firstX = xOf(first), lastX = xOf(last);
        for (std::size_t s = 0; s + 1 < stops.size(); ++s) {
            const ColorStop& a = stops[s];
            const ColorStop& b = stops[s + 1];
            const double narrowStart = a.value + m.xTolerance, narrowEnd = b.value - m.xTolerance;
            if (!(narrowStart < narrowEnd) || lastX <= narrowStart || firstX >= narrowEnd)
                continue;
            const auto fromHere = [&](int code) {
                return vOf(code) > insideLow && tOf(code) > m.tTolerance && xOf(code) > narrowStart;
            };
            const auto beforeHere = [&](int code) {
                return vOf(code) < insideHigh && tOf(code) < 1 - m.tTolerance && xOf(code) < narrowEnd;
            };
            // [runStart, runEnd): the first code from here, the first code no longer before here.
            int runStart = first, runEnd = last + 1;
            if (!fromHere(first)) {
                int low = first, high = last + 1; // fromHere(high) is taken as true
                while (high - low > 1) {
                    const int mid = low + (high - low) / 2;
                    (fromHere(mid) ? high : low) = mid;
                }
                runStart = high;
            }
            if (!beforeHere(last)) {
                int low = runStart - 1, high = last; // beforeHere(low) is taken as true
                while (high - low > 1) {
                    const int mid = low + (high - low) / 2;
                    (beforeHere(mid) ? low : high) = mid;
                }
                runEnd = high;
            }
            if (runEnd - runStart < 8)
                continue;
            // f as one product and sum: within a few units of rounding of its terms' sizes of
            // the real value, which is within xTolerance / span of the exact steps' f.
            WideSegment segment;
            const double segmentScale = 1.0 / (b.value - a.value);
            const double base = (_encodingMin - m.lo) * m.inverseSpan * m.range;
            segment.codeScale = m.codeScale * m.inverseSpan * m.range * segmentScale;
            segment.offset = (base + _encodingMin - a.value) * segmentScale;
            const double rounding = 1e-15
                                    * (65536 * std::abs(segment.codeScale) + std::abs(segment.offset)
                                       + (std::abs(base) + std::abs(_encodingMin) + std::abs(a.value)) * segmentScale
                                       + 1);
            const int from[3] = {a.r, a.g, a.b}, to[3] = {b.r, b.g, b.b};
            for (int c = 0; c < 3; ++c) {
                segment.from[c] = float(from[c]) + 0.5f;
                segment.delta[c] = float(to[c] - from[c]);
            }
            // Single precision then adds a few units of 2^-24 of f and of values up to 256.
            segment.channelTolerance = float(255.0 * (m.xTolerance * segmentScale + rounding) + 1e-11 + 1e-4);
            colourSegment(runStart, runEnd - runStart, runStart - first, segment, out + (runStart - first),
                          settled.data());
        }
    }
#endif
    for (std::size_t word = 0; word < settled.size(); ++word) {
        for (std::uint64_t open = ~settled[word]; open; open &= open - 1) {
            const int i = int(word * 64) + __builtin_ctzll(open);
            if (i < count)
                out[i] = colourOf(first + i, m);
        }
    }
}

std::optional<RgbaImage> Uint16TileColorizer::colorizePixels(const RgbaImage& image, double maskMin,
                                                             double maskMax) const
{
    const double lo = _toEncodingDomain(maskMin);
    const double hi = _toEncodingDomain(maskMax);
    const double range = _encodingMax - _encodingMin;
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi - lo > 0) || !(range > 0))
        return std::nullopt;

    MaskSteps m;
    m.lo = lo;
    m.hi = hi;
    m.range = range;
    const double magnitude = std::abs(range) + std::abs(_encodingMin) + std::abs(lo) + std::abs(hi);
    m.vTolerance = 1e-13 * magnitude;
    m.tTolerance = 1e-12 + m.vTolerance / (hi - lo);
    // x = t × range + min: t's tolerance scaled, and the rounding of the two steps.
    m.xTolerance = m.tTolerance * range + 1e-14 * (range + std::abs(_encodingMin));
    m.fast = std::isfinite(magnitude) && m.tTolerance < 1e-6;
    m.codeScale = range / 65535.0;
    m.inverseSpan = 1.0 / (hi - lo);

    // A pixel's colour depends on its code alone: each mask range has a table of the colours of
    // every code, kept for the next tiles of the same range and filled a block of codes at a
    // time, for the blocks between the tile's lowest and highest code.
    const std::size_t n = image.pixelCount();
    const std::uint8_t* in = image.pixels.data();
    RgbaImage out = RgbaImage::transparent(image.width, image.height);
    int lowest = 65535, highest = -1;
    std::size_t looked = 0;
#ifdef KELVARA_VALUE_WIDE
    if (hasWideUnits())
        looked = codeSpan(in, n, lowest, highest);
#endif
    for (std::size_t i = looked; i < n; ++i) {
        const std::uint8_t* p = in + i * 4;
        if (p[3] == 0)
            continue;
        const int code = p[0] * 256 + p[1];
        lowest = std::min(lowest, code);
        highest = std::max(highest, code);
    }
    if (highest < 0)
        return out;

    const std::shared_ptr<CodeColours> table = _tables.obtain(maskMin, maskMax);
    const int firstBlock = lowest / kBlockCodes, lastBlock = highest / kBlockCodes;
    bool missing = false;
    for (int b = firstBlock; b <= lastBlock && !missing; ++b)
        missing = !table->filled[std::size_t(b)].load(std::memory_order_acquire);
    if (missing) {
        const std::lock_guard lock(table->fillMutex);
        for (int b = firstBlock; b <= lastBlock; ++b) {
            std::atomic<bool>& filled = table->filled[std::size_t(b)];
            if (filled.load(std::memory_order_relaxed))
                continue;
            fillCodes(b * kBlockCodes, kBlockCodes, m, table->colours.get() + b * kBlockCodes);
            filled.store(true, std::memory_order_release);
        }
    }

    const std::uint32_t* colours = table->colours.get();
    std::uint8_t* q = out.pixels.data();
    std::size_t done = 0;
#ifdef KELVARA_VALUE_WIDE
    if (hasWideUnits())
        done = applyTable(in, q, n, colours);
#endif
    for (std::size_t i = done; i < n; ++i) {
        const std::uint8_t* p = in + i * 4;
        const std::uint32_t colour = p[3] == 0 ? 0u : colours[std::size_t(p[0]) << 8 | p[1]];
        std::memcpy(q + i * 4, &colour, 4);
    }
    return out;
}
