#include "core/data/services/instruments/instruments_session.h"

#include "core/data/services/instruments/ais/ais_service.h"
#include "core/data/services/instruments/discovery/ais_discovery_service.h"
#include "core/data/services/instruments/fusion/own_ship_position_source.h"
#include "core/data/services/instruments/links/nmea_instrument_hub.h"
#include "core/data/services/instruments/links/serial_port_backend.h"
#include "core/data/services/instruments/nmea_source_store.h"
#include "core/data/services/instruments/telemetry/instruments_telemetry.h"
#include "core/data/services/instruments/telemetry/tracing_instruments_telemetry.h"
#include "core/data/storage/preference_store.h"
#include "core/utils/async/await_started.h"
#include "core/utils/async/detach.h"
#include "core/utils/clock.h"
#include "core/utils/log_categories.h"

#include <QPointer>

#include <algorithm>
#include <exception>

namespace {

bool isDown(NmeaLinkStatus status)
{
    return status == NmeaLinkStatus::error || status == NmeaLinkStatus::disconnected;
}

QStringList kindNames(const QList<NmeaDataKind>& kinds)
{
    QStringList names;
    for (NmeaDataKind kind : kinds)
        names.append(NmeaEnums::name(kind));
    return names;
}

} // namespace

InstrumentsEnvironment InstrumentsEnvironment::application(PreferenceStore& preferences)
{
    return InstrumentsEnvironment{preferences, SystemClock::instance(), QtTimerSource::instance(),
                                  LibSerialPortBackend::instance(), TracingInstrumentsTelemetry::instance()};
}

InstrumentsSession::InstrumentsSession(InstrumentsEnvironment environment, QObject* parent)
    : QObject(parent), _env(std::move(environment))
{
    _hub = std::make_unique<NmeaInstrumentHub>(
        NmeaLinkContext{_env.clock, _env.timers, _env.serialPorts, _env.telemetry});
    _discovery = std::make_unique<AisDiscoveryService>(_env.discovery,
                                                       _env.discoveryTimers ? *_env.discoveryTimers : _env.timers);

    NmeaInstrumentHub* hub = _hub.get();
    _aisService = std::make_unique<AisService>([hub] { return hub->aggregateStatus(); }, _env.clock, _env.timers,
                                               _env.telemetry);
    _aisService->attachTo(*_hub);
    _subscriptions.append(
        connect(_aisService.get(), &AisService::stateChanged, this, [this] { emit liveStateChanged(); }));
    _subscriptions.append(connect(_hub.get(), &NmeaInstrumentHub::statusMapChanged, this, [this] {
        _scheduleRetryIfNeeded();
        emit changed();
    }));

    _fusion = std::make_unique<OwnShipPositionSource>([this] { return _sources; }, [this] { return _matrix; },
                                                      _env.clock, _env.timers);
    _fusion->attachTo(*_hub);
    _subscriptions.append(connect(_fusion.get(), &OwnShipPositionSource::activeSourcesChanged, this,
                                  [this](const ActiveNavSources& active) {
                                      _activeSources = active;
                                      emit liveStateChanged();
                                  }));
    _subscriptions.append(connect(_fusion.get(), &OwnShipPositionSource::liveSignalsChanged, this,
                                  [this](const SourceLiveSignalsMap& live) {
                                      _liveSignals = live;
                                      emit liveSignalsChanged();
                                      emit liveStateChanged();
                                  }));
}

InstrumentsSession::~InstrumentsSession()
{
    if (!_disposed)
        _stop();
    // The hub's links close their sockets and ports in their own destructors.
}

void InstrumentsSession::_stop()
{
    _disposed = true;
    _discovery->cancel();
    _cancelRetry();
    for (const QMetaObject::Connection& connection : std::exchange(_subscriptions, {}))
        disconnect(connection);
    _fusion->dispose();
    _aisService->dispose();
}

QCoro::Task<> InstrumentsSession::dispose()
{
    if (_disposed)
        co_return;
    _stop();
    QCoro::Task<> hubDisposal = _hub->dispose();
    co_await Async::awaitStarted(hubDisposal);
}

PositionFixStream& InstrumentsSession::positions()
{
    return _fusion->positions();
}

NmeaLinkStatusMap InstrumentsSession::sourceStatuses() const
{
    return _hub->statuses();
}

bool InstrumentsSession::connectable(const NmeaSourceConfig& source)
{
    return source.enabled && source.hasValidEndpoint();
}

