#pragma once

#include "core/data/services/instruments/instruments_session.h"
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

class OwnLocationService;

// Everything the user configures about ship instruments: the sources and the failover matrix
// (kept under "instruments_sources" and "instruments_matrix"), links kept connected with a retry
// back-off of 3, 6, 12, 24 and then 30 s, discovery scans that add what they find, and the live
// state of the fusion. Owns the instruments session (the instrument hub, the AIS service, the
// own-ship fusion and the discovery service) and binds it to the device's location.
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
    static constexpr std::chrono::milliseconds kInitialRetryDelay = InstrumentsSession::kInitialRetryDelay;
    static constexpr std::chrono::milliseconds kMaxRetryDelay = InstrumentsSession::kMaxRetryDelay;
    static constexpr std::chrono::milliseconds kCoalesceInterval{100};
    static constexpr std::chrono::milliseconds kSerialPortCacheAge{5000};
    static inline const QString kEnabledKey = InstrumentsSession::kEnabledKey;

    // `experimentalFeaturesEnabled` is asked whenever a scan needs the switch. Starts loading the
    // stored sources without waiting. Does not take ownership of `location`, which must outlive
    // the view model.
    InstrumentsViewModel(std::function<bool()> experimentalFeaturesEnabled, OwnLocationService& location,
                         InstrumentsEnvironment environment, QObject* parent = nullptr);
    ~InstrumentsViewModel() override;

    // The fused own-ship fixes, for OwnLocationService::attachExternalSource.
    PositionFixStream* positions();
    InstrumentsSession& session() { return *_session; }
    AisService& aisService() { return _session->aisService(); }
    OwnShipPositionSource& fusion() { return _session->fusion(); }
    NmeaInstrumentHub& hub() { return _session->hub(); }

    QList<NmeaSourceConfig> sources() const { return _session->sources(); }
    const NavFailoverMatrix& matrix() const { return _session->matrix(); }
    const ActiveNavSources& activeSources() const { return _session->activeSources(); }
    const SourceLiveSignalsMap& liveSignals() const { return _session->liveSignals(); }
    // The live signals of one source: its entry of liveSignals(), else the fusion's current
    // signals for it (a source the fusion has not reported yet), else all false.
    SourceLiveSignals liveSignalsOf(const QString& sourceId) const;
    bool enabled() const { return _session->enabled(); }
    // The stored state has been loaded, the links synced and device location bound once.
    bool isLoaded() const { return _loaded; }
    bool isScanning() const { return _isScanning; }
    const std::optional<QString>& scanProgress() const { return _scanProgress; }
    const std::optional<QString>& expandedSourceId() const { return _expandedSourceId; }
    NmeaLinkStatusMap sourceStatuses() const;
    bool experimentalFeaturesEnabled() const;
    std::chrono::milliseconds retryDelay() const { return _session->retryDelay(); }
    bool retryPending() const { return _session->retryPending(); }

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
    // Runs `change` on the session (which ends once the links follow it), then rebinds device
    // location unless the view model went meanwhile.
    QCoro::Task<> _changeThenRebind(QCoro::Task<> change);
    // Queues a device-location binding behind the running one.
    QCoro::Task<> _syncDeviceLocationBinding();
    QCoro::Task<> _applyDeviceLocationBinding();
    void _followLiveSignals();
    void _notify();
    void _notifyCoalesced();
    void _stop();

    std::function<bool()> _experimentalFeaturesEnabled;
    OwnLocationService& _location;
    const Clock& _clock;
    TimerSource& _timers;
    InstrumentsTelemetry& _telemetry;
    SerialPortBackend& _serialPorts;
    std::unique_ptr<InstrumentsSession> _session;

    bool _loaded = false;
    bool _disposed = false;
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
