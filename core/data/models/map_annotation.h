#pragma once

#include "core/utils/geo/geo_point.h"
#include "core/utils/outcome.h"

#include <QString>
#include <nlohmann/json.hpp>

// One marked point: a named position the user put on the chart, imported from GPX or received
// from a team member.
//
// Its id is its identity and its key in the preference store. An own point's id is its cell of
// 0.001° × 0.001°: latitude and longitude with three decimals, joined by ", " ("32.716, -117.161");
// a team member's point is "team:" followed by its cloud id. The position is kept exactly as
// given, not moved to the cell's centre.
struct MapAnnotation {
    QString id;
    QString title;
    GeoPoint point;

    static inline const QString kTeamIdPrefix = QStringLiteral("team:");

    // The cell id of a position. Each coordinate is rounded half away from zero on the double's
    // exact value; a negative value that rounds to zero keeps its sign ("-0.000, 5.000"), so the
    // cells either side of the equator or the prime meridian stay apart.
    static QString idFor(GeoPoint point);

    // Stored form: {"title": text, "coords": [longitude, latitude]}.
    nlohmann::ordered_json toJson() const;
    // Read form: a missing (or null) "coords" gives [0, 0]; a missing (or null) "title" gives the
    // id. Anything else that is not of the stored form (not an object, "coords" not a list of at
    // least two numbers, "title" not text) is refused.
    static Outcome<MapAnnotation> fromJson(const QString& id, const nlohmann::ordered_json& json);

    // The title, trimmed and lower-cased, is "enable experimental features".
    bool isExperimentalFeaturesTrigger() const;
    bool isTeamPoint() const { return id.startsWith(kTeamIdPrefix); }

    bool operator==(const MapAnnotation& other) const
    {
        return id == other.id && title == other.title && point.lat == other.point.lat && point.lon == other.point.lon;
    }
};
