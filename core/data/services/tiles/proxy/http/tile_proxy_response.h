#pragma once

#include "core/utils/open_file.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// One answer of the tile proxy: status, headers, and a body given either as bytes or as a
// file to stream (a cached tile is not read whole into memory to be sent, unless the cache
// already keeps it there).
// The factories are the answers of the proxy's URL protocol; header names are written as
// the protocol writes them.
struct TileProxyResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // When set, the body is this file's content (and `body` is ignored).
    QString filePath;
    // The file at `filePath` already open (from the cache lookup), sent when the answer can go
    // out at once; an answer that has to wait lets it go and opens `filePath` again when its
    // turn comes, so waiting answers hold no open files.
    std::shared_ptr<const OpenFile> file;

    QByteArray header(const QByteArray& name) const;

    // Plain UTF-8 text without a cross-origin header ("text" in the protocol tables).
    static TileProxyResponse text(int status, const QString& body);
    // A pass-through tile: content type by extension, open to every origin, and a page cache
    // time of 1 s for a stale copy (so the page asks again once it is refreshed), else 60 s.
    static TileProxyResponse tileFile(const QString& filePath, const QString& ext, bool stale,
                                      std::shared_ptr<const OpenFile> file = nullptr);
    // The same answer with the tile's bytes at hand (a tile the cache keeps in memory).
    static TileProxyResponse tileBytes(const QByteArray& bytes, const QString& ext, bool stale);
    // A converted tile (decoded, recoloured, elevation, productivity): PNG, cached 300 s.
    static TileProxyResponse pngBytes(const QByteArray& png);
    static TileProxyResponse pngFile(const QString& filePath);
    // 204 without body or headers: an empty vector tile.
    static TileProxyResponse noContent();
    // 503 "Service Unavailable: upstream tile fetch failed" with "Retry-After" = "5".
    static TileProxyResponse upstreamUnavailable();
    static TileProxyResponse routeNotFound();
    static TileProxyResponse internalError();
    // 403 "Forbidden: upstream not allowed": the upstream URL's origin is not configured.
    static TileProxyResponse upstreamNotAllowed();

    // "pbf"/"mvt" → protobuf, "png", "jpg"/"jpeg", else octet-stream (any letter case).
    static QByteArray contentTypeFor(const QString& ext);
};
