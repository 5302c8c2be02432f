#include "core/data/services/tiles/upstream/tile_fetcher.h"

#include "core/data/services/tiles/upstream/tile_cache.h"
#include "core/utils/async/guarded.h"
#include "core/utils/clock.h"
#include "core/utils/log_categories.h"
#include "core/utils/one_event.h"

#include <QFile>

#include <utility>

namespace {

constexpr qint64 kDefaultValidityMs = 7LL * 24 * 3600 * 1000;

std::optional<QByteArray> readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace

TileFetcher::TileFetcher(TileCache& cache, TileDownloader& downloader, const Clock& clock, TimerSource& timers,
                         std::function<void(int)> loadingCountChanged, QObject* parent)
    : QObject(parent)
    , _cache(cache)
    , _downloader(downloader)
    , _clock(clock)
    , _timers(timers)
    , _loadingCountChanged(std::move(loadingCountChanged))
{
}

TileFetcher::~TileFetcher() = default;

qint64 TileFetcher::validUntil(const UpstreamAnswer& answer, qint64 nowMs)
{
    if (!answer.hasCacheControl)
        return nowMs + kDefaultValidityMs;
    qint64 validity = kDefaultValidityMs;
    for (const QByteArray& part : answer.cacheControl.split(',')) {
        const QByteArray directive = part.trimmed().toLower();
        if (directive == "no-cache" || directive == "no-store")
            return nowMs;
        if (directive.startsWith("max-age=")) {
            bool ok = false;
            const qint64 seconds = directive.mid(8).trimmed().toLongLong(&ok);
            if (ok && seconds > 0)
                validity = seconds * 1000;
            else if (ok)
                return nowMs; // max-age=0: current only at this moment
        }
    }
    return nowMs + validity;
}

void TileFetcher::fetch(const QString& url, bool counted, QObject* context, Done done,
                        std::chrono::milliseconds waitLimit)
{
    std::shared_ptr<Flight> flight = _inFlight.value(url);
    if (!flight)
        flight = startFlight(url, counted, false);

    struct Waiter {
        bool answered = false;
        TimerSource::TimerId limit = 0;
    };
    auto waiter = std::make_shared<Waiter>();
    const bool guarded = context != nullptr;
    auto once = [this, waiter, guarded, context = QPointer<QObject>(context),
                 done = std::move(done)](const TileFetchResult& r) {
        if (waiter->answered || (guarded && !context))
            return;
        waiter->answered = true;
        if (waiter->limit != 0)
            _timers.cancel(std::exchange(waiter->limit, 0));
        done(r);
    };
    flight->waiters.push_back(once);

    if (waitLimit > std::chrono::milliseconds::zero()) {
        // The waiter just stops waiting. Removing the entry here would let a second download
        // of the URL start while this one runs, and the loading count would no longer match.
        waiter->limit = _timers.start(waitLimit, this, [url, waiter, once] {
            waiter->limit = 0;
            if (waiter->answered)
                return;
            once(UpstreamError{.kind = UpstreamResult::TimedOut, .text = QStringLiteral("waited too long for ") + url});
        });
    }
}

std::shared_ptr<TileFetcher::Flight> TileFetcher::startFlight(const QString& url, bool counted, bool revalidate)
{
    auto flight = std::make_shared<Flight>();
    flight->id = _nextFlightId++;
    flight->counted = counted;
    _inFlight.insert(url, flight);

    const std::optional<TileCacheEntry> entry = _cache.peek(url);
    if (!revalidate && entry && entry->validUntilMs >= _clock.nowMillis()) {
        // Download if needed: a copy that is still valid needs no request.
        if (const auto hit = _cache.lookup(url)) {
            const TileFetchResult cached(hit->filePath);
            QMetaObject::invokeMethod(
                this, [this, url, flight, cached] { finishFlight(url, flight, cached); }, Qt::QueuedConnection);
            report(counted);
            return flight;
        }
    }
    // Validators only when the stored file is still there to be kept on a 304.
    QByteArray etag, lastModified;
    if (entry && QFile::exists(_cache.filePathFor(url))) {
        etag = entry->etag;
        lastModified = entry->lastModified;
    }
    _downloader.get(url, etag, lastModified,
                    Async::guarded(this, [this, url, flight](const UpstreamResponse& response) {
                        finishFlight(url, flight, store(url, response));
                    }));
    report(counted);
    return flight;
}

TileFetchResult TileFetcher::store(const QString& url, const UpstreamResponse& response)
{
    if (!response)
        return *response.typedError();
    const UpstreamAnswer& answer = response.value();
    const qint64 validUntilMs = validUntil(answer, _clock.nowMillis());
    if (answer.notModified) {
        if (!_cache.renew(url, validUntilMs, answer.etag, answer.lastModified))
            return Failure{QStringLiteral("upstream answered 304 but the stored tile is gone")};
    } else if (const Outcome<> stored = _cache.put(url, answer.body, validUntilMs, answer.etag, answer.lastModified);
               !stored) {
        return Failure{QStringLiteral("cannot store the tile: ") + stored.error()};
    }
    return _cache.filePathFor(url);
}

void TileFetcher::finishFlight(const QString& url, const std::shared_ptr<Flight>& flight, TileFetchResult result)
{
    removeFlight(url, flight->id, flight->counted);
    if (!result.ok() && flight->waiters.empty())
        qCDebug(lcTilesUpstream).noquote() << "❌ Background tile refresh failed:" << url << result.error();
    std::vector<Done> waiters = std::move(flight->waiters);
    flight->waiters.clear();
    for (const Done& waiter : waiters)
        waiter(result);
}

void TileFetcher::removeFlight(const QString& url, quint64 id, bool counted)
{
    const auto it = _inFlight.find(url);
    if (it == _inFlight.end() || (*it)->id != id)
        return;
    _inFlight.erase(it);
    report(counted);
}

void TileFetcher::report(bool counted)
{
    const int count = inFlightCount();
    if (!counted && count >= _lastReported)
        return;
    _lastReported = count;
    if (_loadingCountChanged)
        _loadingCountChanged(count);
}

void TileFetcher::refreshInBackground(const QString& url, bool counted)
{
    if (_inFlight.contains(url))
        return;
    startFlight(url, counted, true);
}

void TileFetcher::sourceTileBytes(const QString& url, bool counted, QObject* context, BytesDone done,
                                  std::chrono::milliseconds waitLimit)
{
    const bool guarded = context != nullptr;
    const QPointer<QObject> guard(context);
    if (const auto hit = _cache.lookup(url)) {
        if (auto bytes = readFile(hit->filePath)) {
            if (hit->isStale(_clock.nowMillis()))
                refreshInBackground(url, counted);
            QMetaObject::invokeMethod(
                this,
                [guarded, guard, done = std::move(done), bytes = std::move(*bytes)] {
                    if (!guarded || guard)
                        done(bytes);
                },
                Qt::QueuedConnection);
            return;
        }
    }
    fetch(
        url, counted, context,
        [done = std::move(done)](const TileFetchResult& result) {
            done(result.ok() ? readFile(result.value()) : std::nullopt);
        },
        waitLimit);
}

QCoro::Task<std::optional<QByteArray>> TileFetcher::sourceTileBytes(QString url, bool counted,
                                                                    std::chrono::milliseconds waitLimit)
{
    // The callback's context lives as long as this coroutine: when the task is dropped, the
    // callback is too and touches nothing of it.
    QObject receiver;
    OneEvent delivered;
    std::optional<QByteArray> bytes;
    sourceTileBytes(
        url, counted, &receiver,
        [&delivered, &bytes](std::optional<QByteArray> result) {
            bytes = std::move(result);
            delivered.fire();
        },
        waitLimit);
    co_await delivered.wait();
    co_return std::move(bytes);
}
