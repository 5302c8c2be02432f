#pragma once

#include "core/data/services/tiles/proxy/tile_proxy_options.h"
#include "core/data/services/tiles/proxy/tile_worker_link.h"
#include "core/data/services/tiles/upstream/upstream_allowlist.h"
#include "core/utils/outcome.h"

#include <QObject>
#include <QString>

#include <memory>

class Clock;
class QThreadPool;
class TileCache;
class TileDownloader;
class TileFetcher;
class TileProxyContext;
class TileProxyRouter;
class TileProxyServer;
class TimerSource;

// The proxy's worker: built on the GUI thread, moved to its own QThread, and from run() on
// used only there. It owns the cache, the network access manager, the single-flight
// fetcher, the one pool for pixel work, the router with its handlers and the HTTP server; their
// timers run on the TimerSource it is given, on the worker's thread. It tells the controller three
// things, each with the generation it was started with: its port once bound, a set-up
// failure, and the loading count.
//
// Stopping is cooperative: the controller raises the link's stop flag and ends the thread's
// event loop; the worker is then deleted on its own thread, and messages it sent meanwhile
// carry an old generation and are dropped.
class TileProxyWorker : public QObject {
    Q_OBJECT
public:
    // `clock` and `timers` are used from the worker's thread and must be safe there.
    TileProxyWorker(TileProxyOptions options, const Clock& clock, TimerSource& timers, quint64 generation);
    ~TileProxyWorker() override;

    const TileWorkerLink& link() const { return _link; }

public slots:
    // Sets everything up and binds the server; reports portBound or setupFailed.
    void run();

signals:
    void portBound(quint64 generation, int port);
    // "error: " + the error's text + "\n" + where it happened.
    void setupFailed(quint64 generation, const QString& message);
    void loadingCountChanged(quint64 generation, int count);

private:
    Outcome<> setUp();

    TileProxyOptions _options;
    const Clock& _clock;
    TimerSource& _timers;
    const quint64 _generation;
    TileWorkerLink _link;
    UpstreamAllowlist _allowlist;
    // Destroyed in reverse order: the server first (no new requests), the cache last (its
    // index is written on the way out).
    std::unique_ptr<TileCache> _cache;
    std::unique_ptr<TileDownloader> _downloader;
    std::unique_ptr<TileFetcher> _fetcher;
    std::unique_ptr<QThreadPool> _pixelPool;
    std::unique_ptr<TileProxyContext> _context;
    std::unique_ptr<TileProxyRouter> _router;
    std::unique_ptr<TileProxyServer> _server;
};
