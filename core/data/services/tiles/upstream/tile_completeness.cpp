#include "core/data/services/tiles/upstream/tile_completeness.h"

#include <algorithm>

namespace {

const QByteArray kPngSignature = QByteArrayLiteral("\x89PNG\r\n\x1a\n");

quint32 bigEndian32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

// Walks the chunks (length, type, data, CRC) until IEND; anything after IEND is ignored, as
// decoders do.
bool pngIsWhole(const QByteArray& body)
{
    qint64 at = kPngSignature.size();
    const qint64 size = body.size();
    while (size - at >= 12) {
        const qint64 length = bigEndian32(body.constData() + at);
        const QByteArray type = body.mid(at + 4, 4);
        at += 12 + length;
        if (at > size)
            return false;
        if (type == "IEND")
            return true;
    }
    return false;
}

// The end-of-image marker closes the file, give or take a little padding after it.
bool jpegIsWhole(const QByteArray& body)
{
    constexpr qsizetype kPaddingAllowed = 64;
    const qsizetype from = std::max<qsizetype>(2, body.size() - 2 - kPaddingAllowed);
    return body.indexOf(QByteArrayLiteral("\xff\xd9"), from) >= 0;
}

} // namespace

bool TileCompleteness::isCut(const QByteArray& body)
{
    if (body.startsWith(kPngSignature))
        return !pngIsWhole(body);
    if (body.startsWith(QByteArrayLiteral("\xff\xd8\xff")))
        return !jpegIsWhole(body);
    return false;
}
