#pragma once

#include "core/data/models/active_nav_sources.h"
#include "core/data/models/nav_failover_matrix.h"
#include "core/data/models/nmea_link_status_map.h"
#include "core/data/models/nmea_source_config.h"
#include "core/data/models/position_fix_stream.h"
#include "core/data/models/source_live_signals.h"
#include "core/data/services/instruments/discovery/discovery_tables.h"
#include "core/utils/async/serial_task_queue.h"
#include "core/utils/timer_source.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class AisDiscoveryService;
class AisService;
class Clock;
class InstrumentsTelemetry;
class NmeaInstrumentHub;
class OwnLocationService;
class OwnShipPositionSource;
class PreferenceStore;
class SerialPortBackend;

// What the instruments view model works with. None of it is owned; all of it must outlive the
// view model.
struct InstrumentsEnvironment {
    PreferenceStore& preferences;
    const Clock& clock;
    TimerSource& timers;
    SerialPortBackend& serialPorts;
    InstrumentsTelemetry& telemetry;
    // Where discovery looks; the application's tables unless a test gives loopback ones.
    DiscoveryTables discovery = DiscoveryTables::defaults();
    // The timers of discovery's probes; `timers` when none.
    TimerSource* discoveryTimers = nullptr;

    // The application's: the system clock and timers, libserialport, and telemetry forwarded to
    // TelemetryService.
    static InstrumentsEnvironment application(PreferenceStore& preferences);
};

// Everything the user configures about ship instruments: the sources and the failover matrix
// (kept under "instruments_sources" and "instruments_matrix"), links kept connected with a retry
// back-off of 3, 6, 12, 24 and then 30 s, discovery scans that add what they find, and the live
// state of the fusion. Owns the instrument hub, the AIS service, the own-ship fusion and the
// discovery service.
//
// Device location: while an enabled source with a valid endpoint that provides position has
// delivered a position within the last 8 s, the platform's location updates are stopped; when it
// goes stale they start again and the device's fixes flow into the fusion, where
// "device_location" is the last source of every order. Bindings run one after another.
//
// Notifies changed() after each change; changes coming from the live signals and the AIS state
// are coalesced to at most one notification per 100 ms.
class InstrumentsViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kInitialRetryDelay{3000};
    static constexpr std::chrono::milliseconds kMaxRetryDelay{30000};
    static constexpr std::chrono::milliseconds kCoalesceInterval{100};
    static constexpr std::chrono::milliseconds kSerialPortCacheAge{5000};
    static inline const QString kEnabledKey = QStringLiteral("instruments_enabled");

    // `experimentalFeaturesEnabled` is asked whenever a scan needs the switch. Starts loading the
    // stored sources without waiting. Does not take ownership of `location`, which must outlive
    // the view model.
    InstrumentsViewModel(std::function<bool()> experimentalFeaturesEnabled, OwnLocationService& location,
                         InstrumentsEnvironment environment, QObject* parent = nullptr);
    ~InstrumentsViewModel() override;

    // The fused own-ship fixes, for OwnLocationService::attachExternalSource.
    PositionFixStream* positions();
    AisService& aisService() { return *_aisService; }
    OwnShipPositionSource& fusion() { return *_fusion; }
    NmeaInstrumentHub& hub() { return *_hub; }

    QList<NmeaSourceConfig> sources() const { return _sources; }
    const NavFailoverMatrix& matrix() const { return _matrix; }
    const ActiveNavSources& activeSources() const { return _activeSources; }
    const SourceLiveSignalsMap& liveSignals() const { return _liveSignals; }
    bool enabled() const { return _enabled; }
    // The stored state has been loaded, the links synced and device location bound once.
    bool isLoaded() const { return _loaded; }
    bool isScanning() const { return _isScanning; }
    const std::optional<QString>& scanProgress() const { return _scanProgress; }
    const std::optional<QString>& expandedSourceId() const { return _expandedSourceId; }
    NmeaLinkStatusMap sourceStatuses() const;
    bool experimentalFeaturesEnabled() const;
    std::chrono::milliseconds retryDelay() const { return _retryDelay; }
    bool retryPending() const { return _retryTimer.has_value(); }

    // A new record, not stored: id "src_" + microseconds, enabled, every kind, TCP to 127.0.0.1:10110
    // or UDP port 10112 or serial at 38400 baud.
    NmeaSourceConfig newSource(const QString& name, NmeaTransport transport) const;
    // Adds or replaces by id; the link reconnects only when what it connects to changed.
    QCoro::Task<> upsertSource(NmeaSourceConfig config);
    QCoro::Task<> removeSource(QString id);
    QCoro::Task<> setMatrix(NavFailoverMatrix matrix);
    // Moves the id at `from` to `to` in the order of `kind`; nothing for ais, equal or out-of-range
    // indexes.
    QCoro::Task<> reorderMaster(NmeaDataKind kind, int from, int to);
    // Switches instruments on; there is no way to switch them off.
    QCoro::Task<> setEnabled();
    void setExpandedSourceId(std::optional<QString> id);
    // The system's serial ports; a non-empty list read less than 5 s ago is answered again unless
    // `force`.
    QStringList availableSerialPorts(bool force = false);

    // Runs a discovery scan and adds every feed found as an enabled source; the labels of those
    // added. Empty when nothing was added, when cancelled before adding, or while a scan runs.
    QCoro::Task<QStringList> scan();
    void cancelScan();

    // Stops scanning, timers and subscriptions and disposes of the fusion, the AIS service and the
    // hub; nothing is notified afterwards.
    QCoro::Task<> dispose();

