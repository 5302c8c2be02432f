#include "tests/support/loopback_http_server.h"

#include "tests/support/test_support.h"

#include <QHostAddress>
#include <QPointer>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

QByteArray RecordedRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

class LoopbackHttpServerWorker : public QObject {
public:
    explicit LoopbackHttpServerWorker(LoopbackHttpServer* owner) : _owner(owner) {}

    quint16 listen()
    {
        _server = new QTcpServer(this);
        _server->listen(QHostAddress::LocalHost, 0);
        connect(_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = _server->nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        return _server->serverPort();
    }

    void answer(const QPointer<QTcpSocket>& socket, const RecordedRequest& request, const HttpRoute& route)
    {
        if (route.hang)
            return;
        auto send = [guard = socket, route, head = request.method == "HEAD"] {
            if (!guard || guard->state() != QAbstractSocket::ConnectedState)
                return;
            if (route.closeNoAnswer) {
                guard->disconnectFromHost();
                return;
            }
            QByteArray out = "HTTP/1.1 " + QByteArray::number(route.status) + " Status\r\n";
            bool hasLength = false;
            for (const auto& [key, value] : route.headers) {
                out += key + ": " + value + "\r\n";
                // A body framed by chunks is sent as given, framing included.
                if (key.compare("content-length", Qt::CaseInsensitive) == 0
                    || key.compare("transfer-encoding", Qt::CaseInsensitive) == 0)
                    hasLength = true;
            }
            if (!hasLength)
                out += "Content-Length: " + QByteArray::number(route.body.size()) + "\r\n";
            out += "\r\n";
            if (!head) {
                if (route.truncateBodyAt >= 0)
                    out += route.body.left(route.truncateBodyAt);
                else
                    out += route.body;
            }
            guard->write(out);
            if (route.truncateBodyAt >= 0) {
                guard->flush();
                guard->disconnectFromHost();
            }
        };
        if (route.delayMs > 0)
            QTimer::singleShot(route.delayMs, this, send);
        else
            send();
    }

private:
    void onReadyRead(QTcpSocket* socket)
    {
        QByteArray& buffer = _buffers[socket];
        buffer.append(socket->readAll());
        for (;;) {
            const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            RecordedRequest request;
            const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.target = first.value(1);
            const qsizetype q = request.target.indexOf('?');
            request.path = q < 0 ? request.target : request.target.left(q);
            qsizetype contentLength = 0;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon <= 0)
                    continue;
                const QByteArray key = line.left(colon).trimmed();
                const QByteArray value = line.mid(colon + 1).trimmed();
                request.headers.append({key, value});
                if (key.compare("content-length", Qt::CaseInsensitive) == 0)
                    contentLength = value.toLongLong();
            }
            if (buffer.size() < headEnd + 4 + contentLength)
                return;
            request.body = buffer.mid(headEnd + 4, contentLength);
            buffer.remove(0, headEnd + 4 + contentLength);
            const HttpRoute route = _owner->routeFor(request);
            if (!_owner->holdIfGated(socket, request, route))
                answer(socket, request, route);
        }
    }

    LoopbackHttpServer* _owner;
    QTcpServer* _server = nullptr;
    QHash<QTcpSocket*, QByteArray> _buffers;
};

LoopbackHttpServer::LoopbackHttpServer() : _thread(std::make_unique<QThread>())
{
    _worker = new LoopbackHttpServerWorker(this);
    _worker->moveToThread(_thread.get());
    QObject::connect(_thread.get(), &QThread::finished, _worker, &QObject::deleteLater);
    _thread->start();
    QSemaphore ready;
    QMetaObject::invokeMethod(
        _worker,
        [this, &ready] {
            _port = _worker->listen();
            ready.release();
        },
        Qt::QueuedConnection);
    ready.acquire();
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    _thread->quit();
    _thread->wait();
}

QString LoopbackHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(_port);
}

void LoopbackHttpServer::setRoute(const QByteArray& path, HttpRoute route)
{
    QMutexLocker lock(&_mutex);
    _routes.insert(path, std::move(route));
}

void LoopbackHttpServer::setHandler(Handler handler)
{
    QMutexLocker lock(&_mutex);
    _handler = std::move(handler);
}

LoopbackRouteGate LoopbackHttpServer::gate(const QByteArray& path)
{
    QMutexLocker lock(&_mutex);
    if (!_gates.contains(path))
        _gates.insert(path, {});
    return LoopbackRouteGate(*this, path);
}

void LoopbackHttpServer::release(const QByteArray& path)
{
    QList<HeldAnswer> held;
    {
        QMutexLocker lock(&_mutex);
        held = _gates.take(path);
    }
    if (held.isEmpty())
        return;
    QMetaObject::invokeMethod(
        _worker,
        [worker = _worker, held] {
            for (const HeldAnswer& answer : held)
                worker->answer(answer.socket, answer.request, answer.route);
        },
        Qt::QueuedConnection);
}

int LoopbackHttpServer::heldCount(const QByteArray& path) const
{
    QMutexLocker lock(&_mutex);
    return static_cast<int>(_gates.value(path).size());
}

bool LoopbackHttpServer::holdIfGated(QTcpSocket* socket, const RecordedRequest& request, const HttpRoute& route)
{
    QMutexLocker lock(&_mutex);
    const auto it = _gates.find(request.path);
    if (it == _gates.end())
        return false;
    it->append(HeldAnswer{socket, request, route});
    return true;
}

QList<RecordedRequest> LoopbackHttpServer::requests() const
{
    QMutexLocker lock(&_mutex);
    return _log;
}

int LoopbackHttpServer::requestCount(const QByteArray& path) const
{
    QMutexLocker lock(&_mutex);
    if (path.isEmpty())
        return static_cast<int>(_log.size());
    int n = 0;
    for (const auto& r : _log) {
        if (r.path == path)
            ++n;
    }
    return n;
}

void LoopbackHttpServer::clearRequests()
{
    QMutexLocker lock(&_mutex);
    _log.clear();
}

HttpRoute LoopbackHttpServer::routeFor(const RecordedRequest& request)
{
    Handler handler;
    {
        QMutexLocker lock(&_mutex);
        _log.append(request);
        const auto it = _routes.constFind(request.path);
        if (it != _routes.constEnd())
            return *it;
        handler = _handler;
    }
    if (handler)
        return handler(request);
    HttpRoute notFound;
    notFound.status = 404;
    notFound.body = "not found";
    return notFound;
}

int LoopbackRouteGate::held() const
{
    return _server->heldCount(_path);
}

bool LoopbackRouteGate::waitForHeld(int count, std::chrono::milliseconds timeout) const
{
    return waitUntil([this, count] { return held() >= count; }, timeout);
}

void LoopbackRouteGate::release()
{
    _server->release(_path);
}
