#include "core/ui/instruments/view_models/instruments_view_model.h"

#include "core/data/services/instruments/ais/ais_service.h"
#include "core/data/services/instruments/discovery/ais_discovery_service.h"
#include "core/data/services/instruments/fusion/own_ship_position_source.h"
#include "core/data/services/instruments/instruments_telemetry.h"
#include "core/data/services/instruments/links/nmea_stream_service.h"
#include "core/data/services/instruments/links/serial_port_backend.h"
#include "core/data/services/instruments/nmea_instrument_hub.h"
#include "core/data/services/instruments/nmea_source_store.h"
#include "core/data/services/instruments/tracing_instruments_telemetry.h"
#include "core/data/services/location/own_location_service.h"
#include "core/data/storage/preference_store.h"
#include "core/utils/async/detach.h"
#include "core/utils/clock.h"
#include "core/utils/log_categories.h"
#include "core/utils/telemetry/tracked_error.h"

#include <QPointer>
#include <QSet>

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

InstrumentsViewModel::InstrumentsViewModel(std::function<bool()> experimentalFeaturesEnabled,
                                           OwnLocationService& location, InstrumentsEnvironment environment,
                                           QObject* parent)
    : QObject(parent), _experimentalFeaturesEnabled(std::move(experimentalFeaturesEnabled)), _location(location),
      _env(std::move(environment))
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
        connect(_aisService.get(), &AisService::stateChanged, this, [this] { _notifyCoalesced(); }));
    _subscriptions.append(connect(_hub.get(), &NmeaInstrumentHub::statusMapChanged, this, [this] {
        _scheduleRetryIfNeeded();
        _notify();
    }));

    _fusion = std::make_unique<OwnShipPositionSource>([this] { return _sources; }, [this] { return _matrix; },
                                                      _env.clock, _env.timers);
    _fusion->attachTo(*_hub);
    _subscriptions.append(connect(_fusion.get(), &OwnShipPositionSource::activeSourcesChanged, this,
                                  [this](const ActiveNavSources& active) {
                                      _activeSources = active;
                                      _notifyCoalesced();
                                  }));
    _subscriptions.append(connect(_fusion.get(), &OwnShipPositionSource::liveSignalsChanged, this,
                                  &InstrumentsViewModel::_followLiveSignals));

    detach(_load(), QStringLiteral("loading instrument sources"));
}

InstrumentsViewModel::~InstrumentsViewModel()
{
    if (!_disposed) {
        _disposed = true;
        cancelScan();
        _cancelRetry();
        if (_coalesceTimer)
            _env.timers.cancel(*std::exchange(_coalesceTimer, std::nullopt));
        for (const QMetaObject::Connection& connection : std::exchange(_subscriptions, {}))
            disconnect(connection);
        disconnect(_deviceFixes);
        _fusion->dispose();
        _aisService->dispose();
    }
    // The hub's links close their sockets and ports in their own destructors.
}

PositionFixStream* InstrumentsViewModel::positions()
{
    return _fusion ? &_fusion->positions() : nullptr;
}

NmeaLinkStatusMap InstrumentsViewModel::sourceStatuses() const
{
    return _hub->statuses();
}

bool InstrumentsViewModel::experimentalFeaturesEnabled() const
{
    return _experimentalFeaturesEnabled && _experimentalFeaturesEnabled();
}

bool InstrumentsViewModel::_connectable(const NmeaSourceConfig& source)
{
    return source.enabled && source.hasValidEndpoint();
}

// ---- load and persist ----

QCoro::Task<> InstrumentsViewModel::_load()
{
    _enabled = true;
    if (!_env.preferences.setBool(kEnabledKey, true))
        qCWarning(lcInstruments) << "Could not store" << kEnabledKey;
    const NmeaSourceSettings stored = NmeaSourceStore(_env.preferences).load();
    _sources = stored.sources;
    _matrix = stored.matrix.ensureSources(_sources);
    _notify();

    QPointer<InstrumentsViewModel> self(this);
    QCoro::Task<> sync = _hub->syncSources(_sources);
    co_await std::move(sync);
    if (!self || _disposed)
        co_return;
    _scheduleRetryIfNeeded();
    QCoro::Task<> binding = _syncDeviceLocationBinding();
    co_await std::move(binding);
    if (!self || _disposed)
        co_return;
    _loaded = true;
    _notify();
}

void InstrumentsViewModel::_persist()
{
    if (!NmeaSourceStore(_env.preferences).save(_sources, _matrix))
        qCWarning(lcInstruments) << "Could not store the instrument sources";
}

// ---- device location ----

