/*
 * Merges the platform's location updates and an external fix stream into one position for the
 * application, and handles permission and one-shot requests. Device fixes enter through
 * _onDeviceFix(), external ones through the connections made in attachExternalSource(); both set
 * _lastPosition and feed _positions, but device fixes do so only while no external source is
 * attached. Starting updates leads from startDeviceUpdates() through ensureLocationPermission() to
 * _restartPositionStream(). The operations are coroutines, so flags may change or the service may
 * be destroyed while one waits; they test a QPointer, and where needed the request number, before
 * using members again.
 */
#include "core/data/services/location/own_location_service.h"

#include "core/utils/async/await_started.h"
#include "core/utils/async/detach.h"
#include "core/utils/clock.h"
#include "core/utils/log_categories.h"
#include "core/utils/timer_source.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// In miles, to match the length of the course line; dividing one by the other gives the angle in
// radians.
constexpr double kCourseEarthRadiusMiles = 3958.8;
// Weight of the previous end of the course line; the new projection gets the remaining 0.3, which
// damps jumps in heading and speed.
constexpr double kCourseBlendPrevious = 0.7;

double radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

double degrees(double radians)
{
    return radians * 180.0 / std::numbers::pi;
}

void logFailure(const char* operation, const QString& error)
{
    qCWarning(lcLocation).noquote() << QLatin1String(operation) + QStringLiteral(": ") + error;
}

} // namespace

OwnLocationService::OwnLocationService(PlatformLocation& platform, const Clock& clock, TimerSource& timers,
                                       QObject* parent)
    : QObject(parent), _platform(platform), _clock(clock), _timers(timers)
{
}

OwnLocationService::~OwnLocationService()
{
    // Stops the platform updates if they are subscribed, which is why the platform must still
    // exist at this point.
    dispose();
}

// Every answer is a copy: QCoro 0.8 moves from an lvalue handed to co_return, which would empty
// the stored last position.
QCoro::Task<std::optional<PositionFix>> OwnLocationService::getCurrentPosition()
{
    // A fix without a valid timestamp has no known age and never counts as fresh.
    if (_lastPosition && _lastPosition->timestamp.isValid()) {
        // Whole seconds, rounded down: a fix 29.9 s old counts as 29 and is returned, one of 30 s
        // is not.
        const qint64 ageSeconds = (_clock.nowMillis() - _lastPosition->timestamp.toMSecsSinceEpoch()) / 1000;
        if (ageSeconds < kFreshSeconds)
            co_return std::optional<PositionFix>(_lastPosition);
    }
    // In these modes a stale position, or none, is returned as it is, since the platform must not
    // replace what the instruments deliver.
    if (_externalAttached || _instrumentPositionActive)
        co_return std::optional<PositionFix>(_lastPosition);

    QPointer<OwnLocationService> self(this);
    QCoro::Task<bool> permission = ensureLocationPermission();
    const bool allowed = co_await Async::awaitStarted(permission);
    // The service was destroyed during the await, so even the last position can no longer be read.
    if (!self)
        co_return std::nullopt;
    if (!allowed)
        co_return std::optional<PositionFix>(_lastPosition);

    // The platform's answer races a time-out of our own, so that a platform that never answers
    // cannot hold the caller.
    auto answer = std::make_shared<SharedPending<PlatformFixAnswer>>();
    // The callback holds the shared answer and not this coroutine's locals, so it stays valid
    // whichever side of the race ends last.
    const TimerSource::TimerId timeout = _timers.start(kCurrentPositionTimeout, this,
                                                       [answer] { answer->finish(PositionTimedOut{}); });
    // The lambda captures nothing and takes parameters instead: a coroutine copies its parameters
    // into its own frame, whereas captures would die with the temporary lambda at the end of this
    // statement, while the request is still waiting.
    detach(
        [](QPointer<PlatformLocation> platform, std::shared_ptr<SharedPending<PlatformFixAnswer>> answer,
           std::chrono::milliseconds limit) -> QCoro::Task<> {
            if (!platform) {
                answer->finish(Failure{QStringLiteral("no platform location")});
                co_return;
            }
            QCoro::Task<PlatformFixAnswer> request = platform->currentPosition(limit);
            PlatformFixAnswer result = co_await Async::awaitStarted(request);
            answer->finish(std::move(result));
        }(QPointer<PlatformLocation>(&_platform), answer, kCurrentPositionTimeout),
        QStringLiteral("current platform position"));
    QCoro::Task<std::optional<PlatformFixAnswer>> waiting = SharedPending<PlatformFixAnswer>::wait(answer);
    const std::optional<PlatformFixAnswer> result = co_await Async::awaitStarted(waiting);
    if (!self)
        co_return std::nullopt;
    _timers.cancel(timeout);

    if (result && result->ok()) {
        // A one-shot answer updates the last position but is not sent to positions(), so followers
        // of the stream do not see it.
        _lastPosition = result->value();
        co_return std::optional<PositionFix>(_lastPosition);
    }
    // Running out of time is an expected outcome and logged as information; other failures are
    // logged as warnings. Both go on to the last known position.
    if (result && result->typedError())
        qCInfo(lcLocation) << "getCurrentPosition timed out, trying last known";
    else
        logFailure("getCurrentPosition error", result ? result->error() : QString());

    QCoro::Task<Outcome<std::optional<PositionFix>>> lastKnownRequest = _platform.lastKnownPosition();
    const Outcome<std::optional<PositionFix>> lastKnown = co_await Async::awaitStarted(lastKnownRequest);
    if (!self)
        co_return std::nullopt;
    // If the platform fails or has no last known position, _lastPosition keeps its value and is
    // returned below, however old it is.
    if (!lastKnown)
        logFailure("getLastKnownPosition error", lastKnown.error());
    else if (*lastKnown)
        _lastPosition = **lastKnown;
    co_return std::optional<PositionFix>(_lastPosition);
}

