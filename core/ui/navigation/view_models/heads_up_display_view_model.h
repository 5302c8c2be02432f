#pragma once

#include "core/ui/navigation/view_models/navigation_services.h"

#include <QMetaObject>

#include <chrono>
#include <optional>

class AnnotationViewModel;
class TimerSource;

// The heads-up display's state: on or off, own ship's speed over ground and, with a marked point
// selected, the distance to it. While on it follows the own-position stream; positions that
// arrive while off are ignored.
//
// Switching off stops the tracking kStopDelay later (the panel slides away first). Each
// switch takes a new generation; a stop whose generation is no longer the current one changes
// nothing, so switching back on within that delay leaves the display on and tracking with its
// new subscription and values.
class HeadsUpDisplayViewModel final : public HeadsUpDisplayFeed {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kStopDelay{50};
    // Below this speed (m/s) the display shows 0.
    static constexpr double kMinSpeed = 0.1;

    // Does not take ownership; all must outlive the view model.
    HeadsUpDisplayViewModel(AnnotationViewModel& annotations, OwnLocationFeed& location, TimerSource& timers,
                            QObject* parent = nullptr);
    ~HeadsUpDisplayViewModel() override;

    bool isEnabled() const override { return _enabled; }
    double speedMetersPerSecond() const { return _speed; }
    std::optional<double> distanceToTargetMeters() const { return _distance; }
    std::optional<OwnPositionFix> lastPosition() const { return _lastPosition; }

    // Switches on (tracking starts) or off (tracking stops shortly after); notifies at once.
    void toggleEnabled();
    // Stops listening to everything; nothing is emitted afterwards.
    void dispose();

private:
    QCoro::Task<> _startTracking(quint64 generation);
    void _stopTracking(quint64 generation);
    void _handlePositionUpdate(const OwnPositionFix& fix);
    void _recalculateDistance();
    void _unsubscribe();

    AnnotationViewModel& _annotations;
    OwnLocationFeed& _location;
    TimerSource& _timers;
    bool _enabled = false;
    bool _disposed = false;
    quint64 _generation = 0;
    // Positions received from the stream by the current subscription.
    quint64 _streamPositions = 0;
    double _speed = 0;
    std::optional<double> _distance;
    std::optional<OwnPositionFix> _lastPosition;
    QMetaObject::Connection _subscription;
    QMetaObject::Connection _annotationListener;
};
