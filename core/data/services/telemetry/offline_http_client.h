#pragma once

#include "core/data/net/http_client.h"
#include "core/data/net/http_response.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <memory>

#include <qcoro/qcorotask.h>

class PreferenceStore;
class TimerSource;

// One POST as the trace exporter makes it.
struct OutgoingRequest {
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers; // in the order they are sent
    QByteArray body;
};

struct OfflineHttpClientOptions {
    // A request (sent or re-sent) gives up after this long.
    std::chrono::milliseconds requestTimeout{15'000};
    // The buffer is flushed every interval from the client's making, and once this long after it.
    std::chrono::milliseconds flushInterval{30'000};
    std::chrono::milliseconds firstFlushDelay{5'000};
    // The buffer keeps at most this many requests and this many bytes of stored text; the oldest
    // requests go first. The preference file is rewritten whole on every change, which costs
    // about 35 ms per MiB on the GUI thread, hence 1 MiB (a few hundred typical exports).
    int maxBufferedRequests = 500;
    qint64 maxBufferedBytes = 1024 * 1024;
};

// The HTTP client of the trace exporter. A request that gets no answer (the network is down, the
// collector is unreachable, or it does not answer within the time-out) is stored in the
// preference store and answered as if it had gone through, so the exporter does not retry it;
// a timer re-sends the stored requests later, also after a restart of the application.
//
// Stored, under "offline_telemetry_payloads", is a list of JSON texts, oldest first, each
// {"uri": the URL, "headers": {name: value} without "Authorization", "body": Base64}. The
// credentials are added again when a stored request is re-sent, and only to the collector this
// client was made for.
//
// Lives on the GUI thread; sending and flushing run on its event loop.
class OfflineHttpClient : public QObject {
    Q_OBJECT
public:
    static const QString kPreferenceKey;
    // The collector answers an export with a short status; a longer body is refused unread.
    static constexpr qint64 kMaxAnswerBytes = 64LL * 1024;

    // `collectorEndpoint` is where the exporter sends and the only origin stored requests are
    // re-sent to with `credentials` (the Base64 user:token of HTTP Basic; empty sends none).
    // `store` and `timers` must outlive the client. Starts the flush timer.
    OfflineHttpClient(PreferenceStore& store, TimerSource& timers, QUrl collectorEndpoint, QString credentials,
                      OfflineHttpClientOptions options = {}, QObject* parent = nullptr);
    ~OfflineHttpClient() override;

    // Sends `request`. Any HTTP answer comes back as it is (a status other than 200 is logged
    // with its body and not stored: the collector has answered). No answer stores the request
    // and comes back as an empty 200.
    QCoro::Task<HttpResponse> send(OutgoingRequest request);

    // Re-sends the stored requests in order. A request leaves the store when the collector
    // accepts it (2xx) or refuses it for good (a 4xx other than 408 and 429); it stays on any
    // other answer and when it cannot be read. The flush stops at the first request that gets no
    // answer (the collector is still out of reach) and keeps the rest. A flush that starts while
    // one runs returns at once; requests stored while a flush runs are kept.
    QCoro::Task<> flushBuffer();
    bool isFlushing() const { return _flushing; }

    // Stores `request` now (used by send(), and at shut-down for spans not yet sent); answers
    // whether it was kept.
    bool bufferRequest(const OutgoingRequest& request);
    // The stored request texts, oldest first.
    QStringList bufferedRequests() const;

    // Stops the flush timer and ends the requests still running: an export in flight is kept
    // for a later run, a flush in flight keeps what it has not sent. Nothing is sent after this.
    void close();

private:
    void scheduleFlush();
    // Drops the oldest texts until the bounds hold.
    QStringList bounded(QStringList texts) const;
    bool isCollectorUrl(const QUrl& url) const;

    PreferenceStore& _store;
    TimerSource& _timers;
    HttpClient _http;
    QUrl _endpoint;
    QString _credentials;
    OfflineHttpClientOptions _options;
    bool _flushing = false;
    bool _closed = false;
    quint64 _firstFlushTimer = 0;
    quint64 _flushTimer = 0;
    // Texts stored while a flush runs, kept when the flush writes back what it kept.
    QStringList _storedDuringFlush;
    // The owner of the requests in flight: deleting it ends them all (see close()).
    std::unique_ptr<QObject> _requests;
};
