/*
 * Assembles the proxy in run(), lowest part first, because later parts hold references to earlier
 * ones: the cache and downloader feed the fetcher, these and the pixel pool go into the context,
 * handlers are made from the context, and the server takes requests for the router. The result of
 * set-up leaves as a signal stamped with the worker's generation. The destructor cuts the link to
 * other threads, then takes the parts down in the opposite order.
 */
#include "core/data/services/tiles/proxy/tile_proxy_worker.h"

#include "core/data/services/tiles/proxy/tile_proxy_context.h"
#include "core/data/services/tiles/proxy/tile_proxy_router.h"
#include "core/data/services/tiles/proxy/tile_proxy_server.h"
#include "core/data/services/tiles/upstream/tile_cache.h"
#include "core/data/services/tiles/upstream/tile_downloader.h"
#include "core/data/services/tiles/upstream/tile_fetcher.h"

#include <QThreadPool>

#include <algorithm>
#include <exception>

// Only stores its arguments; the costly work waits for run(). The allowlist reads _options, not
// `options`, which has been moved from by then, so _options must stay declared before _allowlist.
TileProxyWorker::TileProxyWorker(TileProxyOptions options, const Clock& clock, TimerSource& timers, quint64 generation)
    : _options(std::move(options))
    , _clock(clock)
    , _timers(timers)
    , _generation(generation)
    , _link(this)
    , _allowlist(_options.upstreamBaseUrls)
{
}

TileProxyWorker::~TileProxyWorker()
{
    // Clears the link's target under its mutex before the wait below, so a conversion that ends
    // during that wait finds no worker to post to.
    _link.detach();
    // Handlers may hold responders and fetch callbacks: they go before what they use.
    _server.reset();
    // Pixel work still running ends before the handlers go (queued conversions see the stop
    // flag and end at once).
    if (_pixelPool)
        _pixelPool->waitForDone();
    // The router owns the handlers, and these were made with the context, so it goes first. The
    // context refers to the pool, fetcher and cache, and the fetcher to the downloader and cache.
    // After a failed set-up some of these pointers are null, which reset() accepts.
    _router.reset();
    _context.reset();
    _pixelPool.reset();
    _fetcher.reset();
    _downloader.reset();
    _cache.reset();
}

void TileProxyWorker::run()
{
    Outcome<> setUpDone;
    // An exception must not leave a slot called from the event loop, so it becomes a Failure and
    // takes the same path as an ordinary error.
    try {
        setUpDone = setUp();
    } catch (const std::exception& error) {
        setUpDone = Failure{QString::fromUtf8(error.what())};
    } catch (...) {
        setUpDone = Failure{QStringLiteral("unknown error")};
    }
    if (!setUpDone) {
        emit setupFailed(_generation,
                         QStringLiteral("error: ") + setUpDone.error() + QStringLiteral("\nduring tile proxy set-up"));
        return;
    }
    emit portBound(_generation, _server->port());
    // A new worker has nothing in flight; say so, so that a count left over from the worker
    // before a restart does not keep the map's loading bar on.
    emit loadingCountChanged(_generation, _fetcher->inFlightCount());
}

// Stops at the first failure. Parts already made stay in their members until the destructor
// releases them.
Outcome<> TileProxyWorker::setUp()
{
    TileCacheSettings cacheSettings;
    cacheSettings.directory = _options.cacheDirectory;
    cacheSettings.indexPath = _options.indexPath;
    cacheSettings.maxAge = _options.cacheMaxAge;
    cacheSettings.maxEntries = _options.cacheMaxEntries;
    cacheSettings.hotBytes = _options.cacheHotBytes;
    cacheSettings.cleanupInterval = _options.cleanupInterval;
    cacheSettings.indexSaveDelay = _options.indexSaveDelay;
    _cache = std::make_unique<TileCache>(cacheSettings, _clock, _timers);
    // The cache is opened before any network part exists, so an unusable directory ends set-up
    // early.
    if (Outcome<> opened = _cache->open(); !opened)
        return opened;

    TileDownloaderSettings downloadSettings;
    downloadSettings.maxConcurrent = _options.maxConcurrentDownloads;
    downloadSettings.maxPerOrigin = _options.maxDownloadsPerOrigin;
    downloadSettings.timeout = _options.downloadTimeout;
    downloadSettings.maxBodyBytes = _options.maxBodyBytes;
    _downloader = std::make_unique<TileDownloader>(_allowlist, downloadSettings, _timers);
    _fetcher = std::make_unique<TileFetcher>(*_cache, *_downloader, _clock, _timers,
                                             [this](int count) { emit loadingCountChanged(_generation, count); });
    _pixelPool = std::make_unique<QThreadPool>();
    // A setting of 0 or less still gives one thread.
    _pixelPool->setMaxThreadCount(std::max(1, _options.pixelThreads));
    _context = std::make_unique<TileProxyContext>(*_cache, *_fetcher, _clock, _timers, _allowlist, *_pixelPool, this,
                                                  _link);

    // Handlers keep the order of their factories, which decides who is offered a request first. An
    // empty factory, or one that returns null, is skipped.
    std::vector<std::unique_ptr<TileRouteHandler>> handlers;
    for (const TileRouteHandlerFactory& factory : _options.routeHandlers) {
        if (!factory)
            continue;
        if (auto handler = factory(*_context))
            handlers.push_back(std::move(handler));
    }
    _router = std::make_unique<TileProxyRouter>(*_context, std::move(handlers));
    _server = std::make_unique<TileProxyServer>(*_router, _options.httpLimits, _clock, _timers);
    // Listening comes last, so a request can arrive only when the router and all it uses are
    // ready. Port 0 means that binding failed.
    if (_server->listenOnLoopback() == 0)
        return Failure{QStringLiteral("cannot listen on 127.0.0.1")};
    return Outcome<>::success();
}
