#include "core/ui/navigation/view_models/heads_up_display_view_model.h"

#include "core/ui/marks/view_models/annotation_view_model.h"
#include "core/utils/async/detach.h"
#include "core/utils/geo/geo_point.h"
#include "core/utils/timer_source.h"

#include <QPointer>

#include <cmath>

HeadsUpDisplayViewModel::HeadsUpDisplayViewModel(AnnotationViewModel& annotations, OwnLocationFeed& location,
                                                 TimerSource& timers, QObject* parent)
    : HeadsUpDisplayFeed(parent), _annotations(annotations), _location(location), _timers(timers)
{
    _annotationListener = connect(&_annotations, &AnnotationViewModel::changed, this, [this] {
        if (!_enabled || !_lastPosition)
            return;
        _recalculateDistance();
        emit changed();
    });
}

HeadsUpDisplayViewModel::~HeadsUpDisplayViewModel()
{
    dispose();
}

void HeadsUpDisplayViewModel::toggleEnabled()
{
    if (_disposed)
        return;
    _enabled = !_enabled;
    const quint64 generation = ++_generation;
    // Listeners hear of the switch before tracking has done anything.
    emit changed();
    if (generation != _generation || _disposed)
        return; // a listener switched again
    if (_enabled)
        detach(_startTracking(generation), QStringLiteral("heads-up display tracking"));
    else
        _stopTracking(generation);
}

void HeadsUpDisplayViewModel::dispose()
{
    if (_disposed)
        return;
    _disposed = true;
    ++_generation; // a pending start or stop changes nothing any more
    _unsubscribe();
    disconnect(_annotationListener);
}

QCoro::Task<> HeadsUpDisplayViewModel::_startTracking(quint64 generation)
{
    _unsubscribe();
    _location.startPositionUpdates();
    if (_disposed || !_enabled || generation != _generation)
        co_return;
    _streamPositions = 0;
    _subscription = connect(&_location, &OwnLocationFeed::positionReceived, this, [this](const OwnPositionFix& fix) {
        ++_streamPositions;
        _handlePositionUpdate(fix);
    });
    QPointer<HeadsUpDisplayViewModel> self(this);
    const std::optional<OwnPositionFix> current = co_await _location.currentPosition();
    // A later switch (or the end) has taken over; the stream was first with a position.
    if (!self || _disposed || !_enabled || generation != _generation || !current || _streamPositions > 0)
        co_return;
    _handlePositionUpdate(*current);
}

void HeadsUpDisplayViewModel::_stopTracking(quint64 generation)
{
    _timers.start(kStopDelay, this, [this, generation] {
        // Switched again since: the newer switch owns the subscription and the values.
        if (generation != _generation)
            return;
        _unsubscribe();
        _speed = 0;
        _distance.reset();
        _lastPosition.reset();
    });
}

void HeadsUpDisplayViewModel::_handlePositionUpdate(const OwnPositionFix& fix)
{
    if (!_enabled || _disposed)
        return;
    _lastPosition = fix;
    // A speed that is not a number is shown as it comes; the floor applies to numbers only.
    _speed = !std::isnan(fix.speed) && fix.speed < kMinSpeed ? 0.0 : fix.speed;
    _recalculateDistance();
    emit changed();
}

void HeadsUpDisplayViewModel::_recalculateDistance()
{
    const std::optional<MapAnnotation> selected = _annotations.selectedAnnotation();
    if (!selected) {
        _distance.reset();
        return;
    }
    _distance = Geo::distanceM(_lastPosition->position, selected->point);
}

void HeadsUpDisplayViewModel::_unsubscribe()
{
    disconnect(_subscription);
    _subscription = {};
}
