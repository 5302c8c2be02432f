/*
 * Answers a habitat tile request in a fixed order: check the address and species, look for a
 * stored file, join a rendering under way or start one, then reply from its result. serve() runs
 * per request and render() per rendering; they meet only in a PendingRender, so a rendering does
 * not depend on the request that began it. The in-flight map has no lock: it relies on use from
 * one thread, with no suspension between lookup and insertion. The handler may be gone after an
 * await, so a QPointer is checked before members are used again.
 */
#include "core/data/services/tiles/productivity/productivity_route_handler.h"

#include "core/data/content/fish_table.h"
#include "core/data/services/tiles/proxy/http/tile_proxy_request.h"
#include "core/data/services/tiles/proxy/http/tile_proxy_responder.h"
#include "core/data/services/tiles/proxy/http/tile_proxy_response.h"
#include "core/data/services/tiles/proxy/tile_proxy_context.h"
#include "core/utils/async/await_started.h"
#include "core/utils/async/detach.h"
#include "core/utils/log_categories.h"

#include <QPointer>

// The service takes a raw pointer to the lane, so `_pixelLane` must stay declared before
// `_service`: it is then built first and destroyed last.
ProductivityRouteHandler::ProductivityRouteHandler(TileProxyContext& context, Options options)
    : _context(context)
    , _options(options)
    , _pixelLane(options.pixelThreads > 0 ? std::make_unique<PixelJobLane>(context.pixelPool(), options.pixelThreads)
                                          : nullptr)
    , _service(_pixelLane.get())
{
}

// Pixel jobs hold only copies; the worker waits for its pool before its handlers go.
ProductivityRouteHandler::~ProductivityRouteHandler() = default;

TileRoute ProductivityRouteHandler::route() const
{
    TileRoute route;
    route.name = QStringLiteral("productivity");
    route.maxZoom = ProductivityTileService::kMaxZoom;
    // Only absence counts as missing here; an empty template is present.
    route.requiredKeys = {QStringLiteral("sst"), QStringLiteral("chl"), QStringLiteral("agg"), QStringLiteral("fish")};
    route.missingKeysAnswer = QStringLiteral("Bad Request: missing source parameters");
    // `dem` may be absent yet is still a URL when given; `fish` is required but is an identifier,
    // so it is not listed here.
    route.optionalUpstreamUrlKeys = {QStringLiteral("sst"), QStringLiteral("chl"), QStringLiteral("agg"),
                                     QStringLiteral("dem")};
    return route;
}

TileRouteHandlerFactory ProductivityRouteHandler::factory(Options options)
{
    // The options are captured by value, so the factory can be called long after the caller's copy
    // is gone.
    return [options](TileProxyContext& context) -> std::unique_ptr<TileRouteHandler> {
        return std::make_unique<ProductivityRouteHandler>(context, options);
    };
}

std::optional<ProductivitySources> ProductivityRouteHandler::sourcesFrom(const TileProxyRequest& request)
{
    const QString fish = request.value(QStringLiteral("fish"));
    const FishBaseData* row = fishBaseDataById(fish);
    if (!row)
        return std::nullopt;
    ProductivitySources sources;
    sources.sst = request.value(QStringLiteral("sst"));
    sources.chl = request.value(QStringLiteral("chl"));
    sources.agg = request.value(QStringLiteral("agg"));
    // Absent and empty must stay apart: the signature has "none" for an absent `dem` and "0", the
    // hash of an empty text, for an empty one.
    if (request.has(QStringLiteral("dem")))
        sources.dem = request.value(QStringLiteral("dem"));
    sources.envelope = HabitatEnvelope::fromQuery(request.query(), HabitatEnvelope::fromFish(*row));
    sources.fish = fish;
    return sources;
}

QString ProductivityRouteHandler::cacheKey(const QString& mode, int z, int x, int y, const ProductivitySources& sources)
{
    return QStringLiteral("productivity://v3/%1/%2/%3/%4?").arg(mode).arg(z).arg(x).arg(y) + sources.cacheSignature();
}

bool ProductivityRouteHandler::handle(const TileProxyRequest& request, const TileProxyResponder& responder)
{
    // Bad requests are taken on as well; serve() sends their 400 answers itself.
    detach(serve(request, responder), QStringLiteral("productivity tile request"));
    return true;
}

