#pragma once

#include "core/data/services/tiles/proxy/tile_worker_link.h"

#include <QObject>

#include <functional>

class Clock;
class TileCache;
class TileFetcher;
class TimerSource;
class UpstreamAllowlist;

// What a route handler gets from the proxy worker it runs in: the tile cache, the
// single-flight upstream fetcher, the clock, the timer source, the allow-list, and a link back
// to the worker's thread. Owned by the worker; outlives every handler of that worker.
//
// Thread rules: cache(), fetcher() and worker() are for the worker's thread; timers() takes
// worker() (or another object of that thread) as the context of its timers. Work handed to
// a thread pool takes a copy of link() (never this context) and comes back with
// link().post(...), where it may use the context and answer its responder.
class TileProxyContext {
public:
    TileProxyContext(TileCache& cache, TileFetcher& fetcher, const Clock& clock, TimerSource& timers,
                     const UpstreamAllowlist& allowlist, QObject* worker, TileWorkerLink link)
        : _cache(cache), _fetcher(fetcher), _clock(clock), _timers(timers), _allowlist(allowlist), _worker(worker),
          _link(std::move(link))
    {
    }

    TileCache& cache() const { return _cache; }
    TileFetcher& fetcher() const { return _fetcher; }
    const Clock& clock() const { return _clock; }
    TimerSource& timers() const { return _timers; }
    const UpstreamAllowlist& allowlist() const { return _allowlist; }
    // Lives on the worker's thread: a context object for connections and timers there.
    QObject* worker() const { return _worker; }
    const TileWorkerLink& link() const { return _link; }

    void post(std::function<void()> task) const { _link.post(std::move(task)); }
    bool stopping() const { return _link.stopping(); }

private:
    TileCache& _cache;
    TileFetcher& _fetcher;
    const Clock& _clock;
    TimerSource& _timers;
    const UpstreamAllowlist& _allowlist;
    QObject* _worker;
    TileWorkerLink _link;
};
