#pragma once

#include "core/data/services/tiles/proxy/http/tile_proxy_responder.h"
#include "core/utils/log_categories.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class TileProxyContext;

// Serves converted tiles (decoded, recoloured, flattened) for one proxy worker:
// 1. a tile stored under its key is answered from the cache, whatever its validity;
// 2. otherwise the first request for a key starts its conversion and later ones join it (the
//    single-flight map): the source bytes come through the shared fetcher, the pixel work runs
//    on the worker's pixel pool with copies of the converter and the bytes, and the result
//    comes back to the worker's thread;
// 3. a result is stored for 30 days and answered to every waiter; nothing answers 404 with
//    the kind's text; a converter that throws answers the kind's failure and frees the key,
//    so the next request tries again.
//
// Lives on the proxy worker's thread and is used only there. The converter runs on the pool
// and must be a pure function of the bytes.
class ConvertedTileFlow : public QObject {
    Q_OBJECT
public:
    using Convert = std::function<std::optional<QByteArray>(const QByteArray& sourcePng)>;

    // What a kind of converted tile answers when there is nothing to show or the converter fails.
    struct Answers {
        QString notFoundText;
        // true: 500 "Internal Server Error"; false: 503 "Service Unavailable: upstream tile fetch failed".
        bool failureIsInternalError = false;
    };

    static constexpr std::chrono::seconds kValidity{2'592'000};

    // Where the flow's warnings go: the category of the handler that uses it.
    using LogCategory = const QLoggingCategory& (*)();

    explicit ConvertedTileFlow(TileProxyContext& context, LogCategory log = lcTilesProxy, QObject* parent = nullptr);
    // Conversions still on the pool end unheard: their results are discarded.
    ~ConvertedTileFlow() override;

    void serve(const QString& key, const QString& url, bool counted, Convert convert, const Answers& answers,
               const TileProxyResponder& responder);

    // Conversions waited for now (keys in the single-flight map).
    int inFlightCount() const { return static_cast<int>(_inFlight.size()); }

private:
    struct Pending {
        Answers answers;
        std::vector<TileProxyResponder> waiters;
        // When the source bytes came (the clock's microseconds), for the debug log's conversion time.
        qint64 sourceAtMicros = 0;
    };
    enum class ConversionResult { Converted, Nothing, Failed };

    void convertOnPool(const QString& key, QByteArray source, Convert convert);
    void finish(const QString& key, ConversionResult result, const std::optional<QByteArray>& png);

    TileProxyContext& _context;
    LogCategory _log;
    QHash<QString, Pending> _inFlight;
};
