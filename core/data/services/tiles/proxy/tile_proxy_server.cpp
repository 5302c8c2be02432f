#include "core/data/services/tiles/proxy/tile_proxy_server.h"

#include "core/data/services/tiles/proxy/http/tile_proxy_http_server.h"
#include "core/data/services/tiles/proxy/http/tile_proxy_request.h"
#include "core/data/services/tiles/proxy/http/tile_proxy_responder.h"
#include "core/data/services/tiles/proxy/tile_proxy_router.h"

TileProxyServer::TileProxyServer(TileProxyRouter& router, TileProxyHttpLimits limits, const Clock& clock,
                                 TimerSource& timers)
    : _router(router)
    , _http(std::make_unique<TileProxyHttpServer>(limits, clock, timers,
                                                  [this](const TileProxyRequest& request, const QByteArray& host,
                                                         const TileProxyResponder& responder) {
                                                      handle(request, host, responder);
                                                  }))
{
}

TileProxyServer::~TileProxyServer() = default;

quint16 TileProxyServer::listenOnLoopback()
{
    _port = _http->listenOnLoopback();
    _expectedHost = "127.0.0.1:" + QByteArray::number(_port);
    return _port;
}

void TileProxyServer::handle(const TileProxyRequest& request, const QByteArray& host,
                             const TileProxyResponder& responder)
{
    if (host != _expectedHost) {
        responder.send(TileProxyResponse::text(403, QStringLiteral("Forbidden: host not allowed")));
        return;
    }
    _router.route(request, responder);
}
