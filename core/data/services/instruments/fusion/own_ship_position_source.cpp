#include "core/data/services/instruments/fusion/own_ship_position_source.h"

#include "core/data/services/instruments/framing/nmea_sentence.h"
#include "core/data/services/instruments/links/nmea_instrument_hub.h"
#include "core/utils/clock.h"

#include <QPointer>

#include <cmath>
#include <numbers>

namespace {

const QString& deviceId()
{
    return NavFailoverMatrix::kDeviceLocationId;
}

bool fresh(const std::optional<qint64>& at, qint64 now)
{
    return at && now - *at <= OwnShipPositionSource::kFreshMicros;
}

} // namespace

OwnShipPositionSource::OwnShipPositionSource(SourcesFunction sources, MatrixFunction matrix, const Clock& clock,
                                             TimerSource& timers, QObject* parent)
    : QObject(parent)
    , _sources(std::move(sources))
    , _matrix(std::move(matrix))
    , _clock(clock)
    , _timers(timers)
    , _ais(clock)
{
    _scheduleTick();
}

OwnShipPositionSource::~OwnShipPositionSource()
{
    dispose();
}

void OwnShipPositionSource::attachTo(NmeaInstrumentHub& hub)
{
    _subscriptions.append(
        connect(&hub, &NmeaInstrumentHub::taggedLineReceived, this, &OwnShipPositionSource::handleLine));
}

OwnShipPositionSource::SourceNavState& OwnShipPositionSource::_stateFor(const QString& sourceId)
{
    auto it = _states.find(sourceId);
    if (it == _states.end()) {
        _order.append(sourceId);
        it = _states.insert(sourceId, SourceNavState{});
    }
    return *it;
}

void OwnShipPositionSource::handleLine(const TaggedNmeaLine& line)
{
    if (_disposed)
        return;
    const qint64 now = _clock.nowMicros();
    _stateFor(line.sourceId);
    if (NmeaSentence::isAisSentence(line.line)) {
        _stateFor(line.sourceId).aisAt = now;
        QPointer<OwnShipPositionSource> self(this);
        _emitLive(now);
        if (!self || _disposed)
            return;
    }

    std::optional<OwnShipNavUpdate> update = _gnss.parse(line.line);
    if (!update && NmeaSentence::isOwnShipVdo(line.line)) {
        const std::optional<VesselData> own = _ais.parse(line.line, line.sourceId);
        // Static and voyage reports carry no position (0, 0).
        if (own && !(own->latitude == 0 && own->longitude == 0)) {
            OwnShipNavUpdate fromAis;
            fromAis.latitude = own->latitude;
            fromAis.longitude = own->longitude;
            fromAis.heading = own->heading ? own->heading : own->courseOverGround;
            if (own->speedOverGround)
                fromAis.speedMps = *own->speedOverGround * GnssPositionParser::kMetresPerSecondPerKnot;
            fromAis.hasPosition = true;
            update = fromAis;
        }
    }
    if (!update)
        return;
    _applyToSource(_stateFor(line.sourceId), *update, now);
    _fuse();
}

void OwnShipPositionSource::ingestDevicePosition(const PositionFix& fix)
{
    if (_disposed)
        return;
    const qint64 now = _clock.nowMicros();
    SourceNavState& state = _stateFor(deviceId());
    if (std::isfinite(fix.latitude) && std::isfinite(fix.longitude)) {
        state.latitude = fix.latitude;
        state.longitude = fix.longitude;
        state.positionAt = now;
    }
    if (fix.heading >= 0) {
        state.heading = fix.heading;
        state.headingAt = now;
    }
    if (fix.speed >= 0) {
        state.speedMps = fix.speed;
        state.speedAt = now;
    }
    _fuse();
}

void OwnShipPositionSource::_applyToSource(SourceNavState& state, const OwnShipNavUpdate& update, qint64 now)
{
    if (update.hasPosition && update.latitude && update.longitude) {
        state.latitude = update.latitude;
        state.longitude = update.longitude;
        state.positionAt = now;
    }
    if (update.heading) {
        state.heading = update.heading;
        state.headingAt = now;
    }
    if (update.speedMps) {
        state.speedMps = update.speedMps;
        state.speedAt = now;
    }
}

std::optional<QString> OwnShipPositionSource::_pick(NmeaDataKind kind, const NavFailoverMatrix& matrix,
                                                    const QList<NmeaSourceConfig>& sources, qint64 now) const
{
    QStringList candidates = matrix.orderFor(kind);
    candidates.removeAll(deviceId());
    candidates.append(deviceId());
    for (const QString& id : std::as_const(candidates)) {
        if (id != deviceId()) {
            const auto config = std::find_if(sources.begin(), sources.end(),
                                             [&id](const NmeaSourceConfig& s) { return s.id == id; });
            if (config != sources.end() && !config->providesKind(kind))
                continue;
        }
        const auto state = _states.constFind(id);
        if (state == _states.constEnd())
            continue;
        bool has = false;
        switch (kind) {
        case NmeaDataKind::position:
            has = state->latitude && state->longitude && fresh(state->positionAt, now);
            break;
        case NmeaDataKind::heading:
            has = state->heading && fresh(state->headingAt, now);
            break;
        case NmeaDataKind::speed:
            has = state->speedMps && fresh(state->speedAt, now);
            break;
        case NmeaDataKind::ais:
            break;
        }
        if (has)
            return id;
    }
    return std::nullopt;
}

