#pragma once

#include "core/data/services/tiles/productivity/pixel_job_lane.h"
#include "core/data/services/tiles/productivity/productivity_tile_service.h"
#include "core/data/services/tiles/proxy/tile_route_handler.h"
#include "core/utils/async/shared_pending.h"

#include <QHash>
#include <QObject>

#include <chrono>
#include <memory>

class TileProxyContext;
class TileProxyRequest;
class TileProxyResponder;

// The "/productivity" route: per-species habitat tiles. Asks of a request (before it sees it):
// <z>, <x>, <y> naming a real tile (else 400 "Bad Request: invalid tile coords"), `sst`, `chl`,
// `agg` and `fish` present (else 400 "Bad Request: missing source parameters"), and every
// non-empty source template (`sst`, `chl`, `agg`, `dem`) on an allowed upstream (else 403).
// Reads the request, builds the species' envelope (the preset overlaid with the request's
// envelope keys) and the sources, answers a cached tile at once, and otherwise renders it once
// however many requests ask for the same key, then stores it for 6 hours.
//
// One handler per proxy worker, made and used on the worker's thread. Source tiles come from
// the worker's single-flight fetcher; the pixel work runs on the worker's pixel pool, at most
// `pixelThreads` tiles at once, so that the worker keeps answering cache hits while tiles are
// drawn.
class ProductivityRouteHandler : public QObject, public TileRouteHandler {
    Q_OBJECT
public:
    struct Options {
        // How long a render waits for one source tile that is being downloaded; the waiter
        // then gives up with nothing while the download goes on and still fills the cache.
        std::chrono::milliseconds sourceWaitLimit{12'000};
        // How many tiles may be decoded, scored and encoded at once on the worker's pixel pool;
        // 0 draws on the worker's own thread (it then answers nothing else while a tile is drawn).
        int pixelThreads = 2;
        // Diagnostics: told the cache key of every rendering that starts, as it starts (on the
        // worker's thread). Must be safe to call from there; what it throws fails that rendering.
        std::function<void(const QString& key)> renderStarted;
    };

    static constexpr std::chrono::seconds kRenderedValidity{21'600};

    ProductivityRouteHandler(TileProxyContext& context, Options options);
    ~ProductivityRouteHandler() override;

    TileRoute route() const override;
    bool handle(const TileProxyRequest& request, const TileProxyResponder& responder) override;

    // A factory for TileProxyOptions::routeHandlers.
    static TileRouteHandlerFactory factory(Options options);

    // The request's sources: its templates ("dem" only when the key is there, even empty), the
    // species and its preset overlaid with every readable envelope key of the query; nothing
    // when `fish` names no species.
    static std::optional<ProductivitySources> sourcesFrom(const TileProxyRequest& request);

    // "productivity://v3/<mode>/<z>/<x>/<y>?<sources' cache signature>"
    static QString cacheKey(const QString& mode, int z, int x, int y, const ProductivitySources& sources);

private:
    // How one rendering ended: a tile, nothing to draw (404), or an error (500).
    struct Rendered {
        std::optional<QByteArray> png;
        bool failed = false;
    };
    using PendingRender = SharedPending<Rendered>;

    QCoro::Task<> serve(TileProxyRequest request, TileProxyResponder responder);
    // Renders and stores the tile, then answers every waiter, also when the rendering throws:
    // its entry leaves the single-flight map in every case.
    QCoro::Task<> render(QString flightKey, QString mode, ProductivitySources sources, int x, int y, int z,
                         std::shared_ptr<PendingRender> pending);
    QCoro::Task<std::optional<QByteArray>> fetchSourceTile(ProductivitySourceRequest request);

    TileProxyContext& _context;
    Options _options;
    // None when the tiles are drawn on the worker's own thread.
    std::unique_ptr<PixelJobLane> _pixelLane;
    ProductivityTileService _service;
    // "productivity:" + cache key → the rendering under way.
    QHash<QString, std::shared_ptr<PendingRender>> _inFlightProductivity;
};
