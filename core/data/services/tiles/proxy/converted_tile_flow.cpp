#include "core/data/services/tiles/proxy/converted_tile_flow.h"

#include "core/data/services/tiles/proxy/tile_proxy_context.h"
#include "core/utils/async/guarded.h"
#include "core/utils/clock.h"

#include <QThreadPool>

#include <exception>

ConvertedTileFlow::ConvertedTileFlow(TileProxyContext& context, LogCategory log, QObject* parent)
    : QObject(parent), _context(context), _log(log)
{
}

ConvertedTileFlow::~ConvertedTileFlow() = default;

void ConvertedTileFlow::serve(const QString& key, const QString& url, bool counted, Convert convert,
                              const Answers& answers, const TileProxyResponder& responder)
{
    if (const std::optional<QString> stored = _context.storedTileFile(key)) {
        responder.send(TileProxyResponse::pngFile(*stored));
        return;
    }
    auto found = _inFlight.find(key);
    if (found != _inFlight.end()) {
        found->waiters.push_back(responder);
        return;
    }
    _inFlight.insert(key, Pending{answers, {responder}});
    _context.sourceTileBytes(url, counted, this,
                             [this, key, convert = std::move(convert)](std::optional<QByteArray> source) mutable {
                                 if (!source) {
                                     finish(key, ConversionResult::Nothing, std::nullopt);
                                     return;
                                 }
                                 if (const auto pending = _inFlight.find(key); pending != _inFlight.end())
                                     pending->sourceAtMicros = _context.clock().nowMicros();
                                 convertOnPool(key, std::move(*source), std::move(convert));
                             });
}

void ConvertedTileFlow::convertOnPool(const QString& key, QByteArray source, Convert convert)
{
    // The task holds copies only: the link, the bytes, the converter, the key and the log
    // category. It comes back through the link and finishes on the worker's thread, where the
    // guard drops it if this flow is gone. Once the worker stops, queued tasks end without
    // converting.
    const TileWorkerLink link = _context.link();
    auto finished = Async::guarded(this, [this, key](ConversionResult result, const std::optional<QByteArray>& png) {
        finish(key, result, png);
    });
    _context.pixelPool().start(
        [link, finished, key, log = _log, source = std::move(source), convert = std::move(convert)] {
            if (link.stopping())
                return;
            ConversionResult outcome = ConversionResult::Nothing;
            std::optional<QByteArray> png;
            try {
                png = convert(source);
                outcome = png ? ConversionResult::Converted : ConversionResult::Nothing;
            } catch (const std::exception& error) {
                qCWarning(log).noquote() << "❌ Tile conversion failed:" << key << error.what();
                outcome = ConversionResult::Failed;
            } catch (...) {
                qCWarning(log).noquote() << "❌ Tile conversion failed:" << key;
                outcome = ConversionResult::Failed;
            }
            link.post([finished, outcome, png = std::move(png)]() mutable { finished(outcome, png); });
        });
}

void ConvertedTileFlow::finish(const QString& key, ConversionResult outcome, const std::optional<QByteArray>& png)
{
    const auto found = _inFlight.find(key);
    if (found == _inFlight.end())
        return;
    const Pending pending = std::move(*found);
    _inFlight.erase(found);

    TileProxyResponse response;
    switch (outcome) {
    case ConversionResult::Failed:
        response = pending.answers.failureIsInternalError ? TileProxyResponse::internalError()
                                                          : TileProxyResponse::upstreamUnavailable();
        break;
    case ConversionResult::Nothing:
        response = TileProxyResponse::text(404, pending.answers.notFoundText);
        break;
    case ConversionResult::Converted:
        // A tile that cannot be stored is still a good tile: answer it, and convert it again
        // next time rather than answering failures while the disk is full.
        if (const Outcome<> stored = _context.storeTile(key, *png, kValidity); !stored)
            qCWarning(_log).noquote() << "⚠️ Converted tile not stored:" << key << stored.error();
        response = TileProxyResponse::pngBytes(*png);
        // The kind only (the key's part before the upstream URL, which may carry a token).
        qCDebug(_log).noquote() << QStringLiteral("Converted tile served: %1, %2 ms from its source")
                                       .arg(key.section(QStringLiteral("::"), 0, 0))
                                       .arg((_context.clock().nowMicros() - pending.sourceAtMicros) / 1000);
        break;
    }
    for (const TileProxyResponder& waiter : pending.waiters)
        waiter.send(response);
}
