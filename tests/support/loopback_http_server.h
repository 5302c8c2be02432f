#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

class QThread;
class LoopbackHttpServerWorker;

// What the server answers on one path.
struct HttpRoute {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delayMs = 0;          // answer after this long
    bool hang = false;        // never answer; keep the connection open
    bool closeNoAnswer = false; // close the connection without answering
    // Send the head and this many body bytes, then close (a truncated body).
    qsizetype truncateBodyAt = -1;
};

struct RecordedRequest {
    QByteArray method;
    QByteArray target;  // path with query, as sent
    QByteArray path;    // path without query
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const;
};

// A scriptable HTTP/1.1 server on 127.0.0.1 with a port the system picks, running on a
// thread of its own so that it answers while the test's thread is busy. Routes match the
// path without its query; an unknown path answers 404. Every request is logged.
class LoopbackHttpServer {
public:
    using Handler = std::function<HttpRoute(const RecordedRequest&)>;

    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    quint16 port() const { return _port; }
    // "http://127.0.0.1:<port>"
    QString baseUrl() const;

    void setRoute(const QByteArray& path, HttpRoute route);
    // Called on the server's thread for paths without a route (instead of the 404).
    void setHandler(Handler handler);

    QList<RecordedRequest> requests() const;
    int requestCount(const QByteArray& path = {}) const;
    void clearRequests();

private:
    friend class LoopbackHttpServerWorker;
    HttpRoute routeFor(const RecordedRequest& request);

    mutable QMutex _mutex;
    QHash<QByteArray, HttpRoute> _routes;
    Handler _handler;
    QList<RecordedRequest> _log;
    quint16 _port = 0;
    std::unique_ptr<QThread> _thread;
    LoopbackHttpServerWorker* _worker = nullptr;
};
