#include "core/data/services/instruments/discovery/ais_discovery_service.h"

#include "core/data/services/instruments/discovery/nmea_capability_classifier.h"
#include "core/data/services/instruments/links/udp_port_binder.h"
#include "core/utils/async/await_started.h"
#include "core/utils/one_event.h"
#include "core/utils/timer_source.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QPointer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <memory>
#include <vector>

namespace {

// Sockets go through the event loop: a probe may end inside one of its socket's own signals.
struct DeleteLater {
    void operator()(QObject* object) const
    {
        if (object)
            object->deleteLater();
    }
};

template <typename Socket>
using SocketPtr = std::unique_ptr<Socket, DeleteLater>;

// Shared by a TCP probe and its socket's handlers.
struct TcpProbeState {
    OneEvent connectEnded;
    OneEvent readEnded;
    bool connected = false;
    NmeaCapabilityClassifier classifier;

    void take(QTcpSocket* socket)
    {
        classifier.feed(socket->readAll());
        if (classifier.capabilities().both() || classifier.isFull())
            readEnded.fire();
    }
};

// Shared by a UDP probe and its socket's handlers.
struct UdpProbeState {
    OneEvent ended;
    QString sender;
    NmeaCapabilities capabilities;
    qsizetype bytes = 0;
};

} // namespace

AisDiscoveryService::AisDiscoveryService(DiscoveryTables tables, TimerSource& timers, QObject* parent)
    : QObject(parent), _tables(std::move(tables)), _timers(timers)
{
}

AisDiscoveryService::~AisDiscoveryService() = default;

bool AisDiscoveryService::cancel()
{
    _cancelled = true;
    return true;
}

QString AisDiscoveryService::udpLabel(const QString& address, int port) const
{
    for (const DiscoveryTarget& gateway : _tables.gateways) {
        if (gateway.host == address && gateway.port == port)
            return gateway.label;
    }
    if (address == QLatin1String("127.0.0.1") || address == QLatin1String("0.0.0.0")) {
        for (const DiscoveryTarget& simulator : _tables.simulators) {
            if (simulator.port == port)
                return simulator.label;
        }
    }
    if (address == QLatin1String("127.0.0.1"))
        return QStringLiteral("UDP :%1").arg(port);
    return QStringLiteral("UDP %1:%2").arg(address).arg(port);
}

QCoro::Task<std::optional<AisEndpoint>> AisDiscoveryService::probe(AisEndpoint endpoint,
                                                                   std::chrono::milliseconds connectTimeout,
                                                                   std::chrono::milliseconds readTimeout)
{
    if (_cancelled)
        co_return std::nullopt;
    TimerSource& timers = _timers;
    SocketPtr<QTcpSocket> socket(new QTcpSocket);
    QTcpSocket* s = socket.get();
    auto state = std::make_shared<TcpProbeState>();
    QObject::connect(s, &QTcpSocket::connected, s, [state] {
        state->connected = true;
        state->connectEnded.fire();
    });
    QObject::connect(s, &QIODevice::readyRead, s, [state, s] { state->take(s); });
    const auto ended = [state] {
        state->connectEnded.fire();
        state->readEnded.fire();
    };
    QObject::connect(s, &QAbstractSocket::errorOccurred, s, ended);
    QObject::connect(s, &QAbstractSocket::disconnected, s, ended);

    // Timers hang off the socket, which this probe owns, so they fire even if the service goes.
    const TimerSource::TimerId connectTimer = timers.start(connectTimeout, s, [state] { state->connectEnded.fire(); });
    s->connectToHost(endpoint.host, quint16(endpoint.port));
    co_await state->connectEnded.wait();
    timers.cancel(connectTimer);

    if (state->connected && s->state() == QAbstractSocket::ConnectedState) {
        const TimerSource::TimerId readTimer = timers.start(readTimeout, s, [state] { state->readEnded.fire(); });
        if (s->bytesAvailable() > 0)
            state->take(s);
        co_await state->readEnded.wait();
        timers.cancel(readTimer);
    }
    QObject::disconnect(s, nullptr, s, nullptr);
    s->abort();

    const NmeaCapabilities found = state->classifier.capabilities();
    if (!found.any())
        co_return std::nullopt;
    co_return endpoint.withCapabilities(found);
}

