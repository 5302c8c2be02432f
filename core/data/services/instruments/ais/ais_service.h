#pragma once

#include "core/data/services/instruments/ais/ais_parser.h"
#include "core/data/services/instruments/ais/ais_state.h"
#include "core/data/services/instruments/models/tagged_nmea_line.h"
#include "core/utils/rate_limiter.h"
#include "core/utils/timer_source.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <optional>

class Clock;
class InstrumentsTelemetry;
class NmeaInstrumentHub;

// Keeps the table of vessels around own ship: decodes the AIS messages of every line of every
// source (whatever the sources' kinds say), merges each record into the table by MMSI, drops
// vessels not heard for ten minutes (and the least recently heard when the table is full), mirrors the links' aggregate
// status, and while connected records a snapshot of the table to telemetry every five minutes.
class AisService : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kStaleSweepInterval{60'000};
    static constexpr std::chrono::milliseconds kStaleAfter{600'000};
    static constexpr std::chrono::milliseconds kSnapshotInterval{300'000};
    static constexpr int kSnapshotVesselLimit = 100;
    // A full vessel table is logged at most this often.
    static constexpr std::chrono::milliseconds kFullTableLogInterval{60'000};

    // `linkStatus` answers the links' aggregate status; it is read once, here. Does not take
    // ownership of `clock`, `timers` or `telemetry`, which must outlive the service.
    AisService(std::function<NmeaLinkStatus()> linkStatus, const Clock& clock, TimerSource& timers,
               InstrumentsTelemetry& telemetry, QObject* parent = nullptr);
    ~AisService() override;

    // Follows the hub's lines and aggregate status until the hub or this service goes.
    void attachTo(NmeaInstrumentHub& hub);

    const AisState& state() const { return _state; }

    // Own ship's report (VDO) takes its MMSI out of the table; any other vessel message is
    // merged into it. Lines that decode to nothing change nothing.
    void handleLine(const TaggedNmeaLine& line);
    // Every event counts, also a repeat: connected drops incomplete multipart messages and
    // restarts the snapshot timer; disconnected empties the table; error and connecting keep it.
    void handleLinkStatus(NmeaLinkStatus status);
    // Stops both timers and the subscriptions; nothing is emitted afterwards.
    void dispose();

signals:
    void stateChanged(const AisState& state);

private:
    void emitState(AisState state);
    void scheduleStaleSweep();
    void removeStaleVessels();
    void startSnapshotTimer();
    void stopSnapshotTimer();
    void emitSnapshot();

    const Clock& _clock;
    TimerSource& _timers;
    InstrumentsTelemetry& _telemetry;
    AisParser _parser;
    AisState _state;
    std::optional<TimerSource::TimerId> _staleTimer;
    std::optional<TimerSource::TimerId> _snapshotTimer;
    QList<QMetaObject::Connection> _subscriptions;
    RateLimiter _fullTableLog;
    // Vessels dropped for room since the last log line.
    qsizetype _droppedForRoom = 0;
    bool _disposed = false;
};
