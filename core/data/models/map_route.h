#pragma once

#include "core/utils/outcome.h"

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

// A route: an ordered list of marked-point ids. It holds no coordinates; positions are looked
// up in the point table when needed, and ids without a point there are skipped. An id may
// occur more than once.
//
// Id forms: "route-<n>" for routes built here or imported from GPX (n is the creation time in
// milliseconds since the epoch, made unique within the table), "measure-<n>" for the route of
// a measurement (never stored), "teamroute:<cloud id>" for a team member's route and
// "route-<cloud id>" for an own route pulled back by the team sync.
struct MapRoute {
    QString id;
    QStringList waypointIds;

    static inline const QString kRoutePrefix = QStringLiteral("route-");
    static inline const QString kMeasurePrefix = QStringLiteral("measure-");

    // Stored form: {"id": text, "waypointIds": [text, ...]}.
    nlohmann::ordered_json toJson() const;
    // Refuses anything that is not of the stored form.
    static Outcome<MapRoute> fromJson(const nlohmann::ordered_json& json);

    bool operator==(const MapRoute& other) const = default;
};
