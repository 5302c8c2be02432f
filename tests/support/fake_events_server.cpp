#include "tests/support/fake_events_server.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>

namespace {

QString text(const FakeEventsServer::Json& json, const char* key)
{
    const auto member = json.find(key);
    return member != json.end() && member->is_string() ? QString::fromStdString(member->get<std::string>()) : QString();
}

} // namespace

FakeEventsServer::FakeEventsServer()
    : _server(std::make_unique<QWebSocketServer>(QStringLiteral("fake events"), QWebSocketServer::NonSecureMode))
{
    _server->setSupportedSubprotocols({QStringLiteral("aws-appsync-event-ws")});
    _server->listen(QHostAddress::LocalHost, 0);
    connect(_server.get(), &QWebSocketServer::newConnection, this, &FakeEventsServer::onConnection);
}

FakeEventsServer::~FakeEventsServer()
{
    for (const auto& connection : _connections) {
        if (connection->socket)
            connection->socket->abort();
    }
    _server->close();
}

QString FakeEventsServer::url() const
{
    return QStringLiteral("ws://127.0.0.1:%1/event/realtime").arg(_server->serverPort());
}

int FakeEventsServer::openCount() const
{
    return int(std::count_if(_connections.begin(), _connections.end(), [](const auto& c) { return c->open; }));
}

void FakeEventsServer::onConnection()
{
    while (QWebSocket* socket = _server->nextPendingConnection()) {
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        socket->setParent(this);
        connection->path = socket->requestUrl().path();
        // The offered subprotocols as the client sent them.
        const QByteArray offered = socket->request().rawHeader("Sec-WebSocket-Protocol");
        for (const QByteArray& protocol : offered.split(','))
            connection->offeredProtocols << QString::fromLatin1(protocol.trimmed());
        connection->acceptedProtocol = socket->subprotocol();
        for (const QString& protocol : connection->offeredProtocols) {
            if (protocol.startsWith(QLatin1String("header-"))) {
                const QByteArray decoded = QByteArray::fromBase64(protocol.mid(7).toLatin1(),
                                                                  QByteArray::Base64UrlEncoding);
                connection->authorization = Json::parse(decoded.toStdString(), nullptr, false);
            }
        }
        Connection* raw = connection.get();
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, raw](const QString& message) { onText(raw, message); });
        connect(socket, &QWebSocket::disconnected, this, [this, raw] {
            raw->open = false;
            emit changed();
        });
        _connections.append(std::move(connection));
        emit changed();
    }
}

void FakeEventsServer::onText(Connection* connection, const QString& message)
{
    connection->received.append(message);
    const Json parsed = Json::parse(message.toStdString(), nullptr, false);
    const QString type = parsed.is_object() ? text(parsed, "type") : QString();
    if (type == QLatin1String("connection_init") && _acknowledge) {
        connection->socket->sendTextMessage(
            QStringLiteral(R"({"type":"connection_ack","connectionTimeoutMs":300000})"));
    } else if (type == QLatin1String("subscribe")) {
        const Json authorization = parsed.value("authorization", Json());
        const bool authorized = authorization.is_object() && !text(authorization, "host").isEmpty()
                                && !text(authorization, "Authorization").isEmpty();
        const std::string id = text(parsed, "id").toStdString();
        if (_refuse || !authorized || text(parsed, "channel").isEmpty()) {
            const Json refusal{{"type", "subscribe_error"},
                               {"id", id},
                               {"errors",
                                Json::array({Json{{"errorType", "UnauthorizedException"}, {"message", "refused"}}})}};
            connection->socket->sendTextMessage(QString::fromStdString(refusal.dump()));
        } else {
            connection->channels << text(parsed, "channel");
            connection->socket->sendTextMessage(
                QString::fromStdString(Json{{"type", "subscribe_success"}, {"id", id}}.dump()));
        }
    }
    emit changed();
}

void FakeEventsServer::publish(const QString& channel, const Json& event)
{
    for (const auto& connection : _connections) {
        if (!connection->open || !connection->socket || !connection->channels.contains(channel))
            continue;
        const Json data{{"type", "data"},
                        {"id", ("teams-" + channel.section(QLatin1Char('/'), 2)).toStdString()},
                        {"event", event}};
        connection->socket->sendTextMessage(QString::fromStdString(data.dump()));
    }
}

void FakeEventsServer::publishFromAnyThread(const QString& channel, const Json& event)
{
    QMetaObject::invokeMethod(
        this, [this, channel, event] { publish(channel, event); }, Qt::QueuedConnection);
}

void FakeEventsServer::sendText(int connection, const QString& message)
{
    if (QWebSocket* socket = _connections.at(connection)->socket)
        socket->sendTextMessage(message);
}

void FakeEventsServer::closeConnection(int connection)
{
    if (QWebSocket* socket = _connections.at(connection)->socket)
        socket->close();
}
