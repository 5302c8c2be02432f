#include "core/data/services/team/share_record.h"

namespace {

using Json = nlohmann::ordered_json;

QString qtext(const Json& value)
{
    return QString::fromStdString(value.get<std::string>());
}

} // namespace

Json ShareRecord::toJson() const
{
    Json json{
        {"cloudId", cloudId.toStdString()},
        {"orgId", orgId.toStdString()},
        {"updatedAt", updatedAt.toIsoString().toStdString()},
    };
    if (ownerUserId)
        json["ownerUserId"] = ownerUserId->toStdString();
    return json;
}

Outcome<ShareRecord> ShareRecord::fromJson(const Json& json, UtcTime now)
{
    if (!json.is_object())
        return Failure{QStringLiteral("not an object")};
    const auto cloudId = json.find("cloudId");
    const auto orgId = json.find("orgId");
    if (cloudId == json.end() || !cloudId->is_string() || orgId == json.end() || !orgId->is_string())
        return Failure{QStringLiteral("\"cloudId\" and \"orgId\" must be texts")};
    ShareRecord record{.cloudId = qtext(*cloudId), .orgId = qtext(*orgId), .updatedAt = now};
    if (const auto updatedAt = json.find("updatedAt"); updatedAt != json.end()) {
        const QString text = updatedAt->is_string() ? qtext(*updatedAt) : QString::fromStdString(updatedAt->dump());
        record.updatedAt = UtcTime::parseIso(text).value_or(now);
    }
    if (const auto owner = json.find("ownerUserId"); owner != json.end() && !owner->is_null()) {
        if (!owner->is_string())
            return Failure{QStringLiteral("\"ownerUserId\" must be a text")};
        record.ownerUserId = qtext(*owner);
    }
    return record;
}
