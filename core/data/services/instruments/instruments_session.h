#pragma once

#include "core/data/models/position_fix_stream.h"
#include "core/data/services/instruments/discovery/discovery_tables.h"
#include "core/data/services/instruments/models/active_nav_sources.h"
#include "core/data/services/instruments/models/nav_failover_matrix.h"
#include "core/data/services/instruments/models/nmea_link_status_map.h"
#include "core/data/services/instruments/models/nmea_source_config.h"
#include "core/data/services/instruments/models/source_live_signals.h"
#include "core/utils/timer_source.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class AisDiscoveryService;
class AisService;
class Clock;
class InstrumentsTelemetry;
class NmeaInstrumentHub;
class OwnShipPositionSource;
class PreferenceStore;
class SerialPortBackend;

// What an instruments session works with. None of it is owned; all of it must outlive the
// session.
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

    // The application's: the system clock and timers, libserialport, and spans on the
    // application's tracer.
    static InstrumentsEnvironment application(PreferenceStore& preferences);
};

// The ship instruments as one owned unit: the configured sources and the failover matrix (kept
// under "instruments_sources" and "instruments_matrix"), the instrument hub with their links, the
// AIS service, the own-ship fusion and the discovery service. Links that are down are
// reconnected after 3, 6, 12, 24 and then every 30 s while an enabled source has a valid
// endpoint.
//
// changed() follows each change of the sources, the matrix, the switch and the links' statuses;
// liveStateChanged() each change of the fusion's active sources or live signals and of the AIS
// state, which may come once per line.
class InstrumentsSession : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kInitialRetryDelay{3000};
    static constexpr std::chrono::milliseconds kMaxRetryDelay{30000};
    static inline const QString kEnabledKey = QStringLiteral("instruments_enabled");

    // Makes the hub, the AIS service, the fusion and discovery; nothing connects before load().
    explicit InstrumentsSession(InstrumentsEnvironment environment, QObject* parent = nullptr);
    ~InstrumentsSession() override;

    // Switches instruments on, reads the stored sources and syncs the links to them.
    QCoro::Task<> load();

    // The fused own-ship fixes.
    PositionFixStream& positions();
    AisService& aisService() { return *_aisService; }
    OwnShipPositionSource& fusion() { return *_fusion; }
    NmeaInstrumentHub& hub() { return *_hub; }
    AisDiscoveryService& discovery() { return *_discovery; }
    const InstrumentsEnvironment& environment() const { return _env; }

    const QList<NmeaSourceConfig>& sources() const { return _sources; }
    const NavFailoverMatrix& matrix() const { return _matrix; }
    const ActiveNavSources& activeSources() const { return _activeSources; }
    const SourceLiveSignalsMap& liveSignals() const { return _liveSignals; }
    NmeaLinkStatusMap sourceStatuses() const;
    bool enabled() const { return _enabled; }
    bool isDisposed() const { return _disposed; }
    std::chrono::milliseconds retryDelay() const { return _retryDelay; }
    bool retryPending() const { return _retryTimer.has_value(); }
    // An enabled source with a valid endpoint that provides position has delivered one within
    // the fusion's freshness window.
    bool instrumentPositionFresh() const;

    // A new record, not stored: id "src_" + microseconds, enabled, every kind, TCP to 127.0.0.1:10110
    // or UDP port 10112 or serial at 38400 baud.
    NmeaSourceConfig newSource(const QString& name, NmeaTransport transport) const;
    // Adds or replaces by id; the link reconnects only when what it connects to changed. Ends
    // once the links follow.
    QCoro::Task<> upsertSource(NmeaSourceConfig config);
    QCoro::Task<> removeSource(QString id);
    QCoro::Task<> setMatrix(NavFailoverMatrix matrix);
    // Moves the id at `from` to `to` in the order of `kind`; nothing for ais, equal or out-of-range
    // indexes.
    QCoro::Task<> reorderMaster(NmeaDataKind kind, int from, int to);
    // Switches instruments on; there is no way to switch them off.
    QCoro::Task<> setEnabled();

    // Stops discovery, the reconnection timer and the subscriptions and disposes of the fusion,
    // the AIS service and the hub; nothing is emitted afterwards.
    QCoro::Task<> dispose();

    static bool connectable(const NmeaSourceConfig& source);

signals:
    void changed();
    void liveStateChanged();
    // The fusion's live signals changed; liveSignals() holds them.
    void liveSignalsChanged();

private:
    void _persist();
    void _scheduleRetryIfNeeded();
    QCoro::Task<> _retryAttempt();
    // Brings the hub's links in line with the sources (only the failed ones when asked); never
    // throws.
    QCoro::Task<> _syncHub(bool onlyFailed);
    void _cancelRetry();
    void _stop();
    void _trackSource(const QString& action, const NmeaSourceConfig& source, std::optional<bool> connectionChanged);
    static bool _connectionChanged(const std::optional<NmeaSourceConfig>& before, const NmeaSourceConfig& after);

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
    bool _disposed = false;
    std::optional<TimerSource::TimerId> _retryTimer;
    std::chrono::milliseconds _retryDelay = kInitialRetryDelay;
    // A reconnection attempt runs; the statuses it passes through (connecting) decide nothing.
    bool _retryInFlight = false;
    QList<QMetaObject::Connection> _subscriptions;
};
