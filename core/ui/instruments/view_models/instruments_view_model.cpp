/*
 * Sits between the instruments session and the screen: it turns the session's signals into
 * changed(), passes source and matrix edits on, and decides whether the device's location updates
 * run. Construction starts a load; once that load and its first location binding are done, live
 * signals may queue further bindings, and each reads the state again when it runs. The coroutines
 * test a QPointer after a wait before they touch members, because the view model may have been
 * destroyed meanwhile. _stop() cuts the subscriptions and raises _disposed, after which _notify()
 * is silent and edits of sources and matrix return at once.
 */
#include "core/ui/instruments/view_models/instruments_view_model.h"

#include "core/data/services/instruments/discovery/ais_discovery_service.h"
#include "core/data/services/instruments/fusion/own_ship_position_source.h"
#include "core/data/services/instruments/links/nmea_instrument_hub.h"
#include "core/data/services/instruments/links/nmea_stream_service.h"
#include "core/data/services/instruments/links/serial_port_backend.h"
#include "core/data/services/instruments/nmea_source_store.h"
#include "core/data/services/instruments/telemetry/instruments_telemetry.h"
#include "core/data/services/location/own_location_service.h"
#include "core/utils/async/await_started.h"
#include "core/utils/async/detach.h"
#include "core/utils/clock.h"
#include "core/utils/log_categories.h"
#include "core/utils/telemetry/tracked_error.h"

#include <QPointer>
#include <QSet>

#include <algorithm>
#include <exception>

// The references are read out of `environment` before it is moved into the session. This depends
// on the declaration order in the header, where _session comes after _clock, _timers, _telemetry
// and _serialPorts; moving _session above them would make them read from a moved-from object.
InstrumentsViewModel::InstrumentsViewModel(std::function<bool()> experimentalFeaturesEnabled,
                                           OwnLocationService& location, InstrumentsEnvironment environment,
                                           QObject* parent)
    : QObject(parent)
    , _experimentalFeaturesEnabled(std::move(experimentalFeaturesEnabled))
    , _location(location)
    , _clock(environment.clock)
    , _timers(environment.timers)
    , _telemetry(environment.telemetry)
    , _serialPorts(environment.serialPorts)
    , _session(std::make_unique<InstrumentsSession>(std::move(environment)))
{
    // Configuration changes are notified at once, while live state goes through the 100 ms limit.
    // The connections are kept so that _stop() can cut them before the session is torn down.
    _subscriptions.append(connect(_session.get(), &InstrumentsSession::changed, this, [this] { _notify(); }));
    _subscriptions.append(
        connect(_session.get(), &InstrumentsSession::liveStateChanged, this, [this] { _notifyCoalesced(); }));
    _subscriptions.append(connect(_session.get(), &InstrumentsSession::liveSignalsChanged, this,
                                  &InstrumentsViewModel::_followLiveSignals));

    // A constructor cannot wait, so the load runs detached, and _loaded stays false until it has
    // finished.
    detach(_load(), QStringLiteral("loading instrument sources"));
}

InstrumentsViewModel::~InstrumentsViewModel()
{
    // After dispose() the stop has already been done. Otherwise it has to run here, in the
    // destructor's body, while _session and the other members still exist.
    if (!_disposed)
        _stop();
    // The session stops its own services; the hub's links close their sockets and ports in their
    // own destructors.
}

void InstrumentsViewModel::_stop()
{
    // Raises _scanCancelRequested too, so a scan that is in the middle of adding sources leaves
    // its loop after the current one.
    cancelScan();
    if (_coalesceTimer)
        _timers.cancel(*std::exchange(_coalesceTimer, std::nullopt));
    for (const QMetaObject::Connection& connection : std::exchange(_subscriptions, {}))
        disconnect(connection);
    disconnect(_deviceFixes);
    _disposed = true;
}

PositionFixStream* InstrumentsViewModel::positions()
{
    return _session ? &_session->positions() : nullptr;
}

NmeaLinkStatusMap InstrumentsViewModel::sourceStatuses() const
{
    return _session->sourceStatuses();
}

bool InstrumentsViewModel::experimentalFeaturesEnabled() const
{
    return _experimentalFeaturesEnabled && _experimentalFeaturesEnabled();
}

// ---- load ----