QCoro::Task<std::optional<PositionFix>> OwnLocationService::getLastKnownPosition()
{
    QCoro::Task<Outcome<std::optional<PositionFix>>> request = _platform.lastKnownPosition();
    // Nothing of the service is used after this await, so no QPointer is needed.
    const Outcome<std::optional<PositionFix>> lastKnown = co_await Async::awaitStarted(request);
    if (!lastKnown) {
        logFailure("getLastKnownPosition error", lastKnown.error());
        co_return std::nullopt;
    }
    co_return std::optional<PositionFix>(*lastKnown);
}

QCoro::Task<bool> OwnLocationService::ensureLocationPermission()
{
    if (_instrumentPositionActive)
        co_return true;
    // A check is already running: wait for its answer instead of showing the user a second
    // request. If no answer comes, that counts as refused.
    if (_pendingPermission) {
        QCoro::Task<std::optional<bool>> shared = SharedPending<bool>::wait(_pendingPermission);
        const std::optional<bool> answer = co_await Async::awaitStarted(shared);
        co_return answer.value_or(false);
    }
    auto pending = std::make_shared<SharedPending<bool>>();
    // Stored before the request starts, so that a call arriving while it waits finds it and joins.
    _pendingPermission = pending;
    QPointer<OwnLocationService> self(this);
    QCoro::Task<bool> request = _requestLocationPermission();
    const bool granted = co_await Async::awaitStarted(request);
    // Cleared before the answer is handed out, so a caller that asks again on receiving it starts
    // a new check instead of joining a finished one.
    if (self && _pendingPermission == pending)
        _pendingPermission.reset();
    // Done even when the service is gone: other callers may be waiting on the same object, which
    // the local pointer keeps alive.
    pending->finish(granted);
    co_return granted;
}

QCoro::Task<bool> OwnLocationService::_requestLocationPermission()
{
    QPointer<OwnLocationService> self(this);
    QCoro::Task<Outcome<bool>> enabledRequest = _platform.isLocationServiceEnabled();
    const Outcome<bool> enabled = co_await Async::awaitStarted(enabledRequest);
    if (!self)
        co_return false;
    if (!enabled) {
        logFailure("ensureLocationPermission error", enabled.error());
        co_return false;
    }
    // With the location service switched off, the user is not asked for a permission that could
    // not be used yet.
    if (!*enabled)
        co_return false;

    QCoro::Task<Outcome<LocationPermission>> check = _platform.checkPermission();
    Outcome<LocationPermission> state = co_await Async::awaitStarted(check);
    if (!self)
        co_return false;
    if (!state) {
        logFailure("ensureLocationPermission error", state.error());
        co_return false;
    }
    // Only a plain denial leads to a request; deniedForever skips it and gives false at the end.
    // The state after the request replaces the first one.
    if (*state == LocationPermission::denied) {
        QCoro::Task<Outcome<LocationPermission>> ask = _platform.requestPermission();
        state = co_await Async::awaitStarted(ask);
        if (!self)
            co_return false;
        if (!state) {
            logFailure("ensureLocationPermission error", state.error());
            co_return false;
        }
        if (*state == LocationPermission::denied)
            co_return false;
    }
    co_return *state != LocationPermission::deniedForever;
}