signals:
    void changed();

private:
    QCoro::Task<> _load();
    void _persist();
    bool _instrumentPositionFresh() const;
    // Queues a device-location binding behind the running one.
    QCoro::Task<> _syncDeviceLocationBinding();
    QCoro::Task<> _applyDeviceLocationBinding();
    void _followLiveSignals(const SourceLiveSignalsMap& live);
    void _scheduleRetryIfNeeded();
    QCoro::Task<> _retryAttempt();
    void _cancelRetry();
    void _notify();
    void _notifyCoalesced();
    void _trackSource(const QString& action, const NmeaSourceConfig& source, std::optional<bool> connectionChanged);
    static bool _connectionChanged(const std::optional<NmeaSourceConfig>& before, const NmeaSourceConfig& after);
    static bool _connectable(const NmeaSourceConfig& source);

    std::function<bool()> _experimentalFeaturesEnabled;
    OwnLocationService& _location;
    InstrumentsEnvironment _env;
    std::unique_ptr<NmeaInstrumentHub> _hub;
    std::unique_ptr<AisService> _aisService;
    std::unique_ptr<OwnShipPositionSource> _fusion;
    std::unique_ptr<AisDiscoveryService> _discovery;

    QList<NmeaSourceConfig> _sources;
    NavFailoverMatrix _matrix;
    ActiveNavSources _activeSources;
    SourceLiveSignalsMap _liveSignals;
    bool _enabled = false;
    bool _loaded = false;
    bool _disposed = false;
    std::optional<TimerSource::TimerId> _retryTimer;
    std::chrono::milliseconds _retryDelay = kInitialRetryDelay;
    // A reconnection attempt runs; the statuses it passes through (connecting) decide nothing.
    bool _retryInFlight = false;
    bool _isScanning = false;
    bool _scanCancelRequested = false;
    std::optional<QString> _scanProgress;
    std::optional<QString> _expandedSourceId;
    QStringList _serialPortCache;
    std::optional<qint64> _serialPortCacheMs;

    // Device location: the fix subscription, the binding last queued, and the queue.
    QMetaObject::Connection _deviceFixes;
    std::optional<bool> _queuedBinding;
    SerialTaskQueue _bindings{QStringLiteral("device location binding")};

    std::optional<qint64> _lastNotifyMs;
    std::optional<TimerSource::TimerId> _coalesceTimer;
    QList<QMetaObject::Connection> _subscriptions;
};
