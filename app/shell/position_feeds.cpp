#include "app/shell/position_feeds.h"

#include "core/data/models/position_fix.h"
#include "core/data/services/location/breadcrumb_data_service.h"
#include "core/data/services/location/own_location_service.h"
#include "core/utils/async/await_started.h"
#include "core/utils/async/detach.h"

OwnLocationFeedOf::OwnLocationFeedOf(OwnLocationService& service, QObject* parent)
    : OwnLocationFeed(parent), _service(service)
{
    connect(&_service.positions(), &PositionFixStream::fixReceived, this,
            [this](const PositionFix& fix) { emit positionReceived(toFeed(fix)); });
}

OwnPositionFix OwnLocationFeedOf::toFeed(const PositionFix& fix)
{
    return OwnPositionFix{
        .position = fix.point(),
        .heading = fix.heading,
        .speed = fix.speed,
        .accuracy = fix.accuracy,
        .timestampMs = fix.timestamp.isValid() ? fix.timestamp.toMSecsSinceEpoch() : 0,
    };
}

PositionFix OwnLocationFeedOf::fromFeed(const OwnPositionFix& own)
{
    PositionFix fix;
    fix.latitude = own.position.lat;
    fix.longitude = own.position.lon;
    fix.heading = own.heading;
    fix.speed = own.speed;
    fix.accuracy = own.accuracy;
    fix.timestamp = QDateTime::fromMSecsSinceEpoch(own.timestampMs, Qt::UTC);
    return fix;
}

std::optional<OwnPositionFix> OwnLocationFeedOf::lastPosition() const
{
    const std::optional<PositionFix>& last = _service.lastPosition();
    return last ? std::optional<OwnPositionFix>(toFeed(*last)) : std::nullopt;
}

QCoro::Task<std::optional<OwnPositionFix>> OwnLocationFeedOf::currentPosition()
{
    QCoro::Task<std::optional<PositionFix>> request = _service.getCurrentPosition();
    const std::optional<PositionFix> fix = co_await Async::awaitStarted(request);
    co_return fix ? std::optional<OwnPositionFix>(toFeed(*fix)) : std::nullopt;
}

QCoro::Task<std::optional<OwnPositionFix>> OwnLocationFeedOf::lastKnownPosition()
{
    QCoro::Task<std::optional<PositionFix>> request = _service.getLastKnownPosition();
    const std::optional<PositionFix> fix = co_await Async::awaitStarted(request);
    co_return fix ? std::optional<OwnPositionFix>(toFeed(*fix)) : std::nullopt;
}

void OwnLocationFeedOf::startPositionUpdates()
{
    detach(_service.getPositionStream(), QStringLiteral("own position stream"));
}

QCoro::Task<bool> OwnLocationFeedOf::setBackgroundModeEnabled(bool enabled)
{
    QCoro::Task<bool> request = _service.setBackgroundModeEnabled(enabled);
    const bool answer = co_await Async::awaitStarted(request);
    co_return answer;
}

std::optional<GeoPoint> OwnLocationFeedOf::computeCourseDestination(std::optional<GeoPoint> previousEnd,
                                                                    const OwnPositionFix& fix) const
{
    return OwnLocationService::computeCourseDestination(previousEnd, fromFeed(fix));
}

bool OwnLocationFeedOf::instrumentPositionActive() const
{
    return _service.instrumentPositionActive();
}

QCoro::Task<bool> OwnLocationFeedOf::ensureLocationPermission()
{
    QCoro::Task<bool> request = _service.ensureLocationPermission();
    const bool granted = co_await Async::awaitStarted(request);
    co_return granted;
}

void OwnLocationFeedOf::dispose()
{
    _service.dispose();
}

QCoro::Task<> BreadcrumbTrackFeedOf::load()
{
    QCoro::Task<> loading = _track.load();
    co_await Async::awaitStarted(loading);
}

bool BreadcrumbTrackFeedOf::tryAddPoint(const OwnPositionFix& fix, double delaySeconds)
{
    return _track.tryAddPoint(OwnLocationFeedOf::fromFeed(fix), delaySeconds);
}

std::vector<std::vector<GeoPoint>> BreadcrumbTrackFeedOf::breadcrumbs() const
{
    return _track.breadcrumbs();
}
