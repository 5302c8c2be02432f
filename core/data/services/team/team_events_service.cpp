#include "core/data/services/team/team_events_service.h"

#include "core/data/services/account/auth_service.h"
#include "core/data/services/account/device_id_service.h"
#include "core/data/services/team/team_membership_service.h"
#include "core/utils/async/detach.h"
#include "core/utils/deployment_config.h"
#include "core/utils/log_categories.h"

#include <QHostAddress>
#include <QStringList>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>

#include <algorithm>

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

const QString kApiLabel = QStringLiteral("appsync-api");
const QString kRealtimeLabel = QStringLiteral("appsync-realtime-api");
const QString kProtocol = QStringLiteral("aws-appsync-event-ws");

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// {"host": <events host>, "Authorization": <token>} in UTF-8, base64url without "=".
QString authorizationText(const QString& eventsHost, const QString& token)
{
    const OrderedJson header{{"host", eventsHost.toStdString()}, {"Authorization", token.toStdString()}};
    return QString::fromLatin1(QByteArray::fromStdString(header.dump())
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

// --- settings ------------------------------------------------------------------------------------

TeamEventsSettings TeamEventsSettings::fromDeployment(const DeploymentConfig& config)
{
    return TeamEventsSettings{.eventsHost = config.value(DeploymentKey::kTeamEventsHost),
                              .realtimeUrl = config.value(DeploymentKey::kTeamRealtimeUrl)};
}

QString TeamEventsSettings::realtimeHostFor(const QString& eventsHost)
{
    QStringList labels = eventsHost.trimmed().split(QLatin1Char('.'));
    const qsizetype at = labels.indexOf(kApiLabel);
    if (at >= 0)
        labels[at] = kRealtimeLabel;
    return labels.join(QLatin1Char('.'));
}

Outcome<QUrl> TeamEventsSettings::realtimeEndpoint() const
{
    const QString override = realtimeUrl.trimmed();
    if (override.isEmpty()) {
        QUrl url;
        url.setScheme(QStringLiteral("wss"));
        url.setHost(realtimeHostFor(eventsHost));
        url.setPath(QStringLiteral("/event/realtime"));
        if (!url.isValid() || url.host().isEmpty())
            return Failure{QStringLiteral("the team events host is not a host name")};
        return url;
    }
    const QUrl url(override);
    const bool secure = url.scheme() == QLatin1String("wss");
    const bool loopback = url.scheme() == QLatin1String("ws") && isLoopbackHost(url.host());
    if (!url.isValid() || url.host().isEmpty() || !(secure || loopback))
        return Failure{
            QStringLiteral("the team realtime URL must be wss://, or ws:// to a loopback address; not used")};
    return url;
}

// --- service -------------------------------------------------------------------------------------

TeamEventsService::TeamEventsService(TeamEventsSettings settings, AuthService& auth, DeviceIdService& deviceIds,
                                     TeamMembershipService& memberships, const Clock& clock, TimerSource& timers,
                                     QObject* parent)
    : QObject(parent)
    , _settings(std::move(settings))
    , _auth(auth)
    , _deviceIds(deviceIds)
    , _memberships(memberships)
    , _clock(clock)
    , _timers(timers)
    , _lastMessageMicros(clock.nowMicros())
{
}

TeamEventsService::~TeamEventsService()
{
    for (const TimerSource::TimerId timer : {_reconnectTimer, _watchdogTimer, _openTimer, _shareSyncTimer}) {
        if (timer != 0)
            _timers.cancel(timer);
    }
    dispose(_socket, this);
    dispose(_opening, this);
}

bool TeamEventsService::isConfigured() const
{
    return !_settings.eventsHost.trimmed().isEmpty();
}

std::optional<QString> TeamEventsService::targetOrgId() const
{
    if (!isConfigured() || !_auth.isSignedIn())
        return std::nullopt;
    const std::optional<Membership> active = _memberships.activeMembership();
    if (!active || !active->active)
        return std::nullopt;
    return active->orgId;
}

QCoro::Task<> TeamEventsService::refresh()
{
    const std::optional<QString> target = targetOrgId();
    if (!target) {
        disconnectSocket();
        co_return;
    }
    const bool silent = _clock.nowMicros() - _lastMessageMicros > qint64(kSilenceLimit.count()) * 1000;
    if (*target == _connectedOrgId && _socket && !silent)
        co_return;
    disconnectSocket();
    co_await connectTo(*target);
}

QCoro::Task<> TeamEventsService::connectTo(QString orgId)
{
    const quint64 generation = ++_generation;
    const QPointer<TeamEventsService> self(this);
    const std::optional<QString> token = co_await _auth.validIdToken();
    if (!self)
        co_return;
    if (!_ownDeviceId)
        _ownDeviceId = _deviceIds.getOrCreate();
    // No token: nothing to connect with, and no retry (the next refresh tries again). A newer
    // connect or a disconnect happened meanwhile: this attempt is over.
    if (!token || generation != _generation)
        co_return;
    const Outcome<QUrl> endpoint = _settings.realtimeEndpoint();
    if (!endpoint) {
        qCWarning(lcTeam).noquote() << "Team events:" << endpoint.error();
        co_return;
    }

    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    _opening = socket;
    const QString tokenText = *token;
    connect(socket, &QWebSocket::connected, this,
            [this, socket, generation, orgId, tokenText] { onOpened(socket, generation, orgId, tokenText); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket, generation] { onSocketEnded(socket, generation); });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this, socket, generation] { onSocketEnded(socket, generation); });
    _openTimer = _timers.start(kOpenTimeout, this, [this, socket, generation] {
        _openTimer = 0;
        if (_opening == socket)
            onSocketEnded(socket, generation);
    });
    QWebSocketHandshakeOptions options;
    options.setSubprotocols(
        {kProtocol, QStringLiteral("header-") + authorizationText(_settings.eventsHost, tokenText)});
    socket->open(*endpoint, options);
}