// Takes both arguments by value because the coroutine can outlive the references that handle() was
// given.
QCoro::Task<> ProductivityRouteHandler::serve(TileProxyRequest request, TileProxyResponder responder)
{
    const auto z = TileProxyRequest::wholeNumber(request.z());
    const auto x = TileProxyRequest::wholeNumber(request.x());
    const auto y = TileProxyRequest::wholeNumber(request.y());
    // Whole numbers are not enough: the tile arithmetic shifts by the zoom, so the address must
    // be a real tile.
    if (!z || !x || !y || !ProductivityTileService::isValidTileAddress(*z, *x, *y)) {
        responder.send(TileProxyResponse::text(400, QStringLiteral("Bad Request: invalid tile coords")));
        co_return;
    }
    // The default goes into the key like a given value, so a request without `mode` shares its
    // tile with one that says "visual".
    const QString mode = request.has(QStringLiteral("mode")) ? request.value(QStringLiteral("mode"))
                                                             : QStringLiteral("visual");
    const auto sources = sourcesFrom(request);
    if (!sources) {
        responder.send(TileProxyResponse::text(400, QStringLiteral("Bad Request: unknown fish id")));
        co_return;
    }
    const QString key = cacheKey(mode, *z, *x, *y, *sources);

    if (const std::optional<QString> stored = _context.storedTileFile(key)) {
        responder.send(TileProxyResponse::pngFile(*stored));
        co_return;
    }

    const QString flightKey = QStringLiteral("productivity:") + key;
    std::shared_ptr<PendingRender> pending = _inFlightProductivity.value(flightKey);
    if (!pending) {
        pending = std::make_shared<PendingRender>();
        // Inserted before render() starts: a rendering that ended without suspending would
        // otherwise look for its entry too early, and the finished entry would then stay in the
        // map.
        _inFlightProductivity.insert(flightKey, pending);
        detach(render(flightKey, mode, *sources, *x, *y, *z, pending), QStringLiteral("productivity tile rendering"));
    }
    QPointer<ProductivityRouteHandler> self(this);
    auto waiting = PendingRender::wait(pending);
    const std::optional<Rendered> rendered = co_await Async::awaitStarted(waiting);
    if (!self)
        co_return; // the worker went away; the responder answers 500 if the client is still there
    // A wait that ends without a result is answered like a failed rendering.
    if (!rendered || rendered->failed) {
        responder.send(TileProxyResponse::internalError());
        co_return;
    }
    // Nothing to draw is not an error, but it is not stored either, so a request after this
    // rendering has ended renders again.
    if (!rendered->png) {
        responder.send(TileProxyResponse::text(404, QStringLiteral("No productivity data available")));
        co_return;
    }
    responder.send(TileProxyResponse::pngBytes(*rendered->png));
}

// Every path after the rendering, exceptions included, runs on to finish() at the end; an early
// return added before it would leave the waiting requests without their result.
QCoro::Task<> ProductivityRouteHandler::render(QString flightKey, QString mode, ProductivitySources sources, int x,
                                               int y, int z, std::shared_ptr<PendingRender> pending)
{
    QPointer<ProductivityRouteHandler> self(this);
    // Cuts only the 13 characters of the flight prefix; the cache key itself also begins with
    // "productivity:" and keeps it.
    const QString key = flightKey.mid(int(qstrlen("productivity:")));
    Rendered rendered;
    try {
        if (_options.renderStarted)
            _options.renderStarted(key);
        // The lambda is no coroutine, it only forwards to fetchSourceTile(), and it stays in this
        // frame until the await below is over.
        auto fetch = [this](ProductivitySourceRequest request) { return fetchSourceTile(std::move(request)); };
        auto rendering = _service.renderTile(fetch, mode, std::move(sources), x, y, z);
        rendered.png = co_await Async::awaitStarted(rendering);
    } catch (const std::exception& error) {
        rendered.failed = true;
        qCWarning(lcTilesProductivity).noquote() << "❌ Productivity tile rendering failed:" << key << error.what();
    } catch (...) {
        rendered.failed = true;
        qCWarning(lcTilesProductivity).noquote() << "❌ Productivity tile rendering failed:" << key;
    }
    // Without the handler, neither the map nor the context may be reached through it, but the
    // waiters are still answered below.
    if (self) {
        // Only this rendering's own entry leaves the map.
        if (_inFlightProductivity.value(flightKey) == pending)
            _inFlightProductivity.remove(flightKey);
        if (rendered.png) {
            // Stored before the waiters are answered. A failed store is only logged, and they
            // still get the bytes.
            if (const Outcome<> stored = _context.storeTile(key, *rendered.png, kRenderedValidity); !stored)
                qCDebug(lcTilesProductivity).noquote() << "❌ Productivity tile not stored:" << stored.error();
        }
    }
    pending->finish(std::move(rendered));
}

QCoro::Task<std::optional<QByteArray>> ProductivityRouteHandler::fetchSourceTile(ProductivitySourceRequest request)
{
    QString url = request.urlTemplate;
    url.replace(QLatin1String("__Z__"), QString::number(request.z))
        .replace(QLatin1String("__X__"), QString::number(request.x))
        .replace(QLatin1String("__Y__"), QString::number(request.y));
    // Tiles of zoom 0 are fetched uncounted; among them are the 0/0/0 requests with which
    // ProductivityTemplateResolver probes for a day that has data.
    const bool counted = request.z != 0;

    // The wait may end before the download: this waiter then just stops waiting. The download
    // keeps its single-flight entry until it ends, and only it removes that entry, so a later
    // request joins it instead of starting a second one, and the loading count stays true.
    auto fetching = _context.sourceTileBytes(url, counted, _options.sourceWaitLimit);
    std::optional<QByteArray> bytes = co_await Async::awaitStarted(fetching);
    co_return bytes;
}
