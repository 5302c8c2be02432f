#pragma once

#include "core/data/services/tiles/proxy/http/tile_proxy_http_limits.h"

#include <QByteArray>

#include <memory>

class Clock;
class TileProxyHttpServer;
class TileProxyRequest;
class TileProxyResponder;
class TileProxyRouter;
class TimerSource;

// The proxy's HTTP server: our own HTTP/1.1 connection layer (TileProxyHttpServer) on the
// worker's event loop, whose requests go to the router.
//
// A request whose Host header is not exactly "127.0.0.1:<bound port>" is refused with 403
// before routing, so a web page cannot reach the proxy through a name that resolves to the
// loopback address (DNS rebinding).
class TileProxyServer {
public:
    TileProxyServer(TileProxyRouter& router, TileProxyHttpLimits limits, const Clock& clock, TimerSource& timers);
    ~TileProxyServer();

    // Listens on 127.0.0.1 with a port the system picks; answers the port, or 0 on failure.
    quint16 listenOnLoopback();
    quint16 port() const { return _port; }

private:
    void handle(const TileProxyRequest& request, const QByteArray& host, const TileProxyResponder& responder);

    TileProxyRouter& _router;
    std::unique_ptr<TileProxyHttpServer> _http;
    quint16 _port = 0;
    QByteArray _expectedHost;
};