QCoro::Task<std::optional<AisEndpoint>> AisDiscoveryService::probeUdp(int port)
{
    if (_cancelled)
        co_return std::nullopt;
    Outcome<std::unique_ptr<QUdpSocket>> bound = UdpPortBinder::bindOnce(quint16(port), true);
    if (!bound)
        bound = UdpPortBinder::bindOnce(quint16(port), false);
    if (!bound)
        co_return std::nullopt;
    SocketPtr<QUdpSocket> socket(bound->release());
    QUdpSocket* s = socket.get();
    auto state = std::make_shared<UdpProbeState>();
    QObject::connect(s, &QIODevice::readyRead, s, [state, s] {
        while (s->hasPendingDatagrams() && !state->ended.hasFired()) {
            const QNetworkDatagram datagram = s->receiveDatagram();
            state->bytes += datagram.data().size();
            const NmeaCapabilities flags = NmeaCapabilityClassifier::classifyText(QString::fromUtf8(datagram.data()));
            if (flags.any()) {
                QHostAddress sender = datagram.senderAddress();
                bool mapped = false;
                const quint32 ipv4 = sender.toIPv4Address(&mapped);
                if (mapped)
                    sender = QHostAddress(ipv4);
                state->sender = sender.toString();
                state->capabilities = flags;
                state->ended.fire();
            } else if (state->bytes >= NmeaCapabilityClassifier::kMaxBytes) {
                state->ended.fire();
            }
        }
    });
    const TimerSource::TimerId listenTimer = _timers.start(_tables.udpListen, s, [state] { state->ended.fire(); });
    QPointer<AisDiscoveryService> self(this);
    TimerSource& timers = _timers;
    co_await state->ended.wait();
    timers.cancel(listenTimer);
    QObject::disconnect(s, nullptr, s, nullptr);
    s->close();
    if (!self || !state->capabilities.any())
        co_return std::nullopt;
    co_return AisEndpoint{state->sender, port, udpLabel(state->sender, port), state->capabilities, true};
}

QCoro::Task<QList<AisEndpoint>> AisDiscoveryService::_probeUdpPorts(QSet<QString> seen, ProgressCallback onProgress)
{
    std::vector<QCoro::Task<std::optional<AisEndpoint>>> probes;
    for (int port : std::as_const(_tables.udpPorts)) {
        if (seen.contains(AisEndpoint::udpKey(port)))
            continue;
        const AisEndpoint listening{QStringLiteral("0.0.0.0"), port, std::nullopt, {}, true};
        if (onProgress)
            onProgress(listening.progressLabel());
        probes.push_back(probeUdp(port));
    }
    QList<AisEndpoint> found;
    for (auto& running : probes) {
        const std::optional<AisEndpoint> endpoint = co_await Async::awaitStarted(running);
        if (endpoint)
            found.append(*endpoint);
    }
    co_return found;
}

QCoro::Task<QList<AisEndpoint>> AisDiscoveryService::_probeBatchAll(QList<AisEndpoint> endpoints, int batchSize,
                                                                    std::chrono::milliseconds connectTimeout,
                                                                    std::chrono::milliseconds readTimeout,
                                                                    ProgressCallback onProgress)
{
    QPointer<AisDiscoveryService> self(this);
    QList<AisEndpoint> found;
    const int step = std::max(1, batchSize);
    for (qsizetype start = 0; start < endpoints.size(); start += step) {
        if (!self || _cancelled)
            break;
        const qsizetype end = std::min(endpoints.size(), start + step);
        if (onProgress)
            onProgress(endpoints[start].progressLabel());
        std::vector<QCoro::Task<std::optional<AisEndpoint>>> probes;
        probes.reserve(std::size_t(end - start));
        for (qsizetype i = start; i < end; ++i) {
            if (onProgress)
                onProgress(endpoints[i].progressLabel());
            probes.push_back(probe(endpoints[i], connectTimeout, readTimeout));
        }
        for (auto& running : probes) {
            const std::optional<AisEndpoint> endpoint = co_await Async::awaitStarted(running);
            if (endpoint)
                found.append(*endpoint);
        }
    }
    co_return found;
}