QCoro::Task<> InstrumentsViewModel::_load()
{
    // Becomes null when the view model is destroyed during the wait. It has to be tested before
    // _disposed, since reading a member of a destroyed object is undefined.
    QPointer<InstrumentsViewModel> self(this);
    QCoro::Task<> rebind = _changeThenRebind(_session->load());
    co_await Async::awaitStarted(rebind);
    if (!self || _disposed)
        co_return;
    // Set only after the first binding, so that _followLiveSignals() queues none of its own while
    // the load is still under way.
    _loaded = true;
    _notify();
}

QCoro::Task<> InstrumentsViewModel::_changeThenRebind(QCoro::Task<> change)
{
    QPointer<InstrumentsViewModel> self(this);
    co_await Async::awaitStarted(change);
    if (!self || _disposed)
        co_return;
    // Editing the sources can change whether an instrument position counts as fresh, so the
    // binding is repeated after each such change, even when the state turns out the same.
    QCoro::Task<> binding = _syncDeviceLocationBinding();
    co_await Async::awaitStarted(binding);
}

// ---- device location ----

QCoro::Task<> InstrumentsViewModel::_syncDeviceLocationBinding()
{
    // Recorded when the binding is queued, not when it has run. Live signals arriving while it
    // waits compare equal to it and queue no duplicates.
    _queuedBinding = _session->instrumentPositionFresh();
    QPointer<InstrumentsViewModel> self(this);
    QCoro::Task<> queued = _bindings.run([self]() -> QCoro::Task<> {
        if (!self || self->_disposed)
            co_return;
        QCoro::Task<> apply = self->_applyDeviceLocationBinding();
        co_await Async::awaitStarted(apply);
    });
    co_await Async::awaitStarted(queued);
}

QCoro::Task<> InstrumentsViewModel::_applyDeviceLocationBinding()
{
    // Read when the binding runs, so that a queued binding acts on the newest state.
    const bool instrumentActive = _session->instrumentPositionFresh();
    _location.setInstrumentPositionActive(instrumentActive);
    QPointer<InstrumentsViewModel> self(this);
    if (instrumentActive) {
        QCoro::Task<> stop = _location.stopDeviceUpdates();
        co_await Async::awaitStarted(stop);
        // Only destruction matters here: after a dispose() the disconnect below is still harmless,
        // whereas the start path must not connect again and therefore tests _disposed as well.
        if (!self)
            co_return;
        disconnect(_deviceFixes);
        co_return;
    }
    QCoro::Task<> start = _location.startDeviceUpdates();
    co_await Async::awaitStarted(start);
    if (!self || _disposed)
        co_return;
    // Two starts can follow each other, for instance when a source is edited while no instrument
    // position is fresh. Without this disconnect each device fix would then reach the fusion
    // twice.
    disconnect(_deviceFixes);
    // A bare pointer to an object the session owns; _stop() disconnects _deviceFixes before the
    // session is destroyed, which keeps the lambda from using it afterwards.
    OwnShipPositionSource* fusion = &_session->fusion();
    _deviceFixes = connect(&_location.devicePositions(), &PositionFixStream::fixReceived, this,
                           [fusion](const PositionFix& fix) { fusion->ingestDevicePosition(fix); });
}

void InstrumentsViewModel::_followLiveSignals()
{
    // Live signals come often, but only a flip matters: with false queued last, the first signal
    // that finds the position fresh queues a binding, and later ones find true equal to true and
    // do nothing.
    if (_loaded && !_disposed && _queuedBinding != _session->instrumentPositionFresh())
        detach(_syncDeviceLocationBinding(), QStringLiteral("device location binding"));
}

// ---- notifications ----

void InstrumentsViewModel::_notify()
{
    if (_disposed)
        return;
    // This notification covers the one the timer was waiting to send, so the timer is dropped
    // rather than firing a second time.
    if (_coalesceTimer)
        _timers.cancel(*std::exchange(_coalesceTimer, std::nullopt));
    // Immediate notifications also start a new 100 ms window for the coalesced ones. The time is
    // stored before the signal goes out, so a slot that calls back in sees the new window.
    _lastNotifyMs = _clock.nowMillis();
    emit changed();
}

