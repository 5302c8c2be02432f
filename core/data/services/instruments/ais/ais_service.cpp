#include "core/data/services/instruments/ais/ais_service.h"

#include "core/data/services/instruments/framing/nmea_sentence.h"
#include "core/data/services/instruments/links/nmea_instrument_hub.h"
#include "core/data/services/instruments/telemetry/instruments_telemetry.h"
#include "core/utils/clock.h"
#include "core/utils/log_categories.h"

#include <algorithm>
#include <utility>

AisService::AisService(std::function<NmeaLinkStatus()> linkStatus, const Clock& clock, TimerSource& timers,
                       InstrumentsTelemetry& telemetry, QObject* parent)
    : QObject(parent)
    , _clock(clock)
    , _timers(timers)
    , _telemetry(telemetry)
    , _parser(clock)
    , _fullTableLog(kFullTableLogInterval, clock)
{
    _state.status = linkStatus ? linkStatus() : NmeaLinkStatus::disconnected;
    scheduleStaleSweep();
}

AisService::~AisService()
{
    dispose();
}

void AisService::attachTo(NmeaInstrumentHub& hub)
{
    _subscriptions.append(connect(&hub, &NmeaInstrumentHub::taggedLineReceived, this, &AisService::handleLine));
    _subscriptions.append(
        connect(&hub, &NmeaInstrumentHub::aggregateStatusChanged, this, &AisService::handleLinkStatus));
}

void AisService::handleLine(const TaggedNmeaLine& line)
{
    if (_disposed)
        return;
    if (NmeaSentence::isOwnShipVdo(line.line)) {
        const std::optional<VesselData> own = _parser.parse(line.line, line.sourceId);
        if (own && _state.vessels.remove(own->mmsi))
            emit stateChanged(_state);
        return;
    }
    const std::optional<VesselData> record = _parser.parse(line.line, line.sourceId);
    if (!record)
        return;
    // The table changes in place unless a listener still holds the published one, which then
    // stays as it was (VesselTable copies on write).
    if (const qsizetype dropped = _state.vessels.mergeRecord(*record); dropped > 0) {
        _droppedForRoom += dropped;
        _fullTableLog.run([this] {
            qCWarning(lcInstruments).noquote()
                << QStringLiteral("AIS: the vessel table is full (%1 vessels); dropped the %2 least recently heard")
                       .arg(VesselTable::kCapacity)
                       .arg(std::exchange(_droppedForRoom, 0));
        });
    }
    emit stateChanged(_state);
}

void AisService::handleLinkStatus(NmeaLinkStatus status)
{
    if (_disposed)
        return;
    switch (status) {
    case NmeaLinkStatus::connected: {
        _parser.clearBuffers();
        startSnapshotTimer();
        _telemetry.recordSpan(QStringLiteral("ais_connection_success"), {});
        AisState next = _state;
        next.status = NmeaLinkStatus::connected;
        emitState(std::move(next));
        break;
    }
    case NmeaLinkStatus::disconnected:
        stopSnapshotTimer();
        if (_state.status == NmeaLinkStatus::connected)
            _telemetry.recordSpan(QStringLiteral("ais_disconnected"), {});
        emitState(AisState{NmeaLinkStatus::disconnected, VesselTable()});
        break;
    case NmeaLinkStatus::error: {
        stopSnapshotTimer();
        _telemetry.recordSpan(QStringLiteral("ais_connection_failed"), {});
        AisState next = _state;
        next.status = NmeaLinkStatus::error;
        emitState(std::move(next));
        break;
    }
    case NmeaLinkStatus::connecting: {
        stopSnapshotTimer();
        AisState next = _state;
        next.status = NmeaLinkStatus::connecting;
        emitState(std::move(next));
        break;
    }
    }
}

void AisService::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    for (const QMetaObject::Connection& subscription : std::as_const(_subscriptions))
        QObject::disconnect(subscription);
    _subscriptions.clear();
    if (_staleTimer)
        _timers.cancel(*std::exchange(_staleTimer, std::nullopt));
    stopSnapshotTimer();
}

void AisService::emitState(AisState state)
{
    _state = std::move(state);
    emit stateChanged(_state);
}

void AisService::scheduleStaleSweep()
{
    _staleTimer = _timers.start(kStaleSweepInterval, this, [this] {
        scheduleStaleSweep();
        removeStaleVessels();
    });
}

