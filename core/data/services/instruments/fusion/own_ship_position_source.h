#pragma once

#include "core/data/models/position_fix.h"
#include "core/data/models/position_fix_stream.h"
#include "core/data/services/instruments/ais/ais_parser.h"
#include "core/data/services/instruments/models/active_nav_sources.h"
#include "core/data/services/instruments/models/nav_failover_matrix.h"
#include "core/data/services/instruments/models/nmea_source_config.h"
#include "core/data/services/instruments/models/own_ship_nav_update.h"
#include "core/data/services/instruments/models/source_live_signals.h"
#include "core/data/services/instruments/models/tagged_nmea_line.h"
#include "core/data/services/instruments/nmea/gnss_position_parser.h"
#include "core/utils/geo/geo_point.h"
#include "core/utils/timer_source.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class Clock;
class NmeaInstrumentHub;

// Fuses the navigation data of every source into one stream of own-ship fixes. For position,
// heading and speed separately it takes the value of the first source in the user's failover
// order whose value of that kind is at most 8 s old (at microsecond precision), with the
// device's own position ("device_location") as the last resort; moves the position from the
// antenna to the ship's reference point when the source's antenna offsets are known; and emits a
// PositionFix. It also reports which sources are in use and which are delivering each kind.
//
// A fix is emitted on every line or device fix that leaves a position source, and on the 1 s
// tick when a source in use has gone stale. Without a fresh position nothing is emitted until
// new data arrives. Everything runs on the owner's thread; signals are synchronous.
class OwnShipPositionSource : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kFreshMicros = 8'000'000;
    static constexpr std::chrono::milliseconds kTickInterval{1000};
    static constexpr double kMetresPerDegreeLatitude = 111320;

    using SourcesFunction = std::function<QList<NmeaSourceConfig>()>;
    using MatrixFunction = std::function<NavFailoverMatrix()>;

    // `sources` and `matrix` are read on every fusion. Does not take ownership of `clock` or
    // `timers`, which must outlive the fusion. Starts the 1 s tick.
    OwnShipPositionSource(SourcesFunction sources, MatrixFunction matrix, const Clock& clock, TimerSource& timers,
                          QObject* parent = nullptr);
    ~OwnShipPositionSource() override;

    // Follows the hub's tagged lines until the hub or the fusion goes.
    void attachTo(NmeaInstrumentHub& hub);

    // Fused fixes.
    PositionFixStream& positions() { return _positions; }
    const ActiveNavSources& activeSources() const { return _activeSources; }
    const SourceLiveSignalsMap& liveSignals() const { return _liveSignals; }

    void handleLine(const TaggedNmeaLine& line);
    // A device fix, filed under "device_location": its position, and its heading and speed when
    // they are 0 or more, all timed at arrival.
    void ingestDevicePosition(const PositionFix& fix);
    // Stops the tick and the line subscription; nothing is emitted afterwards.
    void dispose();

    // The ship's reference point for an antenna at `antenna`, `sternMeters` aft of the point and
    // `starboardMeters` to starboard, at `headingDegrees`.
    static GeoPoint antennaToCcrp(double headingDegrees, GeoPoint antenna, double starboardMeters, double sternMeters);

signals:
    // After every fusion that found a position source, and once when none is found any more.
    void activeSourcesChanged(const ActiveNavSources& sources);
    // Every second, on every AIS sentence and on every fusion.
    void liveSignalsChanged(const SourceLiveSignalsMap& live);

private:
    struct SourceNavState {
        std::optional<double> latitude;
        std::optional<double> longitude;
        std::optional<double> heading;
        std::optional<double> speedMps;
        std::optional<qint64> positionAt;
        std::optional<qint64> headingAt;
        std::optional<qint64> speedAt;
        std::optional<qint64> aisAt;
    };

    SourceNavState& _stateFor(const QString& sourceId);
    void _applyToSource(SourceNavState& state, const OwnShipNavUpdate& update, qint64 now);
    std::optional<QString> _pick(NmeaDataKind kind, const NavFailoverMatrix& matrix,
                                 const QList<NmeaSourceConfig>& sources, qint64 now) const;
    void _fuse();
    void _emitLive(qint64 now);
    void _tick();
    bool _activeSourceWentStale(qint64 now) const;
    void _scheduleTick();

    SourcesFunction _sources;
    MatrixFunction _matrix;
    const Clock& _clock;
    TimerSource& _timers;
    GnssPositionParser _gnss;
    AisParser _ais;
    QHash<QString, SourceNavState> _states;
    // Source ids in the order each was first heard from.
    QStringList _order;
    ActiveNavSources _activeSources;
    SourceLiveSignalsMap _liveSignals;
    PositionFixStream _positions;
    std::optional<TimerSource::TimerId> _tickTimer;
    QList<QMetaObject::Connection> _subscriptions;
    bool _disposed = false;
};
