#pragma once

#include "core/data/services/tiles/upstream/tile_downloader.h"
#include "core/utils/timer_source.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class Clock;
class TileCache;

// The cached file holding the tile; or why there is none: the download's UpstreamError, or a
// Failure when the answer came but could not be kept in the cache.
using TileFetchResult = TypedOutcome<QString, UpstreamError>;

// Upstream tiles through the cache, with one download per URL however many ask for it
// (the single-flight map, "_inFlightRequests"). Pass-through tiles, background refreshes,
// conversion sources and productivity sources all share it, so a tile the page asks for
// directly and a conversion that needs it cause one download.
//
// Loading count: the number of entries of the map. It is reported through the callback
// given to the constructor after every change made for a counted tile (a tile whose zoom is
// not 0), and also when an uncounted download ends while the last reported number still
// included it, so the map's loading bar never stays on with nothing loading.
//
// Worker thread only. A client that goes away does not cancel a download: it completes and
// fills the cache for the next request.
class TileFetcher : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const TileFetchResult&)>;
    using BytesDone = std::function<void(std::optional<QByteArray>)>;

    // `timers` runs the waiters' limits on this thread.
    TileFetcher(TileCache& cache, TileDownloader& downloader, const Clock& clock, TimerSource& timers,
                std::function<void(int)> loadingCountChanged, QObject* parent = nullptr);
    ~TileFetcher() override;

    // Joins the download of `url`, or starts one ("download if needed": a copy whose validity
    // is still ahead is given without a request). `done` runs once on this thread, later,
    // unless `context` is gone by then. With `waitLimit` > 0, this waiter gives up after that
    // long with TimedOut and nothing else changes: the download keeps its entry in the map (and
    // its place in the loading count) until it ends, later requests join it, and only the
    // download itself removes its entry.
    void fetch(const QString& url, bool counted, QObject* context, Done done,
               std::chrono::milliseconds waitLimit = std::chrono::milliseconds::zero());

    // Re-downloads a stale URL in the background (conditional on its validators) unless a
    // download of it runs already. Nobody waits; a failure keeps the stale copy.
    void refreshInBackground(const QString& url, bool counted);

    // The bytes of the upstream tile: from the cache (refreshed in the background when stale)
    // or downloaded once; nothing when it cannot be had. For conversions and productivity.
    void sourceTileBytes(const QString& url, bool counted, QObject* context, BytesDone done,
                         std::chrono::milliseconds waitLimit = std::chrono::milliseconds::zero());
    // The same as an awaitable, for coroutine code on the worker thread.
    QCoro::Task<std::optional<QByteArray>> sourceTileBytes(
        QString url, bool counted, std::chrono::milliseconds waitLimit = std::chrono::milliseconds::zero());

    // Downloads in flight (the loading count's value).
    int inFlightCount() const { return static_cast<int>(_inFlight.size()); }
    bool isInFlight(const QString& url) const { return _inFlight.contains(url); }

    // The valid-until time of an upstream answer received at `nowMs`: now + max-age when the
    // header gives a positive one; now when it says no-cache, no-store or max-age=0; 7 days
    // when the answer has no cache-control header (or one that names no lifetime).
    static qint64 validUntil(const UpstreamAnswer& answer, qint64 nowMs);

private:
    struct Flight {
        quint64 id = 0;
        bool counted = false;
        // Each waiter answers at most once and checks its own context.
        std::vector<Done> waiters;
    };

    std::shared_ptr<Flight> startFlight(const QString& url, bool counted, bool revalidate);
    void finishFlight(const QString& url, const std::shared_ptr<Flight>& flight, TileFetchResult result);
    TileFetchResult store(const QString& url, const UpstreamResponse& response);
    void removeFlight(const QString& url, quint64 id, bool counted);
    void report(bool counted);

    TileCache& _cache;
    TileDownloader& _downloader;
    const Clock& _clock;
    TimerSource& _timers;
    std::function<void(int)> _loadingCountChanged;
    QHash<QString, std::shared_ptr<Flight>> _inFlight;
    quint64 _nextFlightId = 1;
    int _lastReported = 0;
};
