#pragma once

#include "core/data/services/tiles/proxy/http/tile_proxy_response.h"

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>

#include <map>
#include <memory>

// The answer side of one client connection of the tile proxy. It lives as a child of its
// socket, so it goes away with it; holders keep a QPointer and write only while the socket is
// still connected (the map cancels tiles by closing connections, and Qt HTTP Server deletes a
// socket once its client has gone).
//
// Answers leave in the order their requests arrived even when a later request is answered
// first: each request reserves a slot, and a slot is written once every slot before it is.
// A file body is streamed in chunks as the socket drains, never read whole into memory
// when it is larger than kInlineFileBytes.
class TileProxyConnection : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kInlineFileBytes = 64 * 1024;

    // The answer side of a new client socket (the server keeps one per socket). Worker
    // thread only.
    explicit TileProxyConnection(QTcpSocket* socket);

    // Reserves the slot of the next request. `closeAfter`: the client asked to close the
    // connection after this answer.
    quint64 reserve(bool closeAfter);
    // Fills a reserved slot and writes whatever is now in order. A slot filled twice keeps
    // its first answer.
    void deliver(quint64 slot, TileProxyResponse response);

    bool isConnected() const;

    // The bytes of the status line and headers of `response` for a body of `bodySize` bytes.
    static QByteArray head(const TileProxyResponse& response, qint64 bodySize, bool closeAfter);

private:
    struct Slot {
        bool ready = false;
        bool closeAfter = false;
        TileProxyResponse response;
    };

    QTcpSocket* socket() const;
    void pump();
    // Writes one answer; answers whether it is still streaming a file.
    bool write(Slot& slot);
    void continueStreaming();
    void finishAfterWrite(bool closeAfter);
    // Writes `data` (then `file` from its current position to its end, when given), straight
    // to the kernel while nothing is queued in the socket, else through the socket's buffer.
    void send(const QByteArray& data, QFile* file = nullptr, qint64 fileSize = 0);

    std::map<quint64, Slot> _slots;
    quint64 _nextSlot = 0;
    std::unique_ptr<QFile> _streaming;
    bool _closeAfterStream = false;
    bool _closed = false;
};
