#pragma once

#include "core/data/services/tiles/proxy/http/tile_proxy_http_limits.h"
#include "core/data/services/tiles/proxy/tile_route_handler.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <vector>

class DeploymentConfig;

// Everything the tile proxy can be told: directories, the allowed upstream bases, every
// interval and limit (tests shrink the intervals to milliseconds), the bound of the worker's
// pixel pool and the route handlers that plug into the router.
struct TileProxyOptions {
    // Tile files: "kv_map_tiles_v2" under the per-user temporary directory by default.
    QString cacheDirectory;
    // The cache index: "kv_map_tiles_v2.json" in the per-user application data folder.
    QString indexPath;
    // Upstream base URLs whose origins the proxy may fetch from.
    QStringList upstreamBaseUrls;

    std::chrono::milliseconds healthInterval{4'000};
    std::chrono::milliseconds healthRequestTimeout{2'000};
    std::chrono::milliseconds startTimeout{2'000};
    // How long a start waits for a stopping worker to finish (and write its cache index)
    // before the new worker opens the cache.
    std::chrono::milliseconds stopGrace{500};
    std::chrono::milliseconds cleanupInterval{10'000};
    std::chrono::milliseconds indexSaveDelay{2'000};
    std::chrono::milliseconds downloadTimeout{30'000};
    std::chrono::milliseconds cacheMaxAge{2'592'000'000LL}; // 30 days
    int cacheMaxEntries = 20'000;
    // Memory for recently served cached tiles, none larger than 256 KiB (TileCacheSettings::hotBytes).
    qint64 cacheHotBytes = 16LL * 1024 * 1024;
    int maxConcurrentDownloads = 10;
    // Downloads from one upstream origin at once, within maxConcurrentDownloads, so that one
    // hung upstream leaves the others their downloads.
    int maxDownloadsPerOrigin = 6;
    qint64 maxBodyBytes = 32LL * 1024 * 1024;
    // The bounds of the client connections.
    TileProxyHttpLimits httpLimits;

    // Threads of each worker's one pool for pixel work (decoding, converting, encoding), which
    // every route handler shares (at least 1).
    int pixelThreads = defaultPixelThreads();
    // Called on each new worker's thread, in this order; see TileRouteHandler.
    std::vector<TileRouteHandlerFactory> routeHandlers;

    // Defaults with the per-user directories and the deployment's upstream bases.
    static TileProxyOptions fromDeployment(const DeploymentConfig& config);
    static QString defaultCacheDirectory();
    static QString defaultIndexPath();
    // The machine's cores, at least 2.
    static int defaultPixelThreads();
};
