#pragma once

#include "core/utils/clock.h"
#include "core/utils/outcome.h"
#include "core/utils/timer_source.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

class AuthService;
class DeploymentConfig;
class DeviceIdService;
class QWebSocket;
class TeamMembershipService;

// Where the team's realtime event channel is.
struct TeamEventsSettings {
    // The host name of the events endpoint's HTTP API ("<id>.appsync-api.<region>.amazonaws.com");
    // it is also the "host" the channel's authorization names.
    QString eventsHost;
    // The realtime endpoint to open instead of the one derived from the host (a deployment
    // override; wss, or ws to a loopback address). Empty: derived.
    QString realtimeUrl;

    static TeamEventsSettings fromDeployment(const DeploymentConfig& config);

    // The realtime host of an events host: the first "appsync-api" label becomes
    // "appsync-realtime-api"; a host without that label (a custom domain) serves both.
    static QString realtimeHostFor(const QString& eventsHost);
    // The endpoint to open: the override when one is set and may be used, else
    // "wss://" + the realtime host + "/event/realtime". A failure for an override that is
    // neither wss nor ws to a loopback address (a token must not travel in the clear).
    Outcome<QUrl> realtimeEndpoint() const;
};

// Keeps one websocket subscription to the active team's event channel ("/teams/<org id>") on
// the AWS AppSync Events realtime endpoint, so that a change another member (or another
// installation of the same user) makes to the team's shared items starts a team sync here two
// seconds later. Events caused by this installation (their "deviceId") are skipped, and a
// burst of events gives one sync.
//
// After a failure (the socket could not be opened or closed, a refused subscription, more than
// 90 s without any message) it reconnects after 5 s, then 10, 20, 40, 80 and 120 s, and 120 s
// from then on; a confirmed subscription brings the delay back to 5 s. Each connect and
// disconnect raises a generation; callbacks of an older socket or attempt are ignored.
//
// The identity token travels only inside the subprotocol and the subscribe message; it is never
// logged. GUI thread only; everything given must outlive the service.
class TeamEventsService final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kInitialReconnectDelay{5'000};
    static constexpr std::chrono::milliseconds kMaxReconnectDelay{120'000};
    static constexpr std::chrono::milliseconds kWatchdogPeriod{30'000};
    static constexpr std::chrono::milliseconds kSilenceLimit{90'000};
    static constexpr std::chrono::milliseconds kShareSyncDelay{2'000};
    // How long opening the socket may take before it counts as failed.
    static constexpr std::chrono::milliseconds kOpenTimeout{30'000};

    TeamEventsService(TeamEventsSettings settings, AuthService& auth, DeviceIdService& deviceIds,
                      TeamMembershipService& memberships, const Clock& clock = SystemClock::instance(),
                      TimerSource& timers = QtTimerSource::instance(), QObject* parent = nullptr);
    ~TeamEventsService() override;

    // The events host is set.
    bool isConfigured() const;
    // The team whose channel should be open: the active membership's org id when configured,
    // signed in and the membership is in force; none otherwise.
    std::optional<QString> targetOrgId() const;

    // Brings the connection in line with targetOrgId(): closes it when there is no target;
    // opens it anew when the team changed, no socket is open or it has been silent for more
    // than 90 s; otherwise does nothing. Never fails towards the caller.
    QCoro::Task<> refresh();

    // Called (with no arguments) two seconds after the first of a burst of team events.
    void setShareSyncHook(std::function<void()> hook) { _shareSyncHook = std::move(hook); }

    // The team whose channel the open socket serves; none while disconnected or opening.
    std::optional<QString> connectedOrgId() const { return _connectedOrgId; }
    bool isSubscribed() const { return _subscribed; }
    // The wait before the next reconnect after a failure.
    std::chrono::milliseconds reconnectDelay() const { return _reconnectDelay; }

signals:
    // After the socket was kept, a subscription was confirmed, or the socket was closed.
    void stateChanged();
    // After a "data" message was handled (whether or not it asked for a sync).
    void dataReceived();

private:
    QCoro::Task<> connectTo(QString orgId);
    void onOpened(QWebSocket* socket, quint64 generation, const QString& orgId, const QString& token);
    void onSocketEnded(QWebSocket* socket, quint64 generation);
    void onMessage(quint64 generation, const QString& orgId, const QString& token, const QString& message);
    void handleData(const nlohmann::json& event);
    void scheduleShareSync();
    void scheduleReconnect(quint64 generation);
    void startWatchdog(quint64 generation);
    void disconnectSocket();
    void send(const QByteArray& json);
    static void dispose(QWebSocket* socket, QObject* listener);

    TeamEventsSettings _settings;
    AuthService& _auth;
    DeviceIdService& _deviceIds;
    TeamMembershipService& _memberships;
    const Clock& _clock;
    TimerSource& _timers;
    std::function<void()> _shareSyncHook;

    QPointer<QWebSocket> _socket;  // kept (open) socket
    QPointer<QWebSocket> _opening; // socket being opened
    std::optional<QString> _connectedOrgId;
    std::optional<QString> _ownDeviceId;
    quint64 _generation = 0;
    qint64 _lastMessageMicros = 0;
    bool _subscribed = false;
    std::chrono::milliseconds _reconnectDelay = kInitialReconnectDelay;
    TimerSource::TimerId _reconnectTimer = 0;
    TimerSource::TimerId _watchdogTimer = 0;
    TimerSource::TimerId _openTimer = 0;
    TimerSource::TimerId _shareSyncTimer = 0;
};
