#pragma once

#include "core/data/services/tiles/proxy/tile_proxy_options.h"
#include "core/data/services/tiles/proxy/tile_proxy_service.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_timer_source.h"
#include "tests/support/loopback_http_server.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <initializer_list>
#include <memory>
#include <optional>

// One answer as read off the wire by ProxyClient.
struct WireResponse {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    bool complete = false;

    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
};

// A raw HTTP/1.1 client on a socket of its own, so tests control the Host header and can
// walk away before the answer.
class ProxyClient {
public:
    ProxyClient(quint16 port, const QByteArray& target, const QByteArray& host = {}, const QByteArray& method = "GET");
    // Waits (bounded) for the whole answer.
    WireResponse wait(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Closes the connection before reading anything.
    void abandon();
    // Waits (bounded) until the request is on the wire: connected and every byte written.
    bool waitSent(std::chrono::milliseconds timeout = std::chrono::seconds(2));

private:
    std::unique_ptr<QTcpSocket> _socket;
    QByteArray _received;
};

WireResponse proxyGet(quint16 port, const QByteArray& target, const QByteArray& host = {});
// "url=" + the upstream URL percent-encoded as one query component.
QByteArray urlParam(const QString& upstreamUrl);
// A 256 × 256 PNG tile whose every pixel is (r, g, b, a).
QByteArray uniformTilePng(int r, int g, int b, int a);

// A proxy service over a temporary cache and a loopback upstream.
class ProxyHarness {
public:
    explicit ProxyHarness(std::function<void(TileProxyOptions&)> adjust = {});
    ~ProxyHarness();

    TileProxyOptions options;
    QTemporaryDir dir;
    LoopbackHttpServer upstream;
    FakeClock clock; // the worker reads it on its own thread
    // The service's timers and the worker's (index save, clean-up, wait limits, download
    // time-out): none fires until the test advances it.
    FakeTimerSource timers;
    std::unique_ptr<TileProxyService> service;

    // Builds the service (once) and runs start() to its end; answers its result.
    Outcome<> start();
    quint16 port() const { return static_cast<quint16>(service->currentPort().value_or(0)); }
    QString upstreamUrl(const QByteArray& path) const { return upstream.baseUrl() + QString::fromUtf8(path); }
    WireResponse getTile(const QByteArray& proxyPath, const QByteArray& upstreamPath);
    void createService();
    // Waits (bounded) until the worker has read the requests of `clients`, for tests that need
    // a request to have joined work in flight before they let that work end. Each request is
    // put on the wire first; then a "/health" request on a new connection is answered only
    // after the worker read them: it reads every socket that has data before a connection
    // opened later, and it joins a request to work in flight while reading it.
    bool waitForWorkerToRead(std::initializer_list<ProxyClient*> clients);
};