bool InstrumentsSession::instrumentPositionFresh() const
{
    return std::any_of(_sources.begin(), _sources.end(), [this](const NmeaSourceConfig& source) {
        return connectable(source) && source.providesKind(NmeaDataKind::position)
               && SourceLiveSignalsMaps::of(_liveSignals, source.id).position;
    });
}

// ---- load and persist ----

QCoro::Task<> InstrumentsSession::load()
{
    if (_disposed)
        co_return;
    _enabled = true;
    if (!_env.preferences.setBool(kEnabledKey, true))
        qCWarning(lcInstruments) << "Could not store" << kEnabledKey;
    const NmeaSourceSettings stored = NmeaSourceStore(_env.preferences).load();
    _sources = stored.sources;
    _matrix = stored.matrix.ensureSources(_sources);
    emit changed();

    QPointer<InstrumentsSession> self(this);
    co_await _syncHub(false);
    if (!self || _disposed)
        co_return;
    _scheduleRetryIfNeeded();
}

void InstrumentsSession::_persist()
{
    if (!NmeaSourceStore(_env.preferences).save(_sources, _matrix))
        qCWarning(lcInstruments) << "Could not store the instrument sources";
}

// ---- retries ----

void InstrumentsSession::_scheduleRetryIfNeeded()
{
    // During an attempt its links pass through "connecting", which would reset the back-off to
    // 3 s before every attempt; the attempt checks again once it has ended.
    if (_disposed || _retryInFlight)
        return;
    const bool anyConnectable = std::any_of(_sources.begin(), _sources.end(), &connectable);
    const NmeaLinkStatusMap statuses = _hub->statuses();
    const bool anyDown = std::any_of(statuses.begin(), statuses.end(),
                                     [](const NmeaLinkStatusEntry& entry) { return isDown(entry.status); });
    if (_enabled && anyConnectable && (statuses.isEmpty() || anyDown)) {
        if (!_retryTimer) {
            _retryTimer = _env.timers.start(_retryDelay, this, [this] {
                _retryTimer.reset();
                detach(_retryAttempt(), QStringLiteral("instrument reconnection"));
            });
        }
        return;
    }
    _cancelRetry();
    _retryDelay = kInitialRetryDelay;
}

void InstrumentsSession::_cancelRetry()
{
    if (_retryTimer)
        _env.timers.cancel(*std::exchange(_retryTimer, std::nullopt));
}

QCoro::Task<> InstrumentsSession::_retryAttempt()
{
    if (_disposed || !_enabled || !std::any_of(_sources.begin(), _sources.end(), &connectable))
        co_return;
    const NmeaLinkStatusMap statuses = _hub->statuses();
    const qint64 failed = std::count_if(statuses.begin(), statuses.end(),
                                        [](const NmeaLinkStatusEntry& entry) { return isDown(entry.status); });
    _env.telemetry.trackRetry(_retryDelay.count(), failed, _sources.size());
    _retryDelay = std::min(_retryDelay * 2, kMaxRetryDelay);
    QPointer<InstrumentsSession> self(this);
    _retryInFlight = true;
    co_await _syncHub(true);
    if (!self)
        co_return;
    _retryInFlight = false;
    _scheduleRetryIfNeeded();
}

QCoro::Task<> InstrumentsSession::_syncHub(bool onlyFailed)
{
    // A link attempt that throws is logged here and ends like a failed one (its link reports an
    // error), so that the callers go on, and the back-off with them.
    std::exception_ptr escaped;
    try {
        QCoro::Task<> sync = onlyFailed ? _hub->reconnectFailed(_sources) : _hub->syncSources(_sources);
        co_await Async::awaitStarted(sync);
    } catch (...) {
        escaped = std::current_exception();
    }
    if (escaped)
        Async::logEscapedError(QStringLiteral("instrument link attempt"), escaped);
}

// ---- sources ----

NmeaSourceConfig InstrumentsSession::newSource(const QString& name, NmeaTransport transport) const
{
    NmeaSourceConfig source;
    source.id = QStringLiteral("src_%1").arg(_env.clock.nowMicros());
    source.name = name;
    source.transport = transport;
    source.enabled = true;
    source.host = transport == NmeaTransport::tcp ? QStringLiteral("127.0.0.1") : QString();
    source.port = transport == NmeaTransport::tcp ? 10110 : transport == NmeaTransport::udp ? 10112 : 0;
    source.serialPort = QString();
    source.baudRate = NmeaSourceConfig::kDefaultBaudRate;
    source.provides = NmeaEnums::allDataKinds();
    return source;
}