bool InstrumentsViewModel::_instrumentPositionFresh() const
{
    return std::any_of(_sources.begin(), _sources.end(), [this](const NmeaSourceConfig& source) {
        return _connectable(source) && source.providesKind(NmeaDataKind::position)
               && SourceLiveSignalsMaps::of(_liveSignals, source.id).position;
    });
}

QCoro::Task<> InstrumentsViewModel::_syncDeviceLocationBinding()
{
    _queuedBinding = _instrumentPositionFresh();
    QPointer<InstrumentsViewModel> self(this);
    QCoro::Task<> queued = _bindings.run([self]() -> QCoro::Task<> {
        if (!self || self->_disposed)
            co_return;
        QCoro::Task<> apply = self->_applyDeviceLocationBinding();
        co_await std::move(apply);
    });
    co_await std::move(queued);
}

QCoro::Task<> InstrumentsViewModel::_applyDeviceLocationBinding()
{
    // Read when the binding runs, so that a queued binding acts on the newest state.
    const bool instrumentActive = _instrumentPositionFresh();
    _location.setInstrumentPositionActive(instrumentActive);
    QPointer<InstrumentsViewModel> self(this);
    if (instrumentActive) {
        QCoro::Task<> stop = _location.stopDeviceUpdates();
        co_await std::move(stop);
        if (!self)
            co_return;
        disconnect(_deviceFixes);
        co_return;
    }
    QCoro::Task<> start = _location.startDeviceUpdates();
    co_await std::move(start);
    if (!self || _disposed)
        co_return;
    disconnect(_deviceFixes);
    _deviceFixes = connect(&_location.devicePositions(), &PositionFixStream::fixReceived, this,
                           [this](const PositionFix& fix) { _fusion->ingestDevicePosition(fix); });
}

void InstrumentsViewModel::_followLiveSignals(const SourceLiveSignalsMap& live)
{
    _liveSignals = live;
    if (_loaded && !_disposed && _queuedBinding != _instrumentPositionFresh())
        detach(_syncDeviceLocationBinding(), QStringLiteral("device location binding"));
    _notifyCoalesced();
}

// ---- retries ----

