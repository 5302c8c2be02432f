#pragma once

#include "core/utils/outcome.h"
#include "core/utils/utc_time.h"

#include <QString>
#include <QStringList>

#include <optional>

#include <nlohmann/json.hpp>

// What a queued team backend write does.
enum class OutboxKind { upsertAnnotation, deleteAnnotation, upsertRoute, deleteRoute };

// "upsertAnnotation", "deleteAnnotation", "upsertRoute", "deleteRoute": the stored form.
QString outboxKindName(OutboxKind kind);
std::optional<OutboxKind> outboxKindFromName(const QString& name);

// A team backend write that failed and waits in the outbox to be tried again. The outbox never
// holds two operations of the same kind for the same cloud id and team (sameTarget()).
struct OutboxOperation {
    OutboxKind kind = OutboxKind::upsertAnnotation;
    QString cloudId;
    QString orgId;
    // The item's change time when it was queued (deletes: the time of queueing); a replay
    // sends it unchanged.
    UtcTime updatedAt;
    std::optional<QString> localId;              // upserts: the local point or route
    std::optional<QStringList> waypointCloudIds; // route upserts: the route's points in order
    std::optional<QString> title;                // route upserts: the title to send
    // The "sub" of the user the write was made for; it is sent only while that user is signed
    // in. None in operations stored before the outbox knew its users.
    std::optional<QString> userId;

    // Same kind, cloud id and team.
    bool sameTarget(const OutboxOperation& other) const
    {
        return kind == other.kind && cloudId == other.cloudId && orgId == other.orgId;
    }

    // Stored form: {"kind", "cloudId", "orgId", "updatedAt"}, then "localId",
    // "waypointCloudIds", "title" and "userId", each only when present.
    nlohmann::ordered_json toJson() const;
    // Refuses anything but the stored form (an unknown kind too); an "updatedAt" that is
    // missing or not a date reads as `now`.
    static Outcome<OutboxOperation> fromJson(const nlohmann::ordered_json& json, UtcTime now);

    bool operator==(const OutboxOperation&) const = default;
};
