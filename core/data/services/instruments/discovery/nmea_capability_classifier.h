#pragma once

#include "core/data/services/instruments/discovery/ais_endpoint.h"

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <QStringView>

// Tells from what a feed sends whether it carries AIS or navigation sentences. Reads a stream
// incrementally: each complete line is looked at once, the unfinished last line after every
// piece, and at most 64 KiB in all. Checksums play no part.
class NmeaCapabilityClassifier {
public:
    static constexpr qsizetype kMaxBytes = 64 * 1024;

    // Takes the next bytes of the stream (UTF-8; malformed sequences are replaced), up to the
    // 64 KiB in all.
    void feed(QByteArrayView bytes);
    // What the lines read so far showed.
    NmeaCapabilities capabilities() const { return _flags; }
    // 64 KiB have been read; later bytes are ignored.
    bool isFull() const { return _bytes >= kMaxBytes; }
    qsizetype bytesRead() const { return _bytes; }

    // One line, trimmed: shorter than 6 characters shows nothing. "!" at i with the formatter
    // "VDM" at i + 3 shows AIS, "VDO" AIS and navigation; "$" at j with a "," in the line and
    // "RMC", "GGA", "GLL", "GNS", "VTG", "HDT" or "THS" at j + 3 shows navigation.
    static NmeaCapabilities classifyLine(QStringView line);
    // Every line of `text`, split at line feeds.
    static NmeaCapabilities classifyText(QStringView text);

private:
    QStringDecoder _decoder{QStringDecoder::Utf8};
    QString _tail;
    qsizetype _bytes = 0;
    NmeaCapabilities _flags;
};