void AisService::removeStaleVessels()
{
    const qint64 cutoffMs = _clock.nowMillis() - kStaleAfter.count();
    const qsizetype removed = _state.vessels.removeIf(
        [cutoffMs](const VesselData& vessel) { return vessel.lastUpdated.toMSecsSinceEpoch() < cutoffMs; });
    if (removed == 0)
        return;
    emit stateChanged(_state);
    qCDebug(lcInstruments).noquote() << "AIS: Removed " + QString::number(removed) + " stale vessels";
}

void AisService::startSnapshotTimer()
{
    stopSnapshotTimer();
    _snapshotTimer = _timers.start(kSnapshotInterval, this, [this] {
        _snapshotTimer.reset();
        startSnapshotTimer();
        emitSnapshot();
    });
}

void AisService::stopSnapshotTimer()
{
    if (_snapshotTimer)
        _timers.cancel(*std::exchange(_snapshotTimer, std::nullopt));
}

void AisService::emitSnapshot()
{
    if (_state.status != NmeaLinkStatus::connected)
        return;
    QList<const VesselData*> positioned;
    for (const VesselData& vessel : _state.vessels.vessels()) {
        if (vessel.latitude != 0 || vessel.longitude != 0)
            positioned.append(&vessel);
    }
    std::stable_sort(positioned.begin(), positioned.end(),
                     [](const VesselData* a, const VesselData* b) { return a->lastUpdated > b->lastUpdated; });
    const qsizetype reported = std::min<qsizetype>(positioned.size(), kSnapshotVesselLimit);
    const QString snapshotId = QString::number(_clock.nowMicros());

    TelemetryAttributes snapshot{
        {QStringLiteral("snapshot_id"), snapshotId},
        {QStringLiteral("vessel_count"), qint64(_state.vessels.size())},
        {QStringLiteral("positioned_vessel_count"), qint64(positioned.size())},
        {QStringLiteral("reported_vessel_count"), qint64(reported)},
        {QStringLiteral("vessel_limit"), qint64(kSnapshotVesselLimit)},
        {QStringLiteral("vessel_limit_hit"), positioned.size() > kSnapshotVesselLimit},
    };
    if (!positioned.isEmpty()) {
        double latitudes = 0;
        double longitudes = 0;
        for (const VesselData* vessel : positioned) {
            latitudes += vessel->latitude;
            longitudes += vessel->longitude;
        }
        snapshot.append({QStringLiteral("center_lat"), latitudes / double(positioned.size())});
        snapshot.append({QStringLiteral("center_lng"), longitudes / double(positioned.size())});
    }
    _telemetry.recordSpan(QStringLiteral("ais_snapshot"), snapshot);

    for (qsizetype i = 0; i < reported; ++i) {
        const VesselData& v = *positioned.at(i);
        TelemetryAttributes a{
            {QStringLiteral("snapshot_id"), snapshotId},
            {QStringLiteral("mmsi"), qint64(v.mmsi)},
            {QStringLiteral("lat"), v.latitude},
            {QStringLiteral("lng"), v.longitude},
            {QStringLiteral("last_updated_ms"), v.lastUpdated.toMSecsSinceEpoch()},
        };
        const auto text = [&a](const char* key, const std::optional<QString>& value) {
            if (value && !value->isEmpty())
                a.append({QLatin1String(key), *value});
        };
        const auto number = [&a](const char* key, const auto& value) {
            if (value)
                a.append({QLatin1String(key), QVariant::fromValue(*value)});
        };
        text("name", v.name);
        text("call_sign", v.callSign);
        text("destination", v.destination);
        number("course_over_ground", v.courseOverGround);
        number("speed_over_ground", v.speedOverGround);
        number("heading", v.heading);
        number("draught", v.draught);
        number("length", v.length);
        number("beam", v.beam);
        number("rate_of_turn", v.rateOfTurn);
        number("navigation_status", v.navigationStatus);
        number("ship_type", v.shipType);
        number("imo_number", v.imoNumber);
        if (v.eta)
            a.append({QStringLiteral("eta_ms"), v.eta->toMSecsSinceEpoch()});
        _telemetry.recordSpan(QStringLiteral("ais_vessel_position"), a);
    }
}
