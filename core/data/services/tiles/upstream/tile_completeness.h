#pragma once

#include <QByteArray>

// Whether the bytes of an upstream tile end where their own format says they end. The network
// layer reads a malformed chunk-size line as the end of a chunked body, without an error, so
// damaged framing can leave a tile cut short that no HTTP check notices; PNG (chunks up to
// IEND) and JPEG (SOI up to EOI) carry their own end, which shows it. Bodies of other formats
// (vector tiles, anything unknown) cannot tell and pass.
class TileCompleteness {
public:
    static bool isCut(const QByteArray& body);
};
