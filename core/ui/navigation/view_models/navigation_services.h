#pragma once

#include "core/data/models/fish_base_data.h"
#include "core/data/models/vessel_data.h"
#include "core/utils/geo/geo_point.h"

#include <QList>
#include <QObject>

#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

class AnnotationViewModel;
class RouteViewModel;

// What the chart screen consumes of positioning, instruments, AIS, breadcrumbs, the heads-up
// display and team sharing, as small interfaces: the navigation screen wires them to the map,
// and each is implemented by the service of its own area (or a stand-in until that exists).

// One own position, from the device or fused from the instruments.
struct OwnPositionFix {
    GeoPoint position;
    double heading = -1; // degrees; missing, negative or not finite means none
    double speed = 0;    // metres per second
    double accuracy = 0; // horizontal, metres
    qint64 timestampMs = 0;
};

// The own position: the last one, queries, and a stream (positionReceived) once started.
class OwnLocationFeed : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual std::optional<OwnPositionFix> lastPosition() const = 0;
    // The last position when fresh, else the platform's current one (with its time-out).
    virtual QCoro::Task<std::optional<OwnPositionFix>> currentPosition() = 0;
    // The platform's last known position.
    virtual QCoro::Task<std::optional<OwnPositionFix>> lastKnownPosition() = 0;
    // Starts delivering positionReceived (device updates unless an external source runs).
    virtual void startPositionUpdates() = 0;
    // True when the mode is on afterwards; false when the permission does not allow it.
    virtual QCoro::Task<bool> setBackgroundModeEnabled(bool enabled) = 0;
    // The course line's end for a fix, smoothed against the previous end; none when slow.
    virtual std::optional<GeoPoint> computeCourseDestination(std::optional<GeoPoint> previousEnd,
                                                             const OwnPositionFix& fix) const = 0;
    // An instrument provides the position (then the device is not asked).
    virtual bool instrumentPositionActive() const = 0;
    // Asks for the location permission when needed; true when granted.
    virtual QCoro::Task<bool> ensureLocationPermission() = 0;
    virtual void dispose() = 0;

    // Seconds between breadcrumb points at `speed` m/s: one point per 50 m, within 1..600 s.
    static double breadcrumbUpdateDelay(double speed);

signals:
    void positionReceived(const OwnPositionFix& fix);
};

// The breadcrumb track.
class BreadcrumbTrackFeed {
public:
    virtual ~BreadcrumbTrackFeed() = default;
    virtual QCoro::Task<> load() = 0;
    // True when the fix was added to the track.
    virtual bool tryAddPoint(const OwnPositionFix& fix, double delaySeconds) = 0;
    // Segments of points.
    virtual std::vector<std::vector<GeoPoint>> breadcrumbs() const = 0;
};

// Whether the heads-up display is shown, and the switch; notifies on change.
class HeadsUpDisplayFeed : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool isEnabled() const = 0;
    // Turns the display on when off, off when on (the point sheet's navigate and delete).
    virtual void toggleEnabled() = 0;
signals:
    void changed();
};

// The AIS vessel table with its selection; notifies after changes.
class AisVesselFeed : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // In table order.
    virtual QList<VesselData> vesselList() const = 0;
    // The selected vessel's MMSI when it is in the table.
    virtual std::optional<int> selectedMmsi() const = 0;
    virtual void selectVessel(int mmsi) = 0;
    virtual void clearSelection() = 0;
    virtual void dispose() = 0;
signals:
    void changed();
};

// Team sharing as the screen drives it.
class TeamSyncFeed {
public:
    virtual ~TeamSyncFeed() = default;
    virtual QCoro::Task<> bind(AnnotationViewModel& annotations, RouteViewModel& routes) = 0;
    virtual QCoro::Task<> sync() = 0;
    virtual bool canShare() const = 0;
};

// The team event channel as the screen drives it.
class TeamEventsFeed {
public:
    virtual ~TeamEventsFeed() = default;
    virtual QCoro::Task<> refresh() = 0;
};

// The fish guide's request to show a species' productivity on the map, optionally at a place.
struct SpeciesMapTransition {
    FishId species = FishId::bluefinAtlantic;
    std::optional<GeoPoint> location; // of the species preview
};
