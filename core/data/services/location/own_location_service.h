#pragma once

#include "core/data/models/position_fix.h"
#include "core/data/models/position_fix_stream.h"
#include "core/data/services/location/platform_location.h"
#include "core/utils/async/shared_pending.h"
#include "core/utils/geo/geo_point.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class Clock;
class TimerSource;

// The one place the application asks for own ship's position. It has two streams: positions(),
// which every consumer follows (map marker, course line, breadcrumbs, distances), and
// devicePositions(), which carries every fix of the platform's location service.
//
// Modes, from the flags:
// - device only (no external source attached): platform fixes feed both streams and
//   lastPosition(); getCurrentPosition() may ask the platform;
// - external attached (the normal case: the fused instrument stream): only the external stream
//   feeds positions() and lastPosition(); platform fixes go to devicePositions() only;
//   getCurrentPosition() never asks the platform;
// - instrument position active (set by the instruments while an instrument's position is fresh):
//   every startDeviceUpdates() stops the platform updates instead, and permission is not asked.
//
// No operation throws; platform failures are logged ("getCurrentPosition error: ...") and turn
// into the safe answer. Overlapping permission checks share one platform request. Of overlapping
// startDeviceUpdates() and stopDeviceUpdates() calls the latest decides.
class OwnLocationService : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kCurrentPositionTimeout{5000};
    // A last position younger than this (whole seconds) answers getCurrentPosition() at once.
    static constexpr qint64 kFreshSeconds = 30;

    // Does not take ownership of `platform`, `clock` or `timers`, which must outlive the service.
    OwnLocationService(PlatformLocation& platform, const Clock& clock, TimerSource& timers, QObject* parent = nullptr);
    ~OwnLocationService() override;

    PositionFixStream& positions() { return _positions; }
    PositionFixStream& devicePositions() { return _devicePositions; }

    // The newest fix that went to positions(), or the newest one-shot answer; none at first.
    const std::optional<PositionFix>& lastPosition() const { return _lastPosition; }
    bool instrumentPositionActive() const { return _instrumentPositionActive; }
    // Written by the instruments view model.
    void setInstrumentPositionActive(bool active) { _instrumentPositionActive = active; }
    bool backgroundModeEnabled() const { return _backgroundMode; }
    bool externalAttached() const { return _externalAttached; }
    // Platform updates are running.
    bool deviceUpdatesRunning() const { return _deviceSubscribed; }

    // The last position when it is less than 30 s old; otherwise, in device-only mode with
    // permission, the platform's current position (5 s time-out), else its last known one;
    // otherwise the last position. None when there is none.
    QCoro::Task<std::optional<PositionFix>> getCurrentPosition();
    // The platform's last known position as it stands (nothing stored, nothing asked of the
    // user); none when it has none or fails (logged).
    QCoro::Task<std::optional<PositionFix>> getLastKnownPosition();
    // True when positions may be read.
    QCoro::Task<bool> ensureLocationPermission();
    // Starts the platform updates first when no external source is attached and nothing streams
    // yet; the stream itself is positions().
    QCoro::Task<> getPositionStream();
    QCoro::Task<> startDeviceUpdates();
    QCoro::Task<> stopDeviceUpdates();
    // Makes `stream` the source of positions(), in place of an earlier one. Platform updates go
    // on, into devicePositions() only. Does not take ownership of `stream`.
    void attachExternalSource(PositionFixStream* stream);
    // False when switching on is refused (no permission); otherwise stores the mode, restarts the
    // device updates and answers true.
    QCoro::Task<bool> setBackgroundModeEnabled(bool enabled);
    // The platform's permission state, or denied after a failure (logged).
    QCoro::Task<LocationPermission> checkPermission();
    QCoro::Task<LocationPermission> requestPermission();

    // Seconds between breadcrumb points at `speedMps`: 50 / speed within [1, 600], or 600 when
    // the speed is not above 0.
    static double calculateBreadcrumbUpdateDelay(double speedMps);
    // The end of the course line: the fix projected along its heading for its speed, blended
    // 70 % / 30 % with the previous end. None at 0.5 m/s or less, or without a heading.
    static std::optional<GeoPoint> computeCourseDestination(std::optional<GeoPoint> previous, const PositionFix& fix);

    // Drops the external and device subscriptions and closes both streams.
    void dispose();

private:
    QCoro::Task<bool> _requestLocationPermission();
    QCoro::Task<> _restartPositionStream();
    void _cancelDeviceSubscription();
    void _onDeviceFix(const PositionFix& fix);

    PlatformLocation& _platform;
    const Clock& _clock;
    TimerSource& _timers;
    PositionFixStream _positions;
    PositionFixStream _devicePositions;
    std::optional<PositionFix> _lastPosition;
    bool _instrumentPositionActive = false;
    bool _backgroundMode = false;
    bool _streaming = false;
    bool _externalAttached = false;
    bool _deviceSubscribed = false;
    bool _disposed = false;
    // Counts start and stop requests, so that a start still waiting for permission gives way to
    // a later start or stop.
    int _updatesRequest = 0;
    QList<QMetaObject::Connection> _deviceConnections;
    QList<QMetaObject::Connection> _externalConnections;
    std::shared_ptr<SharedPending<bool>> _pendingPermission;
};
