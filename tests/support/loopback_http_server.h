#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QTcpSocket;
class QThread;
class LoopbackHttpServer;
class LoopbackHttpServerWorker;

// What the server answers on one path. A "Content-Length" is added unless the headers give
// one or a "Transfer-Encoding" (the body then carries its own framing).
struct HttpRoute {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delayMs = 0;            // answer after this long
    bool hang = false;          // never answer; keep the connection open
    bool closeNoAnswer = false; // close the connection without answering
    // Send the head and this many body bytes, then close (a truncated body).
    qsizetype truncateBodyAt = -1;
};

struct RecordedRequest {
    QByteArray method;
    QByteArray target; // path with query, as sent
    QByteArray path;   // path without query
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const;
};

// A closed gate on one path of a LoopbackHttpServer (see LoopbackHttpServer::gate). A handle
// only: it names the server and the path and must not outlive the server.
class LoopbackRouteGate {
public:
    LoopbackRouteGate(LoopbackHttpServer& server, QByteArray path) : _server(&server), _path(std::move(path)) {}

    const QByteArray& path() const { return _path; }
    // Answers held at the gate now.
    int held() const;
    // Runs the test thread's event loop until at least `count` answers are held at the gate or
    // `timeout` passes; answers whether they are.
    bool waitForHeld(int count = 1, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Sends the held answers in the order their requests arrived and opens the gate.
    void release();

private:
    LoopbackHttpServer* _server;
    QByteArray _path;
};

// A scriptable HTTP/1.1 server on 127.0.0.1 with a port the system picks, running on a
// thread of its own so that it answers while the test's thread is busy. Routes match the
// path without its query; an unknown path answers 404. Every request is logged.
//
// A gate orders a test's events without waiting for time to pass: while a path is gated, its
// requests are read and logged as usual, but their answers (from a route, the handler or the
// 404) wait until the test releases the gate. A held answer still applies its route's delay,
// hang and close settings once released. Only the gated path waits: a later request on the
// same connection to another path is answered at once.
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

    // Closes a gate on `path` (without query) and answers its handle; closing a closed gate
    // changes nothing. Requests already answered are not affected.
    LoopbackRouteGate gate(const QByteArray& path);
    // Sends every answer held on `path`, in arrival order, and opens its gate.
    void release(const QByteArray& path);
    // Answers held on `path` now.
    int heldCount(const QByteArray& path) const;

    QList<RecordedRequest> requests() const;
    int requestCount(const QByteArray& path = {}) const;
    void clearRequests();

private:
    friend class LoopbackHttpServerWorker;
    HttpRoute routeFor(const RecordedRequest& request);
    // Keeps the answer for later when the request's path is gated; answers whether it did.
    bool holdIfGated(QTcpSocket* socket, const RecordedRequest& request, const HttpRoute& route);

    struct HeldAnswer {
        QPointer<QTcpSocket> socket;
        RecordedRequest request;
        HttpRoute route;
    };

    mutable QMutex _mutex;
    QHash<QByteArray, HttpRoute> _routes;
    // Closed gates by path, each with the answers it holds.
    QHash<QByteArray, QList<HeldAnswer>> _gates;
    Handler _handler;
    QList<RecordedRequest> _log;
    quint16 _port = 0;
    std::unique_ptr<QThread> _thread;
    LoopbackHttpServerWorker* _worker = nullptr;
};