QCoro::Task<> OwnLocationService::getPositionStream()
{
    // _streaming stays set after stopDeviceUpdates(), so this starts the updates once; resuming
    // them later goes through startDeviceUpdates().
    if (!_externalAttached && !_streaming) {
        QCoro::Task<> start = startDeviceUpdates();
        co_await Async::awaitStarted(start);
    }
}

QCoro::Task<> OwnLocationService::startDeviceUpdates()
{
    // If this start takes number 1 and a stop raises the counter to 2 during the permission
    // request, the start finds 1 != 2 on waking and gives up.
    const int request = ++_updatesRequest;
    if (_disposed)
        co_return;
    if (_instrumentPositionActive) {
        _cancelDeviceSubscription();
        co_return;
    }
    // While updates are running, permission was already obtained and the stream is simply
    // restarted.
    if (!_streaming || !_deviceSubscribed) {
        QPointer<OwnLocationService> self(this);
        QCoro::Task<bool> permission = ensureLocationPermission();
        const bool allowed = co_await Async::awaitStarted(permission);
        // The pointer is tested first because the later conditions read members. _disposed is
        // tested again since dispose() may have run during the wait.
        if (!self || !allowed || _disposed || request != _updatesRequest)
            co_return;
    }
    QCoro::Task<> restart = _restartPositionStream();
    co_await Async::awaitStarted(restart);
}

QCoro::Task<> OwnLocationService::stopDeviceUpdates()
{
    // Raised even when nothing is subscribed, because a start may still be waiting for permission
    // and must not go ahead after this stop.
    ++_updatesRequest;
    _cancelDeviceSubscription();
    co_return;
}

QCoro::Task<> OwnLocationService::_restartPositionStream()
{
    // Without this, a restart would add a second set of connections and each fix would be handled
    // twice.
    _cancelDeviceSubscription();
    // Connected before startUpdates(), so a fix or failure reported while starting is not missed.
    _deviceConnections.append(
        connect(&_platform, &PlatformLocation::positionUpdated, this, &OwnLocationService::_onDeviceFix));
    _deviceConnections.append(connect(&_platform, &PlatformLocation::updatesFailed, this,
                                      [](const QString& error) { logFailure("Location stream error", error); }));
    _deviceSubscribed = true;
    _streaming = true;
    const Outcome<void> started = _platform.startUpdates();
    if (!started)
        logFailure("Location stream error", started.error());
    co_return;
}

void OwnLocationService::_cancelDeviceSubscription()
{
    // Keeps stopUpdates() paired with a subscription, so this can be called at any time, also
    // twice in a row.
    if (!_deviceSubscribed)
        return;
    for (const QMetaObject::Connection& connection : std::exchange(_deviceConnections, {}))
        disconnect(connection);
    _deviceSubscribed = false;
    _platform.stopUpdates();
}

void OwnLocationService::_onDeviceFix(const PositionFix& fix)
{
    // Device fixes go here in every mode, so they can still be followed while an external source
    // supplies the main position.
    _devicePositions.add(fix);
    if (!_externalAttached && !_disposed) {
        _lastPosition = fix;
        _positions.add(fix);
    }
}

void OwnLocationService::attachExternalSource(PositionFixStream* stream)
{
    for (const QMetaObject::Connection& connection : std::exchange(_externalConnections, {}))
        disconnect(connection);
    if (_disposed)
        return;
    // Set even for a null stream: the earlier source is then detached, and device fixes still stay
    // out of positions().
    _externalAttached = true;
    _streaming = true;
    if (!stream)
        return;
    _externalConnections.append(connect(stream, &PositionFixStream::fixReceived, this, [this](const PositionFix& fix) {
        _lastPosition = fix;
        _positions.add(fix);
    }));
    _externalConnections.append(connect(stream, &PositionFixStream::errorOccurred, this, [](const QString& error) {
        logFailure("External location stream error", error);
    }));
}

