#pragma once

#include "core/data/services/tiles/proxy/http/tile_proxy_connection_host.h"
#include "core/data/services/tiles/proxy/http/tile_proxy_http_limits.h"
#include "core/data/services/tiles/proxy/http/tile_proxy_request.h"
#include "core/data/services/tiles/proxy/http/tile_proxy_responder.h"
#include "core/utils/timer_source.h"

#include <QByteArray>
#include <QObject>

#include <functional>
#include <list>
#include <vector>

class Clock;
class QSocketNotifier;
class TileProxyConnection;

// The tile proxy's HTTP/1.1 server on the proxy worker's event loop: a listening socket on
// 127.0.0.1 and its client connections, all watched through one epoll set that the event loop
// sees as a single socket notifier. Each request read is handed to the request handler with a
// responder for its answer (see TileProxyConnection for the protocol rules).
//
// Open files are never exhausted by clients: connections are capped (TileProxyHttpLimits);
// when accepting fails because the process has no file left, the server takes the
// connection with a spare descriptor kept for this and closes it, or stops accepting for a
// moment, and accepts again as files come free. A timer sweeps the connections once a second
// for their time limits while any are open.
//
// Linux only (epoll, accept4, sendfile). Build, use and destroy it on one thread; it blocks
// SIGPIPE on that thread, so that writing to a client that has gone is an error, not a signal.
class TileProxyHttpServer : public QObject, private TileProxyConnectionHost {
    Q_OBJECT
public:
    using RequestHandler = std::function<void(const TileProxyRequest& request, const QByteArray& host,
                                              const TileProxyResponder& responder)>;

    // `timers` runs the sweep on this object's thread; `clock` measures the time limits.
    TileProxyHttpServer(TileProxyHttpLimits limits, const Clock& clock, TimerSource& timers, RequestHandler handler,
                        QObject* parent = nullptr);
    ~TileProxyHttpServer() override;

    // Listens on 127.0.0.1 with a port the system picks; answers the port, or 0 on failure.
    quint16 listenOnLoopback();
    quint16 port() const { return _port; }

    int connectionCount() const { return int(_connections.size()); }
    int connectionCap() const { return _cap; }
    const TileProxyHttpLimits& limits() const override { return _limits; }

private:
    void onEvents();
    void acceptAll();
    void admit(int fd);
    // Closes the connection that has waited longest with nothing under way; false when every
    // connection has work under way.
    bool evictIdle();
    // Out of files: accepts the next waiting connection on the spare descriptor and closes it.
    void shedWithSpare();
    void pauseAccepting();
    void resumeAccepting();
    void sweep();
    void armSweep();

    // TileProxyConnectionHost
    qint64 nowMs() const override;
    void requestRead(TileProxyConnection& connection, quint64 slot, const TileProxyRequest& request,
                     const QByteArray& host) override;
    void setInterest(TileProxyConnection& connection, quint32 events) override;
    void touch(TileProxyConnection& connection) override;
    void forget(TileProxyConnection& connection) override;

    TileProxyHttpLimits _limits;
    const Clock& _clock;
    TimerSource& _timers;
    RequestHandler _handler;
    int _cap;
    int _listenFd = -1;
    int _epollFd = -1;
    int _spareFd = -1;
    quint16 _port = 0;
    bool _acceptPaused = false;
    bool _warnedOutOfFiles = false;
    QSocketNotifier* _notifier = nullptr;
    TimerSource::TimerId _sweepTimer = 0;
    // The time of the turn of events being handled, -1 outside one.
    qint64 _turnNowMs = -1;
    // Least recently active first.
    std::list<TileProxyConnection*> _connections;
    // Where requests are read into: one buffer for every connection, used within one call.
    std::vector<char> _readBuffer;
};