void InstrumentsViewModel::_notifyCoalesced()
{
    // A running timer will report this change too, since listeners read the state when changed()
    // arrives.
    if (_disposed || _coalesceTimer)
        return;
    const qint64 now = _clock.nowMillis();
    // Before the first notification the full interval counts as elapsed, so that one goes out
    // without delay.
    const qint64 since = _lastNotifyMs ? now - *_lastNotifyMs : kCoalesceInterval.count();
    // A negative value means the clock was set back. Without this case a step back of 5000 ms
    // would make the timer wait 5100 ms.
    if (since >= kCoalesceInterval.count() || since < 0) {
        _notify();
        return;
    }
    // Waits only for the rest of the window: after a notification at 1000 ms, a change at 1030
    // starts a 70 ms timer, one at 1060 joins it, and both are reported at about 1100.
    _coalesceTimer = _timers.start(kCoalesceInterval - std::chrono::milliseconds(since), this, [this] {
        // Cleared first, so that _notify() does not try to cancel a timer that has already fired.
        _coalesceTimer.reset();
        _notify();
    });
}

// ---- sources ----

SourceLiveSignals InstrumentsViewModel::liveSignalsOf(const QString& sourceId) const
{
    for (const SourceLiveSignalsEntry& entry : liveSignals()) {
        if (entry.sourceId == sourceId)
            return entry.live;
    }
    return SourceLiveSignalsMaps::of(_session->fusion().liveSignals(), sourceId);
}

NmeaSourceConfig InstrumentsViewModel::newSource(const QString& name, NmeaTransport transport) const
{
    return _session->newSource(name, transport);
}

QCoro::Task<> InstrumentsViewModel::upsertSource(NmeaSourceConfig config)
{
    if (_disposed)
        co_return;
    QCoro::Task<> rebind = _changeThenRebind(_session->upsertSource(std::move(config)));
    co_await Async::awaitStarted(rebind);
}

QCoro::Task<> InstrumentsViewModel::removeSource(QString id)
{
    if (_disposed)
        co_return;
    // Compared before `id` is moved into the session below, and cleared before the removal so that
    // listeners are not left with an expanded source that is gone.
    if (_expandedSourceId == id)
        _expandedSourceId.reset();
    QCoro::Task<> rebind = _changeThenRebind(_session->removeSource(std::move(id)));
    co_await Async::awaitStarted(rebind);
}

QCoro::Task<> InstrumentsViewModel::setMatrix(NavFailoverMatrix matrix)
{
    if (_disposed)
        co_return;
    QCoro::Task<> set = _session->setMatrix(std::move(matrix));
    co_await Async::awaitStarted(set);
}

QCoro::Task<> InstrumentsViewModel::reorderMaster(NmeaDataKind kind, int from, int to)
{
    if (_disposed)
        co_return;
    QCoro::Task<> reorder = _session->reorderMaster(kind, from, to);
    co_await Async::awaitStarted(reorder);
}

QCoro::Task<> InstrumentsViewModel::setEnabled()
{
    if (_disposed)
        co_return;
    QCoro::Task<> enable = _session->setEnabled();
    co_await Async::awaitStarted(enable);
}

void InstrumentsViewModel::setExpandedSourceId(std::optional<QString> id)
{
    _expandedSourceId = std::move(id);
    _notify();
}

QStringList InstrumentsViewModel::availableSerialPorts(bool force)
{
    const qint64 now = _clock.nowMillis();
    // An empty list is not reused, so a port plugged in later shows on the next call. A list read
    // at 10000 ms serves calls up to 14999; at 15000, or if the clock went back before 10000, the
    // ports are read again.
    if (!force && !_serialPortCache.isEmpty() && _serialPortCacheMs
        && now - *_serialPortCacheMs < kSerialPortCacheAge.count() && now >= *_serialPortCacheMs)
        return _serialPortCache;
    _serialPortCache = NmeaStreamService::listSerialPorts(_serialPorts);
    _serialPortCacheMs = now;
    return _serialPortCache;
}

// ---- discovery ----