bool InstrumentsSession::_connectionChanged(const std::optional<NmeaSourceConfig>& before,
                                            const NmeaSourceConfig& after)
{
    if (!before)
        return true;
    return before->transport != after.transport || before->host != after.host || before->port != after.port
           || before->serialPort != after.serialPort || before->baudRate != after.baudRate
           || before->enabled != after.enabled;
}

void InstrumentsSession::_trackSource(const QString& action, const NmeaSourceConfig& source,
                                      std::optional<bool> connectionChanged)
{
    _env.telemetry.trackSource({
        .action = action,
        .transport = NmeaEnums::name(source.transport),
        .sourceEnabled = source.enabled,
        .hasValidEndpoint = source.hasValidEndpoint(),
        .provides = kindNames(source.provides),
        .connectionChanged = connectionChanged,
        .port = source.port,
        .baudRate = source.transport == NmeaTransport::serial ? std::optional<int>(source.baudRate) : std::nullopt,
        .host = source.host,
    });
}

QCoro::Task<> InstrumentsSession::upsertSource(NmeaSourceConfig config)
{
    if (_disposed)
        co_return;
    const auto existing = std::find_if(_sources.begin(), _sources.end(),
                                       [&config](const NmeaSourceConfig& s) { return s.id == config.id; });
    const std::optional<NmeaSourceConfig> before = existing != _sources.end()
                                                       ? std::optional<NmeaSourceConfig>(*existing)
                                                       : std::nullopt;
    const bool connectionChanged = _connectionChanged(before, config);

    QList<NmeaSourceConfig> next = _sources;
    const auto at = std::find_if(next.begin(), next.end(),
                                 [&config](const NmeaSourceConfig& s) { return s.id == config.id; });
    if (at != next.end())
        *at = config;
    else
        next.append(config);
    _sources = next;
    _matrix = _matrix.ensureSources(_sources);
    emit changed();
    _persist();
    _trackSource(before ? QStringLiteral("updated") : QStringLiteral("added"), config, connectionChanged);

    if (_enabled && connectionChanged) {
        co_await _syncHub(false);
    }
}

QCoro::Task<> InstrumentsSession::removeSource(QString id)
{
    if (_disposed)
        co_return;
    std::optional<NmeaSourceConfig> removed;
    QList<NmeaSourceConfig> kept;
    for (const NmeaSourceConfig& source : std::as_const(_sources)) {
        if (source.id == id && !removed)
            removed = source;
        else if (source.id != id)
            kept.append(source);
    }
    _sources = kept;
    _matrix = _matrix.ensureSources(_sources);
    emit changed();
    _persist();
    if (removed)
        _trackSource(QStringLiteral("removed"), *removed, std::nullopt);

    if (_enabled) {
        co_await _syncHub(false);
    }
}

QCoro::Task<> InstrumentsSession::setMatrix(NavFailoverMatrix matrix)
{
    if (_disposed)
        co_return;
    _matrix = matrix.ensureSources(_sources);
    emit changed();
    _persist();
}

QCoro::Task<> InstrumentsSession::reorderMaster(NmeaDataKind kind, int from, int to)
{
    if (kind == NmeaDataKind::ais)
        co_return;
    QStringList order = _matrix.orderFor(kind);
    if (order.isEmpty() || from < 0 || from >= order.size() || to < 0 || to >= order.size() || from == to)
        co_return;
    const QString id = order.takeAt(from);
    order.insert(to, id);
    QCoro::Task<> set = setMatrix(_matrix.withOrder(kind, order));
    co_await Async::awaitStarted(set);
}

QCoro::Task<> InstrumentsSession::setEnabled()
{
    if (_enabled || _disposed)
        co_return;
    _enabled = true;
    emit changed();
    if (!_env.preferences.setBool(kEnabledKey, true))
        qCWarning(lcInstruments) << "Could not store" << kEnabledKey;
    const qint64 connectableCount = std::count_if(_sources.begin(), _sources.end(), &connectable);
    _env.telemetry.trackEnabled(connectableCount, _sources.size());
    QPointer<InstrumentsSession> self(this);
    co_await _syncHub(false);
    if (self)
        _scheduleRetryIfNeeded();
}
