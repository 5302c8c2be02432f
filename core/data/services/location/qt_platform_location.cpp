#include "core/data/services/location/qt_platform_location.h"

#include <QGeoCoordinate>

#include <cmath>

namespace {

QString errorText(QGeoPositionInfoSource::Error error)
{
    switch (error) {
    case QGeoPositionInfoSource::AccessError:
        return QStringLiteral("access to the position source was denied");
    case QGeoPositionInfoSource::ClosedError:
        return QStringLiteral("the position source was closed");
    case QGeoPositionInfoSource::UpdateTimeoutError:
        return QStringLiteral("no position within the time-out");
    case QGeoPositionInfoSource::UnknownSourceError:
        return QStringLiteral("the position source failed");
    case QGeoPositionInfoSource::NoError:
        break;
    }
    return QStringLiteral("no error");
}

double finiteOr(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

double attribute(const QGeoPositionInfo& info, QGeoPositionInfo::Attribute which, double fallback)
{
    return info.hasAttribute(which) ? finiteOr(info.attribute(which), fallback) : fallback;
}

} // namespace

QtPlatformLocation::QtPlatformLocation(QObject* parent) : PlatformLocation(parent)
{
    attach(QGeoPositionInfoSource::createDefaultSource(this));
}

QtPlatformLocation::QtPlatformLocation(const QString& sourceName, const QVariantMap& parameters, QObject* parent)
    : PlatformLocation(parent)
{
    attach(QGeoPositionInfoSource::createSource(sourceName, parameters, this));
}

QtPlatformLocation::~QtPlatformLocation()
{
    if (_source)
        _source->disconnect(this);
    finishRequests(PlatformFixAnswer(Failure{QStringLiteral("the position source was closed")}));
}

void QtPlatformLocation::attach(QGeoPositionInfoSource* source)
{
    _source = source;
    if (!_source)
        return;
    _source->setPreferredPositioningMethods(QGeoPositionInfoSource::AllPositioningMethods);
    _source->setUpdateInterval(0);
    connect(_source, &QGeoPositionInfoSource::positionUpdated, this, &QtPlatformLocation::onPosition);
    connect(_source, &QGeoPositionInfoSource::errorOccurred, this, &QtPlatformLocation::onError);
}

PositionFix QtPlatformLocation::fixFrom(const QGeoPositionInfo& info)
{
    const QGeoCoordinate c = info.coordinate();
    PositionFix fix;
    fix.latitude = finiteOr(c.latitude(), 0);
    fix.longitude = finiteOr(c.longitude(), 0);
    fix.altitude = c.type() == QGeoCoordinate::Coordinate3D ? finiteOr(c.altitude(), 0) : 0;
    fix.timestamp = info.timestamp().toUTC();
    fix.accuracy = attribute(info, QGeoPositionInfo::HorizontalAccuracy, 0);
    fix.altitudeAccuracy = attribute(info, QGeoPositionInfo::VerticalAccuracy, 0);
    fix.heading = attribute(info, QGeoPositionInfo::Direction, -1);
    fix.headingAccuracy = attribute(info, QGeoPositionInfo::DirectionAccuracy, 0);
    fix.speed = attribute(info, QGeoPositionInfo::GroundSpeed, 0);
    return fix;
}

QCoro::Task<Outcome<bool>> QtPlatformLocation::isLocationServiceEnabled()
{
    co_return Outcome<bool>(_source != nullptr);
}

QCoro::Task<Outcome<LocationPermission>> QtPlatformLocation::checkPermission()
{
    co_return Outcome<LocationPermission>(_source ? LocationPermission::whileInUse : LocationPermission::denied);
}

QCoro::Task<Outcome<LocationPermission>> QtPlatformLocation::requestPermission()
{
    co_return Outcome<LocationPermission>(_source ? LocationPermission::whileInUse : LocationPermission::denied);
}

QCoro::Task<PlatformFixAnswer> QtPlatformLocation::currentPosition(std::chrono::milliseconds timeout)
{
    if (!_source)
        co_return Failure{QStringLiteral("no position source")};
    auto request = std::make_shared<SharedPending<PlatformFixAnswer>>();
    _requests.append(request);
    _source->requestUpdate(int(timeout.count()));
    const std::optional<PlatformFixAnswer> answer = co_await SharedPending<PlatformFixAnswer>::wait(request);
    co_return answer.value_or(PlatformFixAnswer(Failure{QStringLiteral("the position source was closed")}));
}

QCoro::Task<Outcome<std::optional<PositionFix>>> QtPlatformLocation::lastKnownPosition()
{
    if (!_source)
        co_return Failure{QStringLiteral("no position source")};
    const QGeoPositionInfo info = _source->lastKnownPosition(false);
    if (!info.isValid())
        co_return Outcome<std::optional<PositionFix>>(std::nullopt);
    co_return Outcome<std::optional<PositionFix>>(fixFrom(info));
}

Outcome<void> QtPlatformLocation::startUpdates()
{
    if (!_source)
        return Failure{QStringLiteral("no position source")};
    _updating = true;
    _source->startUpdates();
    return {};
}

void QtPlatformLocation::stopUpdates()
{
    _updating = false;
    if (_source)
        _source->stopUpdates();
}

void QtPlatformLocation::onPosition(const QGeoPositionInfo& info)
{
    if (!info.isValid())
        return;
    const PositionFix fix = fixFrom(info);
    finishRequests(PlatformFixAnswer(fix));
    if (_updating)
        emit positionUpdated(fix);
}

void QtPlatformLocation::onError(QGeoPositionInfoSource::Error error)
{
    if (error == QGeoPositionInfoSource::NoError)
        return;
    const QString text = errorText(error);
    if (error == QGeoPositionInfoSource::UpdateTimeoutError)
        finishRequests(PositionTimedOut{});
    else
        finishRequests(Failure{text});
    if (_updating)
        emit updatesFailed(text);
}

void QtPlatformLocation::finishRequests(const PlatformFixAnswer& answer)
{
    // Finishing resumes waiters, which may start new requests: take the list first.
    const auto requests = std::exchange(_requests, {});
    for (const auto& request : requests)
        request->finish(answer);
}
