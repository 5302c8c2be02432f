#pragma once

#include "core/data/net/http_request.h"
#include "core/data/net/http_response.h"
#include "core/utils/outcome.h"
#include "core/utils/timer_source.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

// How one request is made.
struct HttpRequestOptions {
    // The whole request must be done within this long, timed by the client's TimerSource;
    // zero waits without limit.
    std::chrono::milliseconds timeout{0};
    // The failure text when the time-out passes; empty gives "no answer within <n> ms".
    QString timeoutText;
    // Opens a connection of its own for this request (through a network manager of its own)
    // and closes it afterwards, so that no kept-alive connection (perhaps to a server that no
    // longer answers) is reused and none is left behind, also when the request times out in a
    // TLS handshake the server never answers (an abort alone leaves that one open).
    bool freshConnection = false;
    // When set, the request is aborted (and fails) as this object is destroyed, so that a
    // request never outlives an owner that holds the client's TimerSource.
    QObject* owner = nullptr;
    // Follows redirects that keep the request as safe as it was (https stays https). A request
    // that carries credentials in its headers turns this off, so they never go to another host.
    bool followRedirects = true;
    // The largest body this request reads into memory. A Content-Length past it, or as many
    // bytes received, aborts the request at once and makes it a Failure ("the answer from <host>
    // is larger than <n>"): nothing of such a body is read. Each kind of answer sets its own
    // (see kMaxBodyBytes for the kinds); the default fits a small JSON document.
    qint64 maxBodyBytes = kDefaultMaxBodyBytes;

    static constexpr qint64 kDefaultMaxBodyBytes = 4LL * 1024 * 1024;
};

// Requests over one QNetworkAccessManager per thread, created on the thread's first request and
// deleted when the thread ends (for the GUI thread: with the application object). Any number
// of clients on a thread share that manager, its connections and its six connections per host.
//
// No HTTP answer at all (refused, reset, host not found, the time-out passed before the
// status line) is a Failure with its text; every status is an answer and comes back in the
// HttpResponse, with `bodyError` set when the body broke off afterwards. The one exception: a
// body larger than the request's maxBodyBytes is never read, and the request is a Failure.
//
//   const Outcome<HttpResponse> answer = co_await HttpClient().get(url, {.timeout = 5s});
//   if (answer && answer->status == 200) ...
//
// A request still running when its thread ends does not complete.
class HttpClient {
public:
    // `timers` times the requests' time-outs and must outlive every request of this client.
    explicit HttpClient(TimerSource& timers = QtTimerSource::instance()) : _timers(&timers) {}

    // The client itself may go away once the call has started.
    QCoro::Task<Outcome<HttpResponse>> get(QUrl url, HttpRequestOptions options = {}) const;
    // Any method, with the request's headers and body (POST, PUT, DELETE ...). Answers and
    // failures as for get().
    //
    //   HttpRequest request{.method = "PUT", .url = url, .body = json};
    //   request.setHeader("Content-Type", "application/json; charset=utf-8");
    //   const Outcome<HttpResponse> answer = co_await client.send(request, {.timeout = 30s});
    QCoro::Task<Outcome<HttpResponse>> send(HttpRequest request, HttpRequestOptions options = {}) const;

    // The calling thread's manager (created here on the first call).
    static QNetworkAccessManager& threadManager();

private:
    static QCoro::Task<Outcome<HttpResponse>> fetch(TimerSource* timers, HttpRequest request,
                                                    HttpRequestOptions options);

    TimerSource* _timers;
};