QList<AisEndpoint> AisDiscoveryService::_endpointsOf(const QList<DiscoveryTarget>& targets, const QSet<QString>& seen)
{
    QList<AisEndpoint> endpoints;
    for (const DiscoveryTarget& target : targets) {
        const AisEndpoint endpoint{target.host, target.port, target.label, {}, false};
        if (!seen.contains(endpoint.key()))
            endpoints.append(endpoint);
    }
    return endpoints;
}

QCoro::Task<QList<AisEndpoint>> AisDiscoveryService::scan(QSet<QString> knownKeys, bool includeSimulators,
                                                          ProgressCallback onProgress)
{
    _cancelled = false;
    QSet<QString> seen = std::move(knownKeys);
    QList<AisEndpoint> found;
    const auto merge = [&seen, &found](const QList<AisEndpoint>& results) {
        for (const AisEndpoint& endpoint : results) {
            const QString key = endpoint.key();
            if (seen.contains(key))
                continue;
            seen.insert(key);
            found.append(endpoint);
        }
    };
    QPointer<AisDiscoveryService> self(this);

    QCoro::Task<QList<AisEndpoint>> udp = _probeUdpPorts(seen, onProgress);
    const QList<AisEndpoint> udpFound = co_await Async::awaitStarted(udp);
    merge(udpFound);
    if (!self || _cancelled)
        co_return found;

    if (includeSimulators) {
        QCoro::Task<QList<AisEndpoint>> simulators = _probeBatchAll(_endpointsOf(_tables.simulators, seen),
                                                                    _tables.simulatorBatchSize,
                                                                    _tables.gatewayConnectTimeout,
                                                                    _tables.gatewayReadTimeout, onProgress);
        const QList<AisEndpoint> simulatorsFound = co_await Async::awaitStarted(simulators);
        merge(simulatorsFound);
        if (!self || _cancelled)
            co_return found;
    }

    QCoro::Task<QList<AisEndpoint>> gateways = _probeBatchAll(_endpointsOf(_tables.gateways, seen),
                                                              _tables.gatewayBatchSize, _tables.gatewayConnectTimeout,
                                                              _tables.gatewayReadTimeout, onProgress);
    const QList<AisEndpoint> gatewaysFound = co_await Async::awaitStarted(gateways);
    merge(gatewaysFound);
    if (!self || _cancelled)
        co_return found;

    const std::optional<QString> prefix = _tables.subnetPrefix ? _tables.subnetPrefix() : std::nullopt;
    if (!prefix)
        co_return found;
    QList<AisEndpoint> sweep;
    for (int host = _tables.sweepFirstHost; host <= _tables.sweepLastHost; ++host) {
        const QString address = QStringLiteral("%1.%2").arg(*prefix).arg(host);
        for (int port : std::as_const(_tables.sweepPorts)) {
            const AisEndpoint endpoint{address, port, std::nullopt, {}, false};
            if (!seen.contains(endpoint.key()))
                sweep.append(endpoint);
        }
    }
    QCoro::Task<QList<AisEndpoint>> swept = _probeBatchAll(std::move(sweep), _tables.sweepBatchSize,
                                                           _tables.sweepConnectTimeout, _tables.sweepReadTimeout,
                                                           onProgress);
    const QList<AisEndpoint> sweptFound = co_await Async::awaitStarted(swept);
    merge(sweptFound);
    co_return found;
}
