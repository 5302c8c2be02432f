#pragma once

#include "core/utils/utc_time.h"

#include <QString>

// One marked point as a team shares it on the team backend.
struct SharedAnnotationRemote {
    QString id;          // the point's cloud id, the key the backend keeps it under
    QString ownerUserId; // the user id ("sub" claim) of the member who owns it
    QString title;       // empty when the backend has none
    double lng = 0;
    double lat = 0;
    UtcTime updatedAt;

    bool operator==(const SharedAnnotationRemote&) const = default;
};
