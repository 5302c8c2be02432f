#include "core/data/services/tiles/proxy/http/tile_proxy_connection.h"

#ifdef Q_OS_LINUX
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <cerrno>
#endif

namespace {

constexpr qint64 kChunkBytes = 64 * 1024;
// Keep at most this much queued in the socket while streaming a file.
constexpr qint64 kHighWaterBytes = 256 * 1024;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return QByteArrayLiteral("OK");
    case 204: return QByteArrayLiteral("No Content");
    case 304: return QByteArrayLiteral("Not Modified");
    case 400: return QByteArrayLiteral("Bad Request");
    case 403: return QByteArrayLiteral("Forbidden");
    case 404: return QByteArrayLiteral("Not Found");
    case 500: return QByteArrayLiteral("Internal Server Error");
    case 503: return QByteArrayLiteral("Service Unavailable");
    default: return QByteArrayLiteral("Status");
    }
}

} // namespace

TileProxyConnection::TileProxyConnection(QTcpSocket* socket)
    : QObject(socket)
{
    // Answers go out whole as soon as they are written, as nginx does on kept-alive connections.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket, &QTcpSocket::bytesWritten, this, &TileProxyConnection::continueStreaming);
    // Qt HTTP Server deletes a socket whose client left, but only when no request was being
    // handled at that moment; make sure it always goes.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}


QTcpSocket* TileProxyConnection::socket() const
{
    return static_cast<QTcpSocket*>(parent());
}

bool TileProxyConnection::isConnected() const
{
    return !_closed && socket()->state() == QAbstractSocket::ConnectedState;
}

quint64 TileProxyConnection::reserve(bool closeAfter)
{
    const quint64 slot = _nextSlot++;
    _slots[slot].closeAfter = closeAfter;
    return slot;
}

void TileProxyConnection::deliver(quint64 slot, TileProxyResponse response)
{
    const auto it = _slots.find(slot);
    if (it == _slots.end() || it->second.ready)
        return;
    it->second.ready = true;
    it->second.response = std::move(response);
    pump();
}

void TileProxyConnection::pump()
{
    while (!_streaming && !_slots.empty() && _slots.begin()->second.ready) {
        Slot slot = std::move(_slots.begin()->second);
        _slots.erase(_slots.begin());
        if (_closed || !isConnected())
            continue;
        if (write(slot))
            return;
    }
}

bool TileProxyConnection::write(Slot& slot)
{
    QTcpSocket* out = socket();
    TileProxyResponse& response = slot.response;
    if (!response.filePath.isEmpty()) {
        auto file = std::make_unique<QFile>(response.filePath);
        if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            // The file went between the lookup and now (a clean-up ran): the tile is not
            // available rather than empty.
            const TileProxyResponse failure = TileProxyResponse::upstreamUnavailable();
            send(head(failure, failure.body.size(), slot.closeAfter) + failure.body);
            finishAfterWrite(slot.closeAfter);
            return false;
        }
        const qint64 size = file->size();
        if (size <= kInlineFileBytes) {
            send(head(response, size, slot.closeAfter), file.get(), size);
            finishAfterWrite(slot.closeAfter);
            return false;
        }
        out->write(head(response, size, slot.closeAfter));
        _streaming = std::move(file);
        _closeAfterStream = slot.closeAfter;
        continueStreaming();
        return _streaming != nullptr;
    }
    send(head(response, response.body.size(), slot.closeAfter) + response.body);
    finishAfterWrite(slot.closeAfter);
    return false;
}

void TileProxyConnection::send(const QByteArray& data, QFile* file, qint64 fileSize)
{
    QTcpSocket* out = socket();
    qint64 sentData = 0;
    qint64 sentFile = 0;
#ifdef Q_OS_LINUX
    // Cache hits are the hot path: with nothing queued in the socket, hand the head to the
    // kernel and the file with sendfile(), saving the copies and the event-loop turn of
    // Qt's write buffer. Whatever the kernel does not take goes through the buffer below,
    // after which the order on the wire is still head, then file.
    const qintptr fd = out->socketDescriptor();
    if (fd >= 0 && out->bytesToWrite() == 0) {
        const int more = file && fileSize > 0 ? MSG_MORE : 0;
        const ssize_t n = ::send(static_cast<int>(fd), data.constData(), static_cast<size_t>(data.size()),
                                 MSG_NOSIGNAL | MSG_DONTWAIT | more);
        if (n > 0)
            sentData = n;
        if (sentData == data.size() && file && fileSize > 0) {
            off_t offset = 0;
            while (offset < fileSize) {
                const ssize_t s = ::sendfile(static_cast<int>(fd), file->handle(), &offset,
                                             static_cast<size_t>(fileSize - offset));
                if (s <= 0)
                    break;
            }
            sentFile = offset;
        }
    }
#endif
    if (sentData < data.size())
        out->write(data.constData() + sentData, data.size() - sentData);
    if (file && sentFile < fileSize) {
        file->seek(sentFile);
        out->write(file->read(fileSize - sentFile));
    }
}

void TileProxyConnection::continueStreaming()
{
    if (!_streaming)
        return;
    QTcpSocket* out = socket();
    if (!isConnected()) {
        _streaming.reset();
        return;
    }
    while (out->bytesToWrite() < kHighWaterBytes) {
        const QByteArray chunk = _streaming->read(kChunkBytes);
        if (chunk.isEmpty()) {
            _streaming.reset();
            finishAfterWrite(_closeAfterStream);
            pump();
            return;
        }
        out->write(chunk);
    }
}

void TileProxyConnection::finishAfterWrite(bool closeAfter)
{
    if (!closeAfter)
        return;
    _closed = true;
    _slots.clear();
    socket()->disconnectFromHost();
}

QByteArray TileProxyConnection::head(const TileProxyResponse& response, qint64 bodySize, bool closeAfter)
{
    QByteArray out;
    out.reserve(256);
    out += "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto& [key, value] : response.headers)
        out += key + ": " + value + "\r\n";
    if (response.status != 204 && response.status != 304)
        out += "Content-Length: " + QByteArray::number(bodySize) + "\r\n";
    if (closeAfter)
        out += "Connection: close\r\n";
    out += "\r\n";
    return out;
}
