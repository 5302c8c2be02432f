#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// A TCP peer on a loopback address that answers every connection with `feed`, then closes the
// connection or keeps it open without another word. Counts the connections it took.
class FeedServer : public QTcpServer {
public:
    FeedServer(const QString& address, QByteArray feed, bool closeAfterFeed)
        : _feed(std::move(feed)), _close(closeAfterFeed)
    {
        listen(QHostAddress(address), 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                ++connections;
                socket->write(_feed);
                if (_close)
                    socket->disconnectFromHost();
                _open.append(socket);
            }
        });
    }

    int port() const { return int(serverPort()); }

    int connections = 0;

private:
    QByteArray _feed;
    bool _close;
    QList<QPointer<QTcpSocket>> _open;
};
