#include "core/data/services/tiles/proxy/http/tile_proxy_http_server.h"

#include "core/data/services/tiles/proxy/http/tile_proxy_connection.h"
#include "core/data/services/tiles/proxy/http/tile_proxy_responder.h"
#include "core/data/services/tiles/proxy/http/tile_proxy_response.h"
#include "core/utils/clock.h"
#include "core/utils/log_categories.h"

#include <QScopeGuard>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::chrono::milliseconds kSweepInterval{1'000};
constexpr int kEventsPerTurn = 64;
constexpr int kAcceptsPerTurn = 64;
constexpr qsizetype kReadBytes = 16 * 1024;

int openSpare()
{
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

} // namespace

TileProxyHttpServer::TileProxyHttpServer(TileProxyHttpLimits limits, const Clock& clock, TimerSource& timers,
                                         RequestHandler handler, QObject* parent)
    : QObject(parent)
    , _limits(limits)
    , _clock(clock)
    , _timers(timers)
    , _handler(std::move(handler))
    , _cap(limits.connectionCap())
    , _readBuffer(size_t(kReadBytes))
{
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

TileProxyHttpServer::~TileProxyHttpServer()
{
    _timers.cancel(_sweepTimer);
    const std::list<TileProxyConnection*> connections = std::move(_connections);
    _connections.clear();
    for (TileProxyConnection* connection : connections) {
        connection->_phase = TileProxyConnection::Phase::Closed;
        delete connection; // closes its socket
    }
    delete _notifier;
    for (int fd : {_listenFd, _epollFd, _spareFd}) {
        if (fd >= 0)
            ::close(fd);
    }
}

quint16 TileProxyHttpServer::listenOnLoopback()
{
    _listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (_listenFd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (::bind(_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
        || ::listen(_listenFd, SOMAXCONN) != 0
        || ::getsockname(_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    _epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    if (_epollFd < 0)
        return 0;
    epoll_event listening{};
    listening.events = EPOLLIN;
    listening.data.ptr = nullptr; // the listener; connections carry their own pointer
    if (::epoll_ctl(_epollFd, EPOLL_CTL_ADD, _listenFd, &listening) != 0)
        return 0;
    _spareFd = openSpare();
    _notifier = new QSocketNotifier(_epollFd, QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, &TileProxyHttpServer::onEvents);
    _port = ntohs(address.sin_port);
    return _port;
}

qint64 TileProxyHttpServer::nowMs() const
{
    // One reading of the clock serves a whole turn of events; the limits are whole seconds.
    return _turnNowMs >= 0 ? _turnNowMs : _clock.nowMillis();
}

void TileProxyHttpServer::onEvents()
{
    epoll_event events[kEventsPerTurn];
    const int count = ::epoll_wait(_epollFd, events, kEventsPerTurn, 0);
    _turnNowMs = _clock.nowMillis();
    const auto endTurn = qScopeGuard([this] { _turnNowMs = -1; });
    for (int i = 0; i < count; ++i) {
        if (!events[i].data.ptr) {
            acceptAll();
            continue;
        }
        // A connection closed earlier in this turn is still in memory (it goes on a later
        // turn of the event loop) and says so.
        auto* connection = static_cast<TileProxyConnection*>(events[i].data.ptr);
        const quint32 ready = events[i].events;
        if (connection->_phase == TileProxyConnection::Phase::Closed)
            continue;
        if (ready & EPOLLOUT)
            connection->onWritable();
        if (connection->_phase == TileProxyConnection::Phase::Closed)
            continue;
        if (ready & EPOLLIN)
            connection->onReadable(_readBuffer.data(), qsizetype(_readBuffer.size()));
        else if (ready & (EPOLLHUP | EPOLLERR))
            connection->onHangUp();
    }
}

void TileProxyHttpServer::acceptAll()
{
    for (int i = 0; i < kAcceptsPerTurn; ++i) {
        const int fd = ::accept4(_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            _warnedOutOfFiles = false;
            admit(fd);
            continue;
        }
        switch (errno) {
        case EAGAIN:
#if EAGAIN != EWOULDBLOCK
        case EWOULDBLOCK:
#endif
            return;
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
        case EPERM:
            continue;
        case EMFILE:
        case ENFILE:
            if (!_warnedOutOfFiles) {
                _warnedOutOfFiles = true;
                qCWarning(lcTilesProxy).noquote() << "❌ Tile proxy is out of open files; refusing connections";
            }
            shedWithSpare();
            if (_spareFd < 0) {
                pauseAccepting();
                return;
            }
            continue;
        default:
            // Out of memory or buffers: try again on the next sweep.
            pauseAccepting();
            return;
        }
    }
}

void TileProxyHttpServer::shedWithSpare()
{
    if (_spareFd < 0)
        return;
    ::close(_spareFd);
    const int fd = ::accept4(_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
    _spareFd = openSpare();
}

void TileProxyHttpServer::pauseAccepting()
{
    if (_acceptPaused)
        return;
    _acceptPaused = true;
    epoll_event none{};
    none.data.ptr = nullptr;
    ::epoll_ctl(_epollFd, EPOLL_CTL_MOD, _listenFd, &none);
    armSweep();
}

void TileProxyHttpServer::resumeAccepting()
{
    if (!_acceptPaused)
        return;
    if (_spareFd < 0)
        _spareFd = openSpare();
    if (_spareFd < 0)
        return; // still out of files
    _acceptPaused = false;
    epoll_event listening{};
    listening.events = EPOLLIN;
    listening.data.ptr = nullptr;
    ::epoll_ctl(_epollFd, EPOLL_CTL_MOD, _listenFd, &listening);
}

void TileProxyHttpServer::admit(int fd)
{
    if (int(_connections.size()) >= _cap && !evictIdle()) {
        // Every connection has work under way: this one is told to come back later.
        static const QByteArray busy = [] {
            TileProxyResponse answer = TileProxyResponse::text(503, QStringLiteral(
                                                                        "Service Unavailable: too many connections"));
            answer.headers.append({QByteArrayLiteral("Retry-After"), QByteArrayLiteral("1")});
            return TileProxyConnection::head(answer, answer.body.size(), true) + answer.body;
        }();
        ::send(fd, busy.constData(), size_t(busy.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        // Closing with unread bytes would reset the connection, and the client might lose the
        // answer: drop what already came first.
        ::shutdown(fd, SHUT_WR);
        ::recv(fd, _readBuffer.data(), _readBuffer.size(), MSG_DONTWAIT);
        ::close(fd);
        return;
    }
    // Answers go out whole as soon as they are written, as nginx does on kept-alive connections.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    auto* connection = new TileProxyConnection(*this, fd, nowMs(), this);
    epoll_event watch{};
    watch.events = EPOLLIN;
    watch.data.ptr = connection;
    if (::epoll_ctl(_epollFd, EPOLL_CTL_ADD, fd, &watch) != 0) {
        connection->_phase = TileProxyConnection::Phase::Closed;
        delete connection;
        return;
    }
    connection->_interest = EPOLLIN;
    connection->_order = _connections.insert(_connections.end(), connection);
    armSweep();
}

bool TileProxyHttpServer::evictIdle()
{
    for (TileProxyConnection* connection : _connections) {
        if (connection->isIdle()) {
            connection->closeNow();
            return true;
        }
    }
    return false;
}

void TileProxyHttpServer::requestRead(TileProxyConnection& connection, quint64 slot, const TileProxyRequest& request,
                                      const QByteArray& host)
{
    _handler(request, host, TileProxyResponder(&connection, slot));
}

void TileProxyHttpServer::setInterest(TileProxyConnection& connection, quint32 events)
{
    epoll_event watch{};
    watch.events = events;
    watch.data.ptr = &connection;
    ::epoll_ctl(_epollFd, EPOLL_CTL_MOD, connection._fd, &watch);
}

void TileProxyHttpServer::touch(TileProxyConnection& connection)
{
    _connections.splice(_connections.end(), _connections, connection._order);
}

void TileProxyHttpServer::forget(TileProxyConnection& connection)
{
    ::epoll_ctl(_epollFd, EPOLL_CTL_DEL, connection._fd, nullptr);
    _connections.erase(connection._order);
    connection._order = {};
    // A file came free.
    if (_acceptPaused)
        resumeAccepting();
}

void TileProxyHttpServer::armSweep()
{
    if (_sweepTimer != 0)
        return;
    _sweepTimer = _timers.start(kSweepInterval, this, [this] {
        _sweepTimer = 0;
        sweep();
    });
}

void TileProxyHttpServer::sweep()
{
    const qint64 now = nowMs();
    // Closing removes a connection from the list: walk a copy.
    const std::vector<TileProxyConnection*> connections(_connections.begin(), _connections.end());
    for (TileProxyConnection* connection : connections)
        connection->checkTimeouts(now);
    if (_acceptPaused)
        resumeAccepting();
    if (!_connections.empty() || _acceptPaused)
        armSweep();
}
