#pragma once

#include "core/utils/outcome.h"
#include "core/utils/utc_time.h"

#include <QString>

#include <optional>

#include <nlohmann/json.hpp>

// What this installation knows of the shared copy of one local point or route: the id the
// team backend keeps it under, the team it was last pushed to or pulled from, the time of its
// last known change and its owner.
struct ShareRecord {
    // A random (version 4) UUID in lower-case text; kept for the life of the local item, also
    // when the item moves to another local id or another team.
    QString cloudId;
    QString orgId;
    // A local change's time, or the backend's "updated_at" after a pull.
    UtcTime updatedAt;
    // The "sub" claim of the member who owns the item; none when it was unknown at creation.
    std::optional<QString> ownerUserId;

    // Stored form: {"cloudId", "orgId", "updatedAt" (UTC, ISO 8601)} and "ownerUserId" only
    // when there is an owner, in this order.
    nlohmann::ordered_json toJson() const;
    // Refuses anything but the stored form; an "updatedAt" that is missing or not a date
    // reads as `now`.
    static Outcome<ShareRecord> fromJson(const nlohmann::ordered_json& json, UtcTime now);

    bool operator==(const ShareRecord&) const = default;
};