QCoro::Task<QStringList> InstrumentsViewModel::scan()
{
    if (_isScanning || _disposed)
        co_return QStringList();
    _isScanning = true;
    // An earlier cancelScan(), even one made while no scan ran, leaves the flag raised.
    _scanCancelRequested = false;
    _scanProgress.reset();
    _notify();
    const qint64 startMs = _clock.nowMillis();
    // Reads _clock through `this`, so it may be called only where `self` has been found alive.
    const auto elapsedMs = [this, startMs] { return _clock.nowMillis() - startMs; };
    QPointer<InstrumentsViewModel> self(this);
    // Runs on every way out of the scan, the failure included.
    struct EndScan {
        // Guards the case where the scan's coroutine outlives the view model. After a mere
        // dispose() the flags are still reset, and _notify() stays silent by itself.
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
        // Endpoints already configured, disabled sources included, as keys for the discovery. UDP
        // is identified by its port alone, other transports by host and port.
        QSet<QString> known;
        for (const NmeaSourceConfig& source : _session->sources()) {
            if (!source.hasValidEndpoint())
                continue;
            known.insert(source.transport == NmeaTransport::udp ? AisEndpoint::udpKey(source.port)
                                                                : AisEndpoint::tcpKey(source.host, source.port));
        }
        QCoro::Task<QList<AisEndpoint>> discovery = _session->discovery().scan(known, experimentalFeaturesEnabled(),
                                                                               [self](const QString& label) {
                                                                                   if (!self
                                                                                       || self->_scanProgress == label)
                                                                                       return;
                                                                                   self->_scanProgress = label;
                                                                                   self->_notify();
                                                                               });
        const QList<AisEndpoint> found = co_await Async::awaitStarted(discovery);
        if (!self)
            co_return QStringList();
        // A cancel during discovery discards what was found: the count is reported, but nothing is
        // added.
        if (_scanCancelRequested) {
            _telemetry.trackScan({.outcome = QStringLiteral("cancelled"),
                                  .foundCount = found.size(),
                                  .addedCount = 0,
                                  .durationMs = elapsedMs()});
            co_return QStringList();
        }

        const qint64 scanMicros = _clock.nowMicros();
        QStringList labels;
        for (const AisEndpoint& endpoint : found) {
            if (_scanCancelRequested)
                break;
            NmeaSourceConfig source;
            // The very first source takes the legacy id. Others combine one time stamp per scan
            // with the number added so far, which keeps ids within a scan distinct: three finds on
            // an empty list give the legacy id, then suffixes _1 and _2.
            source.id = _session->sources().isEmpty() && labels.isEmpty()
                            ? NmeaSourceStore::kLegacySourceId
                            : QStringLiteral("src_%1_%2").arg(scanMicros).arg(labels.size());
            source.name = endpoint.label.value_or(endpoint.isUdp ? QStringLiteral("UDP") : QStringLiteral("AIS"));
            source.transport = endpoint.isUdp ? NmeaTransport::udp : NmeaTransport::tcp;
            source.host = endpoint.isUdp ? QString() : endpoint.host;
            source.port = endpoint.port;
            // A feed with neither capability keeps the kinds a new NmeaSourceConfig starts with.
            // One with both ends up with ais, position, heading and speed.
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
            // Added one at a time, each awaited, so a cancel can take effect between two of them;
            // sources already added stay.
            QCoro::Task<> add = upsertSource(source);
            co_await Async::awaitStarted(add);
            if (!self)
                co_return QStringList();
            labels.append(endpoint.label.value_or(endpoint.text()));
        }

        if (labels.isEmpty()) {
            _telemetry.trackScan({.outcome = QStringLiteral("empty"), .durationMs = elapsedMs()});
            co_return QStringList();
        }
        // Finding a feed also switches instruments on, as the new sources were added to be used.
        if (!_session->enabled()) {
            QCoro::Task<> enable = setEnabled();
            co_await Async::awaitStarted(enable);
            if (!self)
                co_return labels;
        }
        // A cancel that came while adding still returns the labels: stopped after two sources, the
        // outcome is "cancelled" and both counts are 2.
        _telemetry.trackScan({.outcome = _scanCancelRequested ? QStringLiteral("cancelled") : QStringLiteral("success"),
                              .foundCount = labels.size(),
                              .addedCount = labels.size(),
                              .durationMs = elapsedMs()});
        co_return labels;
    } catch (const std::exception& error) {
        if (self) {
            const TrackedError tracked = TrackedError::from(error);
            _telemetry.trackScan(
                {.outcome = QStringLiteral("error"), .durationMs = elapsedMs(), .error = tracked.message});
            _telemetry.trackException(tracked, QStringLiteral("instruments.scan"));
        }
        // Passed on after the telemetry, so the caller must handle a failed scan; `endScan` resets
        // the scanning state on the way out.
        throw;
    }
}

void InstrumentsViewModel::cancelScan()
{
    // Only a request: isScanning() stays true until the scan() coroutine has noticed it and ended.
    _scanCancelRequested = true;
    if (_session)
        _session->discovery().cancel();
}

QCoro::Task<> InstrumentsViewModel::dispose()
{
    if (_disposed)
        co_return;
    // Runs before the session's disposal, so nothing the session emits while shutting down reaches
    // the listeners. It also raises _disposed, so a second call returns at once without waiting
    // for the first.
    _stop();
    QCoro::Task<> session = _session->dispose();
    co_await Async::awaitStarted(session);
}
