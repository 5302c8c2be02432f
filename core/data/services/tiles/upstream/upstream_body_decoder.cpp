#include "core/data/services/tiles/upstream/upstream_body_decoder.h"

#include <zlib.h>

#include <algorithm>

namespace {

using Status = UpstreamBodyDecoder::Status;
using Result = UpstreamBodyDecoder::Result;

bool isCorrupt(const Result& result)
{
    const UpstreamBodyDecoder::Error* error = result.typedError();
    return error && error->status == Status::Corrupt;
}

constexpr qsizetype kStep = 64 * 1024;

Result failure(Status status, QString error)
{
    return UpstreamBodyDecoder::Error{status, std::move(error)};
}

// Inflates `body` with zlib's `windowBits` (gzip, zlib or raw deflate). gzip members may follow
// one another; any other byte after the end of the stream makes the body corrupt.
Result inflateAll(const QByteArray& body, int windowBits, qint64 maxBytes)
{
    z_stream stream{};
    if (inflateInit2(&stream, windowBits) != Z_OK)
        return failure(Status::Corrupt, QStringLiteral("cannot start decoding"));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.constData()));
    stream.avail_in = uInt(body.size());
    QByteArray out;
    bool ended = false;
    for (;;) {
        const qsizetype used = out.size();
        // One byte past the cap tells a body that reaches it from one that passes it.
        const qsizetype room = qsizetype(std::min<qint64>(kStep, maxBytes + 1 - used));
        if (room <= 0) {
            inflateEnd(&stream);
            return failure(Status::TooLarge, QStringLiteral("decoded body passes %1 bytes").arg(maxBytes));
        }
        out.resize(used + room);
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        stream.avail_out = uInt(room);
        const int status = inflate(&stream, Z_NO_FLUSH);
        out.resize(used + room - qsizetype(stream.avail_out));
        if (status == Z_STREAM_END) {
            ended = true;
            // Another gzip member may follow.
            if (windowBits > MAX_WBITS && stream.avail_in > 0 && inflateReset(&stream) == Z_OK)
                continue;
            break;
        }
        if (status == Z_BUF_ERROR && stream.avail_in == 0)
            break; // the input ended inside the stream
        if (status != Z_OK) {
            inflateEnd(&stream);
            return failure(Status::Corrupt, QStringLiteral("invalid compressed data"));
        }
    }
    const uInt rest = stream.avail_in;
    inflateEnd(&stream);
    if (!ended)
        return failure(Status::Corrupt, QStringLiteral("compressed data cut short"));
    if (rest > 0)
        return failure(Status::Corrupt, QStringLiteral("bytes after the end of the compressed data"));
    if (out.size() > maxBytes)
        return failure(Status::TooLarge, QStringLiteral("decoded body passes %1 bytes").arg(maxBytes));
    return Result(std::move(out));
}

} // namespace

UpstreamBodyDecoder::Result UpstreamBodyDecoder::decode(const QByteArray& encoding, const QByteArray& body,
                                                        qint64 maxBytes)
{
    const QByteArray coding = encoding.trimmed().toLower();
    if (coding.isEmpty() || coding == "identity") {
        if (body.size() > maxBytes)
            return failure(Status::TooLarge, QStringLiteral("body passes %1 bytes").arg(maxBytes));
        return Result(body);
    }
    if (coding == "gzip" || coding == "x-gzip")
        return inflateAll(body, MAX_WBITS + 16, maxBytes);
    if (coding == "deflate") {
        // "deflate" is the zlib format; some servers send the bare deflate stream, which
        // browsers accept too.
        Result wrapped = inflateAll(body, MAX_WBITS, maxBytes);
        if (!isCorrupt(wrapped))
            return wrapped;
        Result bare = inflateAll(body, -MAX_WBITS, maxBytes);
        return isCorrupt(bare) ? wrapped : bare;
    }
    return failure(Status::Corrupt, QStringLiteral("content coding not asked for: ") + QString::fromLatin1(coding));
}
