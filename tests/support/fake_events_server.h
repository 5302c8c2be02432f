#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWebSocket>

#include <memory>

#include <nlohmann/json.hpp>

class QWebSocketServer;

// An in-process realtime event endpoint on 127.0.0.1 speaking the AWS AppSync Events websocket
// protocol: it accepts the "aws-appsync-event-ws" subprotocol, answers "connection_init" with
// "connection_ack", confirms (or refuses) a "subscribe" to a channel, and sends "data" messages
// to a channel's subscribers. It records what each connection offered and sent. Lives on the
// test's thread; publishFromAnyThread() may be called from the backend's thread.
class FakeEventsServer : public QObject {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    struct Connection {
        QPointer<QWebSocket> socket;
        QString path;
        QStringList offeredProtocols;
        QString acceptedProtocol;
        // The JSON the "header-" subprotocol carries, decoded (base64url); null when absent.
        Json authorization;
        QList<QString> received; // text messages, in order
        QStringList channels;    // confirmed subscriptions
        bool open = true;
    };

    FakeEventsServer();
    ~FakeEventsServer() override;

    // "ws://127.0.0.1:<port>/event/realtime"
    QString url() const;

    // Whether "connection_init" is answered (default true) and subscriptions confirmed (default true).
    void setAcknowledge(bool acknowledge) { _acknowledge = acknowledge; }
    void setRefuseSubscriptions(bool refuse) { _refuse = refuse; }

    int connectionCount() const { return int(_connections.size()); }
    int openCount() const;
    const Connection& connection(int index) const { return *_connections.at(index); }

    // Sends {"type":"data","id":<subscription id>,"event":event} to every subscriber of `channel`.
    void publish(const QString& channel, const Json& event);
    // The same, handed to the test's thread.
    void publishFromAnyThread(const QString& channel, const Json& event);
    void sendText(int connection, const QString& text);
    void closeConnection(int connection);

signals:
    void changed();

private:
    void onConnection();
    void onText(Connection* connection, const QString& text);

    std::unique_ptr<QWebSocketServer> _server;
    QList<std::shared_ptr<Connection>> _connections;
    bool _acknowledge = true;
    bool _refuse = false;
};