QCoro::Task<bool> OwnLocationService::setBackgroundModeEnabled(bool enabled)
{
    if (enabled == _backgroundMode)
        co_return true;
    QPointer<OwnLocationService> self(this);
    if (enabled) {
        // Only looks at the current state; the user is not asked here. Switching the mode off
        // needs no permission.
        QCoro::Task<LocationPermission> check = checkPermission();
        const LocationPermission state = co_await Async::awaitStarted(check);
        if (!self)
            co_return false;
        if (state != LocationPermission::always && state != LocationPermission::whileInUse)
            co_return false;
    }
    _backgroundMode = enabled;
    QCoro::Task<> start = startDeviceUpdates();
    co_await Async::awaitStarted(start);
    co_return true;
}

QCoro::Task<LocationPermission> OwnLocationService::checkPermission()
{
    QCoro::Task<Outcome<LocationPermission>> request = _platform.checkPermission();
    const Outcome<LocationPermission> state = co_await Async::awaitStarted(request);
    if (!state) {
        logFailure("checkPermission error", state.error());
        // A failure is reported as denied, so setBackgroundModeEnabled() refuses to switch on when
        // the state cannot be read.
        co_return LocationPermission::denied;
    }
    co_return *state;
}

QCoro::Task<LocationPermission> OwnLocationService::requestPermission()
{
    QCoro::Task<Outcome<LocationPermission>> request = _platform.requestPermission();
    const Outcome<LocationPermission> state = co_await Async::awaitStarted(request);
    if (!state) {
        logFailure("requestPermission error", state.error());
        co_return LocationPermission::denied;
    }
    co_return *state;
}

double OwnLocationService::calculateBreadcrumbUpdateDelay(double speedMps)
{
    if (!(speedMps > 0))
        return 600;
    // Aims at one point every 50 m: at 10 m/s that is 5 s. At 60 m/s the 0.83 s is raised to 1,
    // and at 0.05 m/s the 1,000 s is cut to 600. A NaN speed has already returned 600 above.
    return std::clamp(50.0 / speedMps, 1.0, 600.0);
}

std::optional<GeoPoint> OwnLocationService::computeCourseDestination(std::optional<GeoPoint> previous,
                                                                     const PositionFix& fix)
{
    const double s = fix.speed;
    // Grows roughly with the square of the speed: 2 m/s gives 1.5 * 1 * 9 = 13.5 miles, and 5 m/s
    // gives 101.25, which is cut to 100. A NaN speed fails the comparison and gives 0, hence no
    // line.
    const double miles = s > 0.5 ? std::clamp((s - 0.5) * (s * 0.5) * 9.0, 0.0, 100.0) : 0.0;
    // Without a heading there is no course to draw; a bearing of -1° would point the line at a
    // direction nobody steers.
    if (!(miles > 0) || !(fix.heading >= 0) || !std::isfinite(fix.heading))
        return std::nullopt;

    // From here on, the great-circle formula for the end point from a start, a bearing and an
    // angular distance. Due north from the equator, 13.5 miles is 0.00341 radians, so the end lies
    // at about 0.195° north on the same meridian.
    const double delta = miles / kCourseEarthRadiusMiles;
    const double theta = radians(fix.heading);
    const double phi1 = radians(fix.latitude);
    const double lambda1 = radians(fix.longitude);
    const double phi2 = std::asin(std::sin(phi1) * std::cos(delta)
                                  + std::cos(phi1) * std::sin(delta) * std::cos(theta));
    const double lambda2 = lambda1
                           + std::atan2(std::sin(theta) * std::sin(delta) * std::cos(phi1),
                                        std::cos(delta) - std::sin(phi1) * std::sin(phi2));
    const GeoPoint projected{degrees(phi2), degrees(lambda2)};
    if (!previous)
        return projected;
    // Latitude and longitude are blended separately: a previous latitude of 54.0 and a projected
    // one of 54.1 give 54.03.
    return GeoPoint{previous->lat * kCourseBlendPrevious + projected.lat * (1 - kCourseBlendPrevious),
                    previous->lon * kCourseBlendPrevious + projected.lon * (1 - kCourseBlendPrevious)};
}

void OwnLocationService::dispose()
{
    // Sources are disconnected before the streams close, so no fix arrives at a closed stream.
    for (const QMetaObject::Connection& connection : std::exchange(_externalConnections, {}))
        disconnect(connection);
    _cancelDeviceSubscription();
    _positions.close();
    _devicePositions.close();
    // From now on startDeviceUpdates() and attachExternalSource() make no new connections, and a
    // start still waiting for permission stops when it wakes.
    _disposed = true;
}
