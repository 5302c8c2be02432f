#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>

class TileProxyConnection;
class TileProxyRouter;

// The proxy's HTTP server on Qt HTTP Server's low-level API. Each request is read into a
// TileProxyRequest and handed to the router with a TileProxyResponder; answers are written
// by our own code to the socket while it is still connected (Qt 6.4's QHttpServerResponder
// and QFuture routes crash when a client that has gone is answered late, which the map does
// whenever it cancels a tile).
//
// A request whose Host header is not exactly "127.0.0.1:<bound port>" is refused with 403
// before routing, so a web page cannot reach the proxy through a name that resolves to the
// loopback address (DNS rebinding).
class TileProxyServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    explicit TileProxyServer(TileProxyRouter& router, QObject* parent = nullptr);

    // Listens on 127.0.0.1 with a port the system picks; answers the port, or 0 on failure.
    quint16 listenOnLoopback();
    quint16 port() const { return _port; }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    TileProxyConnection* connectionOf(QTcpSocket* socket);

    TileProxyRouter& _router;
    QHash<QTcpSocket*, TileProxyConnection*> _connections;
    quint16 _port = 0;
    QByteArray _expectedHost;
};