void InstrumentsViewModel::_scheduleRetryIfNeeded()
{
    // During an attempt its links pass through "connecting", which would reset the back-off to
    // 3 s before every attempt; the attempt checks again once it has ended.
    if (_disposed || _retryInFlight)
        return;
    const bool anyConnectable = std::any_of(_sources.begin(), _sources.end(), &_connectable);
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

void InstrumentsViewModel::_cancelRetry()
{
    if (_retryTimer)
        _env.timers.cancel(*std::exchange(_retryTimer, std::nullopt));
}

QCoro::Task<> InstrumentsViewModel::_retryAttempt()
{
    if (_disposed || !_enabled || !std::any_of(_sources.begin(), _sources.end(), &_connectable))
        co_return;
    const NmeaLinkStatusMap statuses = _hub->statuses();
    const qint64 failed = std::count_if(statuses.begin(), statuses.end(),
                                        [](const NmeaLinkStatusEntry& entry) { return isDown(entry.status); });
    _env.telemetry.trackRetry(_retryDelay.count(), failed, _sources.size());
    _retryDelay = std::min(_retryDelay * 2, kMaxRetryDelay);
    QPointer<InstrumentsViewModel> self(this);
    _retryInFlight = true;
    QCoro::Task<> reconnect = _hub->reconnectFailed(_sources);
    co_await std::move(reconnect);
    if (!self)
        co_return;
    _retryInFlight = false;
    _scheduleRetryIfNeeded();
}

// ---- notifications ----

void InstrumentsViewModel::_notify()
{
    if (_disposed)
        return;
    if (_coalesceTimer)
        _env.timers.cancel(*std::exchange(_coalesceTimer, std::nullopt));
    _lastNotifyMs = _env.clock.nowMillis();
    emit changed();
}

void InstrumentsViewModel::_notifyCoalesced()
{
    if (_disposed || _coalesceTimer)
        return;
    const qint64 now = _env.clock.nowMillis();
    const qint64 since = _lastNotifyMs ? now - *_lastNotifyMs : kCoalesceInterval.count();
    if (since >= kCoalesceInterval.count() || since < 0) {
        _notify();
        return;
    }
    _coalesceTimer = _env.timers.start(kCoalesceInterval - std::chrono::milliseconds(since), this, [this] {
        _coalesceTimer.reset();
        _notify();
    });
}

// ---- sources ----

NmeaSourceConfig InstrumentsViewModel::newSource(const QString& name, NmeaTransport transport) const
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

bool InstrumentsViewModel::_connectionChanged(const std::optional<NmeaSourceConfig>& before,
                                              const NmeaSourceConfig& after)
{
    if (!before)
        return true;
    return before->transport != after.transport || before->host != after.host || before->port != after.port
           || before->serialPort != after.serialPort || before->baudRate != after.baudRate
           || before->enabled != after.enabled;
}

void InstrumentsViewModel::_trackSource(const QString& action, const NmeaSourceConfig& source,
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

QCoro::Task<> InstrumentsViewModel::upsertSource(NmeaSourceConfig config)
{
    if (_disposed)
        co_return;
    const auto existing = std::find_if(_sources.begin(), _sources.end(),
                                       [&config](const NmeaSourceConfig& s) { return s.id == config.id; });
    const std::optional<NmeaSourceConfig> before =
        existing != _sources.end() ? std::optional<NmeaSourceConfig>(*existing) : std::nullopt;
    const bool changed = _connectionChanged(before, config);

    QList<NmeaSourceConfig> next = _sources;
    const auto at = std::find_if(next.begin(), next.end(),
                                 [&config](const NmeaSourceConfig& s) { return s.id == config.id; });
    if (at != next.end())
        *at = config;
    else
        next.append(config);
    _sources = next;
    _matrix = _matrix.ensureSources(_sources);
    _notify();
    _persist();
    _trackSource(before ? QStringLiteral("updated") : QStringLiteral("added"), config, changed);

    QPointer<InstrumentsViewModel> self(this);
    if (_enabled && changed) {
        QCoro::Task<> sync = _hub->syncSources(_sources);
        co_await std::move(sync);
        if (!self || _disposed)
            co_return;
    }
    QCoro::Task<> binding = _syncDeviceLocationBinding();
    co_await std::move(binding);
}

QCoro::Task<> InstrumentsViewModel::removeSource(QString id)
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
    if (_expandedSourceId == id)
        _expandedSourceId.reset();
    _notify();
    _persist();
    if (removed)
        _trackSource(QStringLiteral("removed"), *removed, std::nullopt);

    QPointer<InstrumentsViewModel> self(this);
    if (_enabled) {
        QCoro::Task<> sync = _hub->syncSources(_sources);
        co_await std::move(sync);
        if (!self || _disposed)
            co_return;
    }
    QCoro::Task<> binding = _syncDeviceLocationBinding();
    co_await std::move(binding);
}

QCoro::Task<> InstrumentsViewModel::setMatrix(NavFailoverMatrix matrix)
{
    if (_disposed)
        co_return;
    _matrix = matrix.ensureSources(_sources);
    _notify();
    _persist();
}

QCoro::Task<> InstrumentsViewModel::reorderMaster(NmeaDataKind kind, int from, int to)
{
    if (kind == NmeaDataKind::ais)
        co_return;
    QStringList order = _matrix.orderFor(kind);
    if (order.isEmpty() || from < 0 || from >= order.size() || to < 0 || to >= order.size() || from == to)
        co_return;
    const QString id = order.takeAt(from);
    order.insert(to, id);
    QCoro::Task<> set = setMatrix(_matrix.withOrder(kind, order));
    co_await std::move(set);
}

QCoro::Task<> InstrumentsViewModel::setEnabled()
{
    if (_enabled || _disposed)
        co_return;
    _enabled = true;
    _notify();
    if (!_env.preferences.setBool(kEnabledKey, true))
        qCWarning(lcInstruments) << "Could not store" << kEnabledKey;
    const qint64 connectable = std::count_if(_sources.begin(), _sources.end(), &_connectable);
    _env.telemetry.trackEnabled(connectable, _sources.size());
    QPointer<InstrumentsViewModel> self(this);
    QCoro::Task<> sync = _hub->syncSources(_sources);
    co_await std::move(sync);
    if (self)
        _scheduleRetryIfNeeded();
}

void InstrumentsViewModel::setExpandedSourceId(std::optional<QString> id)
{
    _expandedSourceId = std::move(id);
    _notify();
}

QStringList InstrumentsViewModel::availableSerialPorts(bool force)
{
    const qint64 now = _env.clock.nowMillis();
    if (!force && !_serialPortCache.isEmpty() && _serialPortCacheMs
        && now - *_serialPortCacheMs < kSerialPortCacheAge.count() && now >= *_serialPortCacheMs)
        return _serialPortCache;
    _serialPortCache = NmeaStreamService::listSerialPorts(_env.serialPorts);
    _serialPortCacheMs = now;
    return _serialPortCache;
}

// ---- discovery ----

QCoro::Task<QStringList> InstrumentsViewModel::scan()
{
    if (_isScanning || _disposed)
        co_return QStringList();
    _isScanning = true;
    _scanCancelRequested = false;
    _scanProgress.reset();
    _notify();
    const qint64 startMs = _env.clock.nowMillis();
    const auto elapsedMs = [this, startMs] { return _env.clock.nowMillis() - startMs; };
    QPointer<InstrumentsViewModel> self(this);
    // Runs on every way out of the scan, the failure included.
    struct EndScan {
        QPointer<InstrumentsViewModel> view;
        ~EndScan()
        {
            if (!view)
                return;
            view->_isScanning = false;
            view->_scanProgress.reset();
            view->_notify();
        }
    } endScan{self};

    try {
        QSet<QString> known;
        for (const NmeaSourceConfig& source : std::as_const(_sources)) {
            if (!source.hasValidEndpoint())
                continue;
            known.insert(source.transport == NmeaTransport::udp ? AisEndpoint::udpKey(source.port)
                                                                 : AisEndpoint::tcpKey(source.host, source.port));
        }
        QCoro::Task<QList<AisEndpoint>> discovery =
            _discovery->scan(known, experimentalFeaturesEnabled(), [self](const QString& label) {
                if (!self || self->_scanProgress == label)
                    return;
                self->_scanProgress = label;
                self->_notify();
            });
        const QList<AisEndpoint> found = co_await std::move(discovery);
        if (!self)
            co_return QStringList();
        if (_scanCancelRequested) {
            _env.telemetry.trackScan({.outcome = QStringLiteral("cancelled"),
                                      .foundCount = found.size(),
                                      .addedCount = 0,
                                      .durationMs = elapsedMs()});
            co_return QStringList();
        }

        const qint64 scanMicros = _env.clock.nowMicros();
        QStringList labels;
        for (const AisEndpoint& endpoint : found) {
            if (_scanCancelRequested)
                break;
            NmeaSourceConfig source;
            source.id = _sources.isEmpty() && labels.isEmpty()
                            ? NmeaSourceStore::kLegacySourceId
                            : QStringLiteral("src_%1_%2").arg(scanMicros).arg(labels.size());
            source.name = endpoint.label.value_or(endpoint.isUdp ? QStringLiteral("UDP") : QStringLiteral("AIS"));
            source.transport = endpoint.isUdp ? NmeaTransport::udp : NmeaTransport::tcp;
            source.host = endpoint.isUdp ? QString() : endpoint.host;
            source.port = endpoint.port;
            if (endpoint.capabilities.hasAis || endpoint.capabilities.hasNavigation) {
                source.provides.clear();
                if (endpoint.capabilities.hasAis)
                    source.provides.append(NmeaDataKind::ais);
                if (endpoint.capabilities.hasNavigation)
                    source.provides.append({NmeaDataKind::position, NmeaDataKind::heading, NmeaDataKind::speed});
            }
            source.enabled = true;
            source.serialPort = QString();
            source.baudRate = NmeaSourceConfig::kDefaultBaudRate;
            QCoro::Task<> add = upsertSource(source);
            co_await std::move(add);
            if (!self)
                co_return QStringList();
            labels.append(endpoint.label.value_or(endpoint.text()));
        }

        if (labels.isEmpty()) {
            _env.telemetry.trackScan({.outcome = QStringLiteral("empty"), .durationMs = elapsedMs()});
            co_return QStringList();
        }
        if (!_enabled) {
            QCoro::Task<> enable = setEnabled();
            co_await std::move(enable);
            if (!self)
                co_return labels;
        }
        _env.telemetry.trackScan({.outcome = _scanCancelRequested ? QStringLiteral("cancelled") : QStringLiteral("success"),
                                  .foundCount = labels.size(),
                                  .addedCount = labels.size(),
                                  .durationMs = elapsedMs()});
        co_return labels;
    } catch (const std::exception& error) {
        if (self) {
            const TrackedError tracked = TrackedError::from(error);
            _env.telemetry.trackScan({.outcome = QStringLiteral("error"),
                                      .durationMs = elapsedMs(),
                                      .error = tracked.message});
            _env.telemetry.trackException(tracked, QStringLiteral("instruments.scan"));
        }
        throw;
    }
}

void InstrumentsViewModel::cancelScan()
{
    _scanCancelRequested = true;
    if (_discovery)
        _discovery->cancel();
}

QCoro::Task<> InstrumentsViewModel::dispose()
{
    if (_disposed)
        co_return;
    cancelScan();
    _cancelRetry();
    if (_coalesceTimer)
        _env.timers.cancel(*std::exchange(_coalesceTimer, std::nullopt));
    for (const QMetaObject::Connection& connection : std::exchange(_subscriptions, {}))
        disconnect(connection);
    disconnect(_deviceFixes);
    _disposed = true;
    _fusion->dispose();
    _aisService->dispose();
    QCoro::Task<> hubDisposal = _hub->dispose();
    co_await std::move(hubDisposal);
}
