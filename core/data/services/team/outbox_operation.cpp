#include "core/data/services/team/outbox_operation.h"

#include <array>
#include <utility>

namespace {

using Json = nlohmann::ordered_json;

constexpr std::array<std::pair<OutboxKind, const char*>, 4> kKindNames{{
    {OutboxKind::upsertAnnotation, "upsertAnnotation"},
    {OutboxKind::deleteAnnotation, "deleteAnnotation"},
    {OutboxKind::upsertRoute, "upsertRoute"},
    {OutboxKind::deleteRoute, "deleteRoute"},
}};

QString qtext(const Json& value)
{
    return QString::fromStdString(value.get<std::string>());
}

// A text member, absent (or null) as none; false when present with another type.
bool readOptionalText(const Json& json, const char* key, std::optional<QString>& out)
{
    const auto member = json.find(key);
    if (member == json.end() || member->is_null())
        return true;
    if (!member->is_string())
        return false;
    out = qtext(*member);
    return true;
}

} // namespace

QString outboxKindName(OutboxKind kind)
{
    for (const auto& [value, name] : kKindNames) {
        if (value == kind)
            return QLatin1String(name);
    }
    return {};
}

std::optional<OutboxKind> outboxKindFromName(const QString& name)
{
    for (const auto& [value, text] : kKindNames) {
        if (name == QLatin1String(text))
            return value;
    }
    return std::nullopt;
}

Json OutboxOperation::toJson() const
{
    Json json{
        {"kind", outboxKindName(kind).toStdString()},
        {"cloudId", cloudId.toStdString()},
        {"orgId", orgId.toStdString()},
        {"updatedAt", updatedAt.toIsoString().toStdString()},
    };
    if (localId)
        json["localId"] = localId->toStdString();
    if (waypointCloudIds) {
        Json ids = Json::array();
        for (const QString& id : *waypointCloudIds)
            ids.push_back(id.toStdString());
        json["waypointCloudIds"] = std::move(ids);
    }
    if (title)
        json["title"] = title->toStdString();
    if (userId)
        json["userId"] = userId->toStdString();
    return json;
}

Outcome<OutboxOperation> OutboxOperation::fromJson(const Json& json, UtcTime now)
{
    if (!json.is_object())
        return Failure{QStringLiteral("not an object")};
    const auto kind = json.find("kind");
    const std::optional<OutboxKind> parsedKind = kind != json.end() && kind->is_string()
                                                     ? outboxKindFromName(qtext(*kind))
                                                     : std::nullopt;
    if (!parsedKind)
        return Failure{QStringLiteral("\"kind\" is not one of the four operation kinds")};
    const auto cloudId = json.find("cloudId");
    const auto orgId = json.find("orgId");
    if (cloudId == json.end() || !cloudId->is_string() || orgId == json.end() || !orgId->is_string())
        return Failure{QStringLiteral("\"cloudId\" and \"orgId\" must be texts")};

    OutboxOperation op{.kind = *parsedKind, .cloudId = qtext(*cloudId), .orgId = qtext(*orgId), .updatedAt = now};
    if (const auto updatedAt = json.find("updatedAt"); updatedAt != json.end()) {
        const QString text = updatedAt->is_string() ? qtext(*updatedAt) : QString::fromStdString(updatedAt->dump());
        op.updatedAt = UtcTime::parseIso(text).value_or(now);
    }
    if (!readOptionalText(json, "localId", op.localId) || !readOptionalText(json, "title", op.title)
        || !readOptionalText(json, "userId", op.userId))
        return Failure{QStringLiteral("\"localId\", \"title\" and \"userId\" must be texts")};
    if (const auto ids = json.find("waypointCloudIds"); ids != json.end() && !ids->is_null()) {
        if (!ids->is_array())
            return Failure{QStringLiteral("\"waypointCloudIds\" must be an array")};
        QStringList list;
        for (const Json& id : *ids)
            list << (id.is_string() ? qtext(id) : QString::fromStdString(id.dump()));
        op.waypointCloudIds = std::move(list);
    }
    return op;
}
