#pragma once

#include "core/data/services/tiles/proxy/tile_proxy_options.h"
#include "core/data/services/tiles/proxy/tile_proxy_service.h"
#include "core/utils/clock.h"
#include "tests/support/fake_timer_source.h"
#include "tests/support/loopback_http_server.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <optional>

// A clock the test moves while the proxy worker reads it from its own thread.
class SharedFakeClock final : public Clock {
public:
    qint64 nowMicros() const override { return _micros.load(); }
    void advanceMillis(qint64 ms) { _micros.fetch_add(ms * 1000); }

private:
    std::atomic<qint64> _micros{1'700'000'000'000'000};
};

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
    SharedFakeClock clock;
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
};
