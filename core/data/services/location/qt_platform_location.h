#pragma once

#include "core/data/services/location/platform_location.h"
#include "core/utils/async/shared_pending.h"

#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>
#include <QList>
#include <QPointer>
#include <QVariantMap>

#include <memory>

// The platform location through Qt Positioning. Qt 6.4 has no permission interface: a missing
// position source means the location service is off and permission denied, a present one that
// positions may be read ("while in use"). On Linux the default source (GeoClue) needs a running
// location service; without one, requests fail with its error text.
class QtPlatformLocation final : public PlatformLocation {
    Q_OBJECT
public:
    // The system's default position source.
    explicit QtPlatformLocation(QObject* parent = nullptr);
    // A named position source plugin with its parameters (such as "nmea" with "nmea.source").
    QtPlatformLocation(const QString& sourceName, const QVariantMap& parameters, QObject* parent = nullptr);
    ~QtPlatformLocation() override;

    bool hasSource() const { return _source != nullptr; }

    QCoro::Task<Outcome<bool>> isLocationServiceEnabled() override;
    QCoro::Task<Outcome<LocationPermission>> checkPermission() override;
    QCoro::Task<Outcome<LocationPermission>> requestPermission() override;
    QCoro::Task<PlatformFixAnswer> currentPosition(std::chrono::milliseconds timeout) override;
    QCoro::Task<Outcome<std::optional<PositionFix>>> lastKnownPosition() override;
    Outcome<void> startUpdates() override;
    void stopUpdates() override;

    // The fix of a Qt position: missing values become 0, a missing direction -1.
    static PositionFix fixFrom(const QGeoPositionInfo& info);

private:
    void attach(QGeoPositionInfoSource* source);
    void onPosition(const QGeoPositionInfo& info);
    void onError(QGeoPositionInfoSource::Error error);
    void finishRequests(const PlatformFixAnswer& answer);

    QPointer<QGeoPositionInfoSource> _source;
    bool _updating = false;
    QList<std::shared_ptr<SharedPending<PlatformFixAnswer>>> _requests;
};
