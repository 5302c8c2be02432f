#include "core/data/services/tiles/proxy/tile_proxy_server.h"

#include "core/data/services/tiles/proxy/http/tile_proxy_connection.h"
#include "core/data/services/tiles/proxy/http/tile_proxy_request.h"
#include "core/data/services/tiles/proxy/http/tile_proxy_responder.h"
#include "core/data/services/tiles/proxy/tile_proxy_router.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QMetaEnum>
#include <QTcpSocket>
#include <QUrl>

namespace {

QByteArray headerValue(const QHttpServerRequest& request, const QByteArray& name)
{
    for (const auto& [key, value] : request.headers()) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value.trimmed();
    }
    return {};
}

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get: return QByteArrayLiteral("GET");
    case QHttpServerRequest::Method::Head: return QByteArrayLiteral("HEAD");
    case QHttpServerRequest::Method::Post: return QByteArrayLiteral("POST");
    case QHttpServerRequest::Method::Put: return QByteArrayLiteral("PUT");
    case QHttpServerRequest::Method::Delete: return QByteArrayLiteral("DELETE");
    case QHttpServerRequest::Method::Options: return QByteArrayLiteral("OPTIONS");
    default: return QByteArrayLiteral("OTHER");
    }
}

} // namespace

TileProxyServer::TileProxyServer(TileProxyRouter& router, QObject* parent)
    : QAbstractHttpServer(parent), _router(router)
{
}

quint16 TileProxyServer::listenOnLoopback()
{
    _port = listen(QHostAddress(QHostAddress::LocalHost), 0);
    _expectedHost = "127.0.0.1:" + QByteArray::number(_port);
    return _port;
}

TileProxyConnection* TileProxyServer::connectionOf(QTcpSocket* socket)
{
    if (TileProxyConnection* known = _connections.value(socket))
        return known;
    auto* connection = new TileProxyConnection(socket);
    _connections.insert(socket, connection);
    // The connection is a child of its socket: it goes (and leaves this map) before the
    // socket's memory can be reused for another one.
    connect(connection, &QObject::destroyed, this, [this, socket] { _connections.remove(socket); });
    return connection;
}

bool TileProxyServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    TileProxyConnection* connection = connectionOf(socket);
    const bool closeAfter = headerValue(request, "connection").compare("close", Qt::CaseInsensitive) == 0;
    const TileProxyResponder responder(connection, connection->reserve(closeAfter));

    if (headerValue(request, "host") != _expectedHost) {
        responder.send(TileProxyResponse::text(403, QStringLiteral("Forbidden: host not allowed")));
        return true;
    }
    const QUrl url = request.url();
    const TileProxyRequest parsed = TileProxyRequest::parse(
        methodName(request.method()), url.path(QUrl::FullyDecoded), url.query(QUrl::FullyEncoded).toUtf8());
    _router.route(parsed, responder);
    return true;
}

void TileProxyServer::missingHandler(const QHttpServerRequest&, QTcpSocket* socket)
{
    TileProxyConnection* connection = connectionOf(socket);
    TileProxyResponder(connection, connection->reserve(false)).send(TileProxyResponse::routeNotFound());
}
