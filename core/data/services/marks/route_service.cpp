#include "core/data/services/marks/route_service.h"

#include "core/data/storage/preference_store.h"
#include "core/utils/log_categories.h"

RouteService::Loaded RouteService::load() const
{
    Loaded out;
    const std::optional<QString> text = _store.getString(kRoutesKey);
    if (!text)
        return out;
    out.present = true;
    const auto json = nlohmann::ordered_json::parse(text->toStdString(), nullptr, false);
    if (json.is_discarded() || !json.is_array()) {
        qCWarning(lcMarks).noquote() << "Stored routes are not a JSON array; none loaded:" << *text;
        return out;
    }
    for (const auto& element : json) {
        Outcome<MapRoute> route = MapRoute::fromJson(element);
        if (!route) {
            qCWarning(lcMarks).noquote() << "Skipping a stored route (" + route.error() + "):"
                                         << QString::fromStdString(element.dump());
            continue;
        }
        out.routes.push_back(std::move(route).value());
    }
    return out;
}

Outcome<> RouteService::saveAll(const std::vector<MapRoute>& routes)
{
    auto array = nlohmann::ordered_json::array();
    for (const MapRoute& route : routes)
        array.push_back(route.toJson());
    if (!_store.setString(kRoutesKey, QString::fromStdString(array.dump())))
        return Failure{QStringLiteral("could not store the routes")};
    return {};
}
