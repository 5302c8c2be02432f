#include "core/data/services/tiles/proxy/converted_tile_flow.h"

#include "core/data/services/tiles/upstream/tile_cache.h"
#include "core/data/services/tiles/upstream/tile_fetcher.h"
#include "core/data/services/tiles/proxy/tile_proxy_context.h"

#include <QDebug>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <exception>

ConvertedTileFlow::ConvertedTileFlow(TileProxyContext& context, int maxThreads, QObject* parent)
    : QObject(parent), _context(context)
{
    _pool.setMaxThreadCount(std::max(1, maxThreads));
}

ConvertedTileFlow::~ConvertedTileFlow()
{
    _pool.clear();
    _pool.waitForDone();
}

int ConvertedTileFlow::defaultMaxThreads()
{
    return std::max(2, QThread::idealThreadCount());
}

void ConvertedTileFlow::serve(const QString& key, const QString& url, bool counted, Convert convert,
                              const Answers& answers, const TileProxyResponder& responder)
{
    if (const std::optional<TileCacheHit> hit = _context.cache().lookup(key)) {
        responder.send(TileProxyResponse::pngFile(hit->filePath));
        return;
    }
    auto found = _inFlight.find(key);
    if (found != _inFlight.end()) {
        found->waiters.push_back(responder);
        return;
    }
    _inFlight.insert(key, Pending{answers, {responder}});
    _context.fetcher().sourceTileBytes(
        url, counted, this, [this, key, convert = std::move(convert)](std::optional<QByteArray> source) mutable {
            if (!source)
                finish(key, Outcome::Nothing, std::nullopt);
            else
                convertOnPool(key, std::move(*source), std::move(convert));
        });
}

void ConvertedTileFlow::convertOnPool(const QString& key, QByteArray source, Convert convert)
{
    // The task holds copies only: the link, the bytes, the converter and the key. It comes back
    // through the link, and finds this flow through a guarded pointer on the worker's thread.
    const TileWorkerLink link = _context.link();
    QPointer<ConvertedTileFlow> self(this);
    _pool.start([link, self, key, source = std::move(source), convert = std::move(convert)] {
        if (link.stopping())
            return;
        Outcome outcome = Outcome::Nothing;
        std::optional<QByteArray> png;
        try {
            png = convert(source);
            outcome = png ? Outcome::Converted : Outcome::Nothing;
        } catch (const std::exception& error) {
            qWarning().noquote() << "❌ Tile conversion failed:" << key << error.what();
            outcome = Outcome::Failed;
        } catch (...) {
            qWarning().noquote() << "❌ Tile conversion failed:" << key;
            outcome = Outcome::Failed;
        }
        link.post([self, key, outcome, png = std::move(png)] {
            if (self)
                self->finish(key, outcome, png);
        });
    });
}

void ConvertedTileFlow::finish(const QString& key, Outcome outcome, const std::optional<QByteArray>& png)
{
    const auto found = _inFlight.find(key);
    if (found == _inFlight.end())
        return;
    const Pending pending = std::move(*found);
    _inFlight.erase(found);

    TileProxyResponse response;
    switch (outcome) {
    case Outcome::Failed:
        response = pending.answers.failureIsInternalError ? TileProxyResponse::internalError()
                                                          : TileProxyResponse::upstreamUnavailable();
        break;
    case Outcome::Nothing:
        response = TileProxyResponse::text(404, pending.answers.notFoundText);
        break;
    case Outcome::Converted:
        // A tile that cannot be stored is still a good tile: answer it, and convert it again
        // next time rather than answering failures while the disk is full.
        if (const auto stored = _context.cache().putFor(key, *png, kValidity); !stored)
            qWarning().noquote() << "⚠️ Converted tile not stored:" << key << stored.error();
        response = TileProxyResponse::pngBytes(*png);
        break;
    }
    for (const TileProxyResponder& waiter : pending.waiters)
        waiter.send(response);
}