void TeamEventsService::onOpened(QWebSocket* socket, quint64 generation, const QString& orgId, const QString& token)
{
    if (_openTimer != 0) {
        _timers.cancel(_openTimer);
        _openTimer = 0;
    }
    if (generation != _generation || _opening != socket) {
        dispose(socket, this);
        return;
    }
    _opening = nullptr;
    _socket = socket;
    _connectedOrgId = orgId;
    _lastMessageMicros = _clock.nowMicros();
    connect(socket, &QWebSocket::textMessageReceived, this,
            [this, generation, orgId, token](const QString& message) { onMessage(generation, orgId, token, message); });
    send(QByteArrayLiteral(R"({"type":"connection_init"})"));
    startWatchdog(generation);
    emit stateChanged();
}

void TeamEventsService::onSocketEnded(QWebSocket* socket, quint64 generation)
{
    // An older socket's late news is ignored.
    if (generation != _generation)
        return;
    if (_opening == socket)
        qCInfo(lcTeam).noquote() << "Team events: could not open the channel:" << socket->errorString();
    scheduleReconnect(generation);
}

void TeamEventsService::onMessage(quint64 generation, const QString& orgId, const QString& token,
                                  const QString& message)
{
    if (generation != _generation)
        return;
    // Any text is a sign of life, the keep-alives ("ka") included.
    _lastMessageMicros = _clock.nowMicros();
    const Json parsed = Json::parse(message.toStdString(), nullptr, false);
    if (!parsed.is_object())
        return;
    const auto type = parsed.find("type");
    if (type == parsed.end() || !type->is_string())
        return;
    const std::string kind = type->get<std::string>();
    if (kind == "connection_ack") {
        if (!_socket)
            return;
        const OrderedJson subscribe{
            {"type", "subscribe"},
            {"id", (QStringLiteral("teams-") + orgId).toStdString()},
            {"channel", (QStringLiteral("/teams/") + orgId).toStdString()},
            {"authorization",
             OrderedJson{{"host", _settings.eventsHost.toStdString()}, {"Authorization", token.toStdString()}}},
        };
        send(QByteArray::fromStdString(subscribe.dump()));
    } else if (kind == "subscribe_success") {
        _reconnectDelay = kInitialReconnectDelay;
        _subscribed = true;
        emit stateChanged();
    } else if (kind == "subscribe_error") {
        qCInfo(lcTeam) << "Team events: the subscription was refused";
        scheduleReconnect(generation);
    } else if (kind == "data") {
        if (const auto event = parsed.find("event"); event != parsed.end())
            handleData(*event);
        emit dataReceived();
    }
}

