#pragma once

#include "core/data/services/tiles/upstream/upstream_allowlist.h"
#include "core/utils/timer_source.h"
#include "core/utils/typed_outcome.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

// How an upstream download ended. Status codes are turned into these in one place
// (TileDownloader::classifyStatus); nothing else in the proxy reads status codes.
enum class UpstreamResult {
    Ok,          // 200 or 202: a new body
    NotModified, // 304: the stored copy is still current
    Empty,       // 404: no such tile (an empty vector tile for "pbf")
    Forbidden,   // 401, 403
    RateLimited, // 429
    Server,      // 5xx
    OtherStatus, // any other status
    Connection,  // refused, reset, DNS, TLS ...
    TimedOut,    // no complete answer within the download time-out
    TooLarge,    // the body (as sent or decoded) passed the size cap
    Corrupt,     // the body failed its content decoding or its framing
    NotAllowed,  // the URL or a redirect leaves the configured upstream origins
};

// A usable upstream answer: a new body (200 or 202), or the stored copy confirmed (304).
struct UpstreamAnswer {
    bool notModified = false; // 304: `body` is empty, the validators and lifetime still count
    int status = 0;
    QByteArray body;
    QByteArray etag;
    QByteArray lastModified;
    QByteArray cacheControl;
    bool hasCacheControl = false;
};

// Why a download gave no usable answer: its kind (never Ok or NotModified), the status when an
// HTTP answer was read (else 0), and a readable cause for the log.
struct UpstreamError {
    UpstreamResult kind = UpstreamResult::Connection;
    int status = 0;
    QString text;

    QString toString() const { return text; }
};

// Every download ends with an UpstreamError, never a plain Failure: callers branch on its kind.
using UpstreamResponse = TypedOutcome<UpstreamAnswer, UpstreamError>;

struct TileDownloaderSettings {
    int maxConcurrent = 10;
    // Requests to one origin (scheme, host, port) at once, within maxConcurrent.
    int maxPerOrigin = 6;
    std::chrono::milliseconds timeout{30'000};
    qint64 maxBodyBytes = 32LL * 1024 * 1024;
    int maxRedirects = 5;
};

// GETs upstream tiles on the proxy worker's thread with libcurl's multi interface, driven from
// the thread's event loop (socket notifiers and a timer). At most maxConcurrent requests run,
// and at most maxPerOrigin of them to one origin, so a hung upstream holds only its own share;
// further requests wait in the order they were asked for, a request whose origin has no free
// share letting the next one by. Only URLs (and redirect targets) inside the allow-list are
// fetched; redirects are followed here, one allow-list check each. Every request has a time-out
// that runs from the moment it is asked for, waiting included, and a body cap, so a hung or
// endless upstream cannot hold a caller forever; the time-out runs on the TimerSource given to
// the constructor, and a request that times out is dropped with its connection.
//
// A body counts only when it arrived whole: a connection cut, broken framing (a chunk cut
// short or a chunk-size line that is not one: libcurl checks the framing, which Qt's reply
// does not), a content coding that does not decode cleanly (gzip or deflate, decoded here,
// never trusted half-way) or a decoded body past the cap fails the download.
class TileDownloader : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(const UpstreamResponse&)>;

    TileDownloader(UpstreamAllowlist allowlist, TileDownloaderSettings settings, TimerSource& timers,
                   QObject* parent = nullptr);
    ~TileDownloader() override;

    // Starts (or queues) a GET of `url`. `etag` / `lastModified` make it conditional. The
    // callback runs once on this thread, never from inside get().
    void get(const QString& url, const QByteArray& etag, const QByteArray& lastModified, Callback done);

    int runningCount() const { return static_cast<int>(_running.size()); }
    int queuedCount() const { return static_cast<int>(_queue.size()); }
    const UpstreamAllowlist& allowlist() const { return _allowlist; }

    static UpstreamResult classifyStatus(int status);

private:
    struct Job;
    struct Transfer;
    class Multi;

    void startNext();
    void start(quint64 id, Job& job);
    void expire(quint64 id);
    // Takes every transfer libcurl has ended.
    void collectDone();
    void finish(quint64 id, int curlCode);
    void stop(Job& job);
    void complete(Callback done, UpstreamResponse response);
    UpstreamResponse responseOf(const Job& job, int curlCode) const;
    UpstreamResponse bodyOf(const Job& job, UpstreamAnswer answer) const;
    // The allowed target of a redirect answer, an error, or nothing when it is no redirect.
    std::optional<TypedOutcome<QUrl, UpstreamError>> redirectOf(const Job& job) const;

    UpstreamAllowlist _allowlist;
    TileDownloaderSettings _settings;
    TimerSource& _timers;
    std::unique_ptr<Multi> _multi;
    quint64 _nextId = 1;
    std::map<quint64, Job> _jobs;
    // Waiting jobs in the order they were asked for.
    std::deque<quint64> _queue;
    QSet<quint64> _running;
    QHash<QString, int> _runningPerOrigin;
};
