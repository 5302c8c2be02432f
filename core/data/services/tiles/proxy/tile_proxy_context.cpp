#include "core/data/services/tiles/proxy/tile_proxy_context.h"

#include "core/data/services/tiles/upstream/tile_cache.h"
#include "core/data/services/tiles/upstream/tile_fetcher.h"

std::optional<QString> TileProxyContext::storedTileFile(const QString& key) const
{
    if (const std::optional<TileCacheHit> hit = _cache.lookup(key))
        return hit->filePath;
    return std::nullopt;
}

Outcome<> TileProxyContext::storeTile(const QString& key, const QByteArray& bytes, std::chrono::seconds validity) const
{
    return _cache.putFor(key, bytes, validity);
}

void TileProxyContext::sourceTileBytes(const QString& url, bool counted, QObject* receiver,
                                       std::function<void(std::optional<QByteArray>)> done,
                                       std::chrono::milliseconds waitLimit) const
{
    _fetcher.sourceTileBytes(url, counted, receiver, std::move(done), waitLimit);
}

QCoro::Task<std::optional<QByteArray>> TileProxyContext::sourceTileBytes(QString url, bool counted,
                                                                         std::chrono::milliseconds waitLimit) const
{
    return _fetcher.sourceTileBytes(std::move(url), counted, waitLimit);
}