void OwnShipPositionSource::_fuse()
{
    const qint64 now = _clock.nowMicros();
    const NavFailoverMatrix matrix = _matrix ? _matrix() : NavFailoverMatrix{};
    const QList<NmeaSourceConfig> sources = _sources ? _sources() : QList<NmeaSourceConfig>{};
    const std::optional<QString> positionId = _pick(NmeaDataKind::position, matrix, sources, now);
    const std::optional<QString> headingId = _pick(NmeaDataKind::heading, matrix, sources, now);
    const std::optional<QString> speedId = _pick(NmeaDataKind::speed, matrix, sources, now);

    QPointer<OwnShipPositionSource> self(this);
    _emitLive(now);
    if (!self || _disposed)
        return;

    if (!positionId) {
        if (!_activeSources.isEmpty()) {
            _activeSources = ActiveNavSources{};
            emit activeSourcesChanged(_activeSources);
        }
        return;
    }

    const SourceNavState& position = _states[*positionId];
    GeoPoint point{*position.latitude, *position.longitude};
    // Plain values with a flag: the optionals' copies made g++ warn of reads it cannot follow.
    const SourceNavState* headingState = headingId ? &_states[*headingId] : nullptr;
    const bool hasHeading = headingState && headingState->heading.has_value();
    const double headingDegrees = hasHeading ? *headingState->heading : -1;
    const SourceNavState* speedState = speedId ? &_states[*speedId] : nullptr;
    const double speedMps = speedState && speedState->speedMps ? *speedState->speedMps : 0;

    const auto config = std::find_if(sources.begin(), sources.end(),
                                     [&positionId](const NmeaSourceConfig& s) { return s.id == *positionId; });
    if (config != sources.end() && hasHeading
        && (config->antennaOffsetStarboardMeters != 0 || config->antennaOffsetSternMeters != 0)) {
        point = antennaToCcrp(headingDegrees, point, config->antennaOffsetStarboardMeters,
                              config->antennaOffsetSternMeters);
    }

    _activeSources = ActiveNavSources{positionId, headingId, speedId};
    emit activeSourcesChanged(_activeSources);
    if (!self || _disposed)
        return;

    PositionFix fix;
    fix.latitude = point.lat;
    fix.longitude = point.lon;
    fix.timestamp = QDateTime::fromMSecsSinceEpoch(now / 1000, Qt::UTC);
    fix.heading = headingDegrees;
    fix.speed = speedMps;
    _positions.add(fix);
}

void OwnShipPositionSource::_emitLive(qint64 now)
{
    SourceLiveSignalsMap live;
    live.reserve(_order.size());
    for (const QString& id : std::as_const(_order)) {
        const SourceNavState& state = _states[id];
        live.append({id, SourceLiveSignals{fresh(state.positionAt, now), fresh(state.headingAt, now),
                                           fresh(state.speedAt, now), fresh(state.aisAt, now)}});
    }
    _liveSignals = std::move(live);
    if (!_disposed)
        emit liveSignalsChanged(_liveSignals);
}

bool OwnShipPositionSource::_activeSourceWentStale(qint64 now) const
{
    const auto stale = [this, now](const std::optional<QString>& id, NmeaDataKind kind) {
        if (!id)
            return false;
        const auto state = _states.constFind(*id);
        if (state == _states.constEnd())
            return true;
        switch (kind) {
        case NmeaDataKind::position:
            return !fresh(state->positionAt, now);
        case NmeaDataKind::heading:
            return !fresh(state->headingAt, now);
        case NmeaDataKind::speed:
            return !fresh(state->speedAt, now);
        case NmeaDataKind::ais:
            break;
        }
        return false;
    };
    return stale(_activeSources.positionSourceId, NmeaDataKind::position)
           || stale(_activeSources.headingSourceId, NmeaDataKind::heading)
           || stale(_activeSources.speedSourceId, NmeaDataKind::speed);
}

void OwnShipPositionSource::_scheduleTick()
{
    _tickTimer = _timers.start(kTickInterval, this, [this] {
        _tickTimer.reset();
        _tick();
    });
}

void OwnShipPositionSource::_tick()
{
    if (_disposed)
        return;
    _scheduleTick();
    const qint64 now = _clock.nowMicros();
    QPointer<OwnShipPositionSource> self(this);
    _emitLive(now);
    if (!self || _disposed)
        return;
    if (_activeSourceWentStale(now))
        _fuse();
}

void OwnShipPositionSource::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    if (_tickTimer)
        _timers.cancel(*std::exchange(_tickTimer, std::nullopt));
    for (const QMetaObject::Connection& connection : std::exchange(_subscriptions, {}))
        disconnect(connection);
    _positions.close();
}

GeoPoint OwnShipPositionSource::antennaToCcrp(double headingDegrees, GeoPoint antenna, double starboardMeters,
                                              double sternMeters)
{
    const double h = headingDegrees * std::numbers::pi / 180.0;
    const double s = std::sin(h);
    const double c = std::cos(h);
    const double northM = sternMeters * c + starboardMeters * s;
    const double eastM = sternMeters * s - starboardMeters * c;
    double metresPerDegreeLongitude = kMetresPerDegreeLatitude * std::cos(antenna.lat * std::numbers::pi / 180.0);
    // At a pole the cosine comes out as about 6e-17, not 0, which would move the longitude by
    // some 10^12 degrees; there a degree of latitude's length is used instead.
    if (std::fabs(metresPerDegreeLongitude) < 1e-9)
        metresPerDegreeLongitude = kMetresPerDegreeLatitude;
    return GeoPoint{antenna.lat + northM / kMetresPerDegreeLatitude, antenna.lon + eastM / metresPerDegreeLongitude};
}
