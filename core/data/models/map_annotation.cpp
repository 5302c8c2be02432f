#include "core/data/models/map_annotation.h"

#include "core/utils/number_text.h"

namespace {

const QString kExperimentalFeaturesPhrase = QStringLiteral("enable experimental features");

} // namespace

QString MapAnnotation::idFor(GeoPoint point)
{
    return NumberText::fixed(point.lat, 3) + QStringLiteral(", ") + NumberText::fixed(point.lon, 3);
}

nlohmann::ordered_json MapAnnotation::toJson() const
{
    return nlohmann::ordered_json{
        {"title", title.toStdString()},
        {"coords", nlohmann::ordered_json::array({point.lon, point.lat})},
    };
}

Outcome<MapAnnotation> MapAnnotation::fromJson(const QString& id, const nlohmann::ordered_json& json)
{
    if (!json.is_object())
        return Failure{QStringLiteral("not a JSON object")};

    MapAnnotation out{id, id, GeoPoint{}};
    const auto title = json.find("title");
    if (title != json.end() && !title->is_null()) {
        if (!title->is_string())
            return Failure{QStringLiteral("\"title\" is not text")};
        out.title = QString::fromStdString(title->get<std::string>());
    }
    const auto coords = json.find("coords");
    if (coords != json.end() && !coords->is_null()) {
        if (!coords->is_array() || coords->size() < 2 || !(*coords)[0].is_number() || !(*coords)[1].is_number())
            return Failure{QStringLiteral("\"coords\" is not a list of two numbers")};
        out.point.lon = (*coords)[0].get<double>();
        out.point.lat = (*coords)[1].get<double>();
    }
    return out;
}

bool MapAnnotation::isExperimentalFeaturesTrigger() const
{
    return title.trimmed().toLower() == kExperimentalFeaturesPhrase;
}
