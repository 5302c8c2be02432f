#include "core/data/models/map_route.h"

nlohmann::ordered_json MapRoute::toJson() const
{
    auto ids = nlohmann::ordered_json::array();
    for (const QString& id : waypointIds)
        ids.push_back(id.toStdString());
    return nlohmann::ordered_json{{"id", id.toStdString()}, {"waypointIds", std::move(ids)}};
}

Outcome<MapRoute> MapRoute::fromJson(const nlohmann::ordered_json& json)
{
    if (!json.is_object())
        return Failure{QStringLiteral("not a JSON object")};
    const auto id = json.find("id");
    if (id == json.end() || !id->is_string())
        return Failure{QStringLiteral("\"id\" is not text")};
    const auto ids = json.find("waypointIds");
    if (ids == json.end() || !ids->is_array())
        return Failure{QStringLiteral("\"waypointIds\" is not a list")};
    MapRoute out;
    out.id = QString::fromStdString(id->get<std::string>());
    out.waypointIds.reserve(qsizetype(ids->size()));
    for (const auto& element : *ids) {
        if (!element.is_string())
            return Failure{QStringLiteral("\"waypointIds\" holds something that is not text")};
        out.waypointIds << QString::fromStdString(element.get<std::string>());
    }
    return out;
}