void TeamEventsService::handleData(const Json& event)
{
    const Json items = event.is_array() ? event : Json::array({event});
    for (const Json& item : items) {
        if (!item.is_string())
            continue;
        const Json parsed = Json::parse(item.get<std::string>(), nullptr, false);
        if (parsed.is_discarded()) {
            scheduleShareSync(); // not JSON: something changed all the same
            continue;
        }
        if (!parsed.is_object())
            continue;
        const auto deviceId = parsed.find("deviceId");
        const bool ownEvent = deviceId != parsed.end() && deviceId->is_string() && _ownDeviceId
                              && QString::fromStdString(deviceId->get<std::string>()) == *_ownDeviceId;
        if (!ownEvent)
            scheduleShareSync();
    }
}

void TeamEventsService::scheduleShareSync()
{
    if (_shareSyncTimer != 0)
        return;
    _shareSyncTimer = _timers.start(kShareSyncDelay, this, [this] {
        _shareSyncTimer = 0;
        if (_shareSyncHook)
            _shareSyncHook();
    });
}

void TeamEventsService::scheduleReconnect(quint64 generation)
{
    if (generation != _generation)
        return;
    disconnectSocket();
    const std::chrono::milliseconds delay = _reconnectDelay;
    _reconnectDelay = std::min(2 * delay, kMaxReconnectDelay);
    _reconnectTimer = _timers.start(delay, this, [this] {
        _reconnectTimer = 0;
        detach(refresh(), QStringLiteral("team events reconnect"));
    });
}

void TeamEventsService::startWatchdog(quint64 generation)
{
    _watchdogTimer = _timers.start(kWatchdogPeriod, this, [this, generation] {
        _watchdogTimer = 0;
        if (generation != _generation)
            return;
        if (_clock.nowMicros() - _lastMessageMicros > qint64(kSilenceLimit.count()) * 1000) {
            qCInfo(lcTeam) << "Team events: no message for more than 90 s; reconnecting";
            scheduleReconnect(generation);
            return;
        }
        startWatchdog(generation);
    });
}

void TeamEventsService::disconnectSocket()
{
    ++_generation;
    for (TimerSource::TimerId* timer : {&_reconnectTimer, &_watchdogTimer, &_openTimer}) {
        if (*timer != 0) {
            _timers.cancel(*timer);
            *timer = 0;
        }
    }
    const bool wasConnected = _socket || _subscribed;
    dispose(_socket, this);
    dispose(_opening, this);
    _socket = nullptr;
    _opening = nullptr;
    _connectedOrgId.reset();
    _subscribed = false;
    // The share-sync timer stays: a sync already asked for still happens.
    if (wasConnected)
        emit stateChanged();
}

void TeamEventsService::send(const QByteArray& json)
{
    if (_socket)
        _socket->sendTextMessage(QString::fromUtf8(json));
}

void TeamEventsService::dispose(QWebSocket* socket, QObject* listener)
{
    if (!socket)
        return;
    QObject::disconnect(socket, nullptr, listener, nullptr);
    if (socket->state() == QAbstractSocket::ConnectedState)
        socket->close();
    // Going away closes whatever is left of the connection.
    socket->deleteLater();
}
