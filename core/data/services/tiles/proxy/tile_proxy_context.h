#pragma once

#include "core/data/services/tiles/proxy/tile_worker_link.h"
#include "core/utils/outcome.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class Clock;
class QThreadPool;
class TileCache;
class TileFetcher;
class TimerSource;
class UpstreamAllowlist;

// What a route handler gets from the proxy worker it runs in: the stored tiles, upstream
// tiles through the single-flight fetcher, the clock, the timer source, the worker's one bounded pool for pixel
// work, and a link back to the worker's thread. Owned by the worker; outlives every handler of
// that worker.
//
// Thread rules: the stored tiles, the upstream tiles and worker() are for the worker's thread;
// timers() takes worker() (or another object of that thread) as the context of its timers. Work handed to the pool
// takes a copy of link() (never this context) and comes back with link().post(...), where it may use the context and
// answer its responder.
class TileProxyContext {
public:
    TileProxyContext(TileCache& cache, TileFetcher& fetcher, const Clock& clock, TimerSource& timers,
                     const UpstreamAllowlist& allowlist, QThreadPool& pixelPool, QObject* worker, TileWorkerLink link)
        : _cache(cache)
        , _fetcher(fetcher)
        , _clock(clock)
        , _timers(timers)
        , _allowlist(allowlist)
        , _pixelPool(pixelPool)
        , _worker(worker)
        , _link(std::move(link))
    {
    }

    // The file of the tile stored under `key` (an upstream URL or a converted tile's key),
    // whatever its validity; nothing when none is stored.
    std::optional<QString> storedTileFile(const QString& key) const;
    // Stores `bytes` under `key`, valid for `validity` from now.
    Outcome<> storeTile(const QString& key, const QByteArray& bytes, std::chrono::seconds validity) const;

    // The bytes of an upstream tile: from the cache (refreshed in the background when stale) or
    // downloaded once however many ask; nothing when it cannot be had. `done` runs once, later,
    // on the worker's thread unless `receiver` is gone by then. With `waitLimit` > 0 this waiter
    // gives up after that long while the download goes on and still fills the cache. A request
    // that is `counted` takes part in the map's loading count.
    void sourceTileBytes(const QString& url, bool counted, QObject* receiver,
                         std::function<void(std::optional<QByteArray>)> done,
                         std::chrono::milliseconds waitLimit = std::chrono::milliseconds::zero()) const;
    // The same as an awaitable, for coroutines on the worker's thread.
    QCoro::Task<std::optional<QByteArray>> sourceTileBytes(
        QString url, bool counted, std::chrono::milliseconds waitLimit = std::chrono::milliseconds::zero()) const;

    // The worker's one pool for decoding, converting and encoding tiles (bounded by
    // TileProxyOptions::pixelThreads), shared by every handler. Usable from any thread.
    QThreadPool& pixelPool() const { return _pixelPool; }
    const Clock& clock() const { return _clock; }
    TimerSource& timers() const { return _timers; }
    // Lives on the worker's thread: a context object for connections and timers there.
    QObject* worker() const { return _worker; }
    const TileWorkerLink& link() const { return _link; }

    void post(std::function<void()> task) const { _link.post(std::move(task)); }
    bool stopping() const { return _link.stopping(); }

    // The proxy's own parts, for its own routes.
    TileCache& cache() const { return _cache; }
    TileFetcher& fetcher() const { return _fetcher; }
    const UpstreamAllowlist& allowlist() const { return _allowlist; }

private:
    TileCache& _cache;
    TileFetcher& _fetcher;
    const Clock& _clock;
    TimerSource& _timers;
    const UpstreamAllowlist& _allowlist;
    QThreadPool& _pixelPool;
    QObject* _worker;
    TileWorkerLink _link;
};
