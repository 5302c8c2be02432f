#pragma once

#include <QByteArray>

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace FuzzSupport {

// Rewrites every chunk CRC so that mutated chunk data gets past the checksum and reaches the
// decoder proper. Stops at the first chunk whose length runs past the end.
inline void fixChunkCrcs(QByteArray& png)
{
    qsizetype at = 8;
    while (at + 12 <= png.size()) {
        const auto* p = reinterpret_cast<const unsigned char*>(png.constData()) + at;
        const std::uint32_t length = std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8
                                     | p[3];
        if (length > std::uint32_t(png.size() - at - 12))
            return;
        const uLong crc = crc32(0L, p + 4, uInt(length + 4));
        char* out = png.data() + at + 8 + length;
        out[0] = char(crc >> 24);
        out[1] = char(crc >> 16);
        out[2] = char(crc >> 8);
        out[3] = char(crc);
        at += 12 + qsizetype(length);
    }
}

// A broken invariant: report it and stop, so libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

} // namespace FuzzSupport
