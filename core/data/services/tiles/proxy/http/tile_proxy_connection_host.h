#pragma once

#include "core/data/services/tiles/proxy/http/tile_proxy_http_limits.h"

#include <QByteArray>
#include <QtGlobal>

class TileProxyConnection;
class TileProxyRequest;

// What a client connection needs of the server that owns it (TileProxyHttpServer): the time,
// the limits, the requests it reads handed on, and its place in the server's socket watch and
// connection order.
class TileProxyConnectionHost {
public:
    virtual ~TileProxyConnectionHost() = default;

    virtual qint64 nowMs() const = 0;
    virtual const TileProxyHttpLimits& limits() const = 0;
    // A request was read; its answer goes into `slot` of `connection`.
    virtual void requestRead(TileProxyConnection& connection, quint64 slot, const TileProxyRequest& request,
                             const QByteArray& host) = 0;
    // The socket events the connection waits for now (epoll flags).
    virtual void setInterest(TileProxyConnection& connection, quint32 events) = 0;
    // The connection read something: it is the most recently active now.
    virtual void touch(TileProxyConnection& connection) = 0;
    // The connection is closing: stop watching it and forget it.
    virtual void forget(TileProxyConnection& connection) = 0;
};
