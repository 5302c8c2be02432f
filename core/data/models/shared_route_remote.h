#pragma once

#include "core/utils/utc_time.h"

#include <QString>
#include <QStringList>

// One route as a team shares it on the team backend. The backend's route title is not kept:
// routes carry no title on this side.
struct SharedRouteRemote {
    QString id;              // the route's cloud id
    QString ownerUserId;     // the user id ("sub" claim) of the member who owns it
    QStringList waypointIds; // the cloud ids of the route's points, in route order
    UtcTime updatedAt;

    bool operator==(const SharedRouteRemote&) const = default;
};
