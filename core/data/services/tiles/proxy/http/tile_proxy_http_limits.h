#pragma once

#include <QtGlobal>

#include <chrono>

// The bounds of the tile proxy's client connections, so that no local client can end the
// process by taking its open files, grow its memory without limit, or hold a connection
// forever. Tests shrink the intervals; the defaults are for the application.
struct TileProxyHttpLimits {
    // Open client connections at most. 0 picks one from the process's open-file limit: an
    // eighth of it, at least 16 and at most 256, so the rest of the application always has
    // files to open. Past the cap a new connection takes the place of the connection that has
    // waited longest with nothing to answer; when every connection has work under way, the
    // new one is answered 503 and closed.
    int maxConnections = 0;
    // A request's line and headers must have arrived this long after its first byte (for the
    // first request of a connection: after the connection opened); else the connection closes.
    std::chrono::milliseconds headerTimeout{10'000};
    // A kept-alive connection with nothing to read or answer closes after this long.
    std::chrono::milliseconds idleTimeout{30'000};
    // A client that takes no byte of its answers for this long is dropped.
    std::chrono::milliseconds sendTimeout{30'000};
    // A connection that is closing keeps reading (and dropping) what its client still sends
    // for at most this long and this many bytes, so that the client reads the last answer
    // instead of a reset.
    std::chrono::milliseconds lingerTimeout{2'000};
    qint64 lingerBytes = 1024 * 1024;
    // The request line and headers of one request at most: past either, 431 and close.
    qint64 maxHeaderBytes = 16 * 1024;
    int maxHeaderLines = 100;
    // A connection is not read while this many of its answers are due, or while this many
    // bytes of its answers wait to be sent; it is read again once its client takes them.
    int maxPendingAnswers = 8;
    qint64 maxUnsentBytes = 1024 * 1024;

    // maxConnections, or the cap picked from the open-file limit when it is 0.
    int connectionCap() const;
    // The cap picked for an open-file limit of `openFiles` (0: no limit).
    static int automaticCap(quint64 openFiles);
};
