#include "core/data/services/marks/annotation_service.h"

#include "core/data/storage/preference_store.h"
#include "core/utils/log_categories.h"
#include "core/utils/number_text.h"

Outcome<> AnnotationService::save(const MapAnnotation& point)
{
    const QString text = QString::fromStdString(point.toJson().dump());
    if (!_store.setString(point.id, text))
        return Failure{QStringLiteral("could not store point ") + point.id};
    return {};
}

Outcome<> AnnotationService::remove(const QString& id)
{
    if (!_store.remove(id))
        return Failure{QStringLiteral("could not remove point ") + id};
    return {};
}

Outcome<> AnnotationService::deleteAll(const QStringList& ids)
{
    // One commit for the lot; the removals that succeeded are kept even when one failed.
    PreferenceStore::Transaction transaction(_store);
    Outcome<> result;
    for (const QString& id : ids) {
        Outcome<> removed = remove(id);
        if (!removed && result)
            result = std::move(removed);
    }
    if (!transaction.commit() && result)
        result = Failure{QStringLiteral("could not remove the points")};
    return result;
}

std::vector<MapAnnotation> AnnotationService::loadAll() const
{
    std::vector<MapAnnotation> points;
    for (const QString& key : _store.keys()) {
        if (!isAnnotationKey(key))
            continue;
        const std::optional<QString> text = _store.getString(key);
        if (!text)
            continue;
        const auto json = nlohmann::ordered_json::parse(text->toStdString(), nullptr, false);
        if (json.is_discarded()) {
            qCWarning(lcMarks).noquote() << "Skipping stored point" << key << "- its value is not JSON";
            continue;
        }
        Outcome<MapAnnotation> point = MapAnnotation::fromJson(key, json);
        if (!point) {
            qCWarning(lcMarks).noquote() << "Skipping stored point" << key << "-" << point.error();
            continue;
        }
        points.push_back(std::move(point).value());
    }
    return points;
}

bool AnnotationService::isAnnotationKey(const QString& key)
{
    if (key.startsWith(MapAnnotation::kTeamIdPrefix))
        return true;
    const qsizetype comma = key.indexOf(QLatin1Char(','));
    if (comma < 0)
        return false;
    return NumberText::parseDecimal(key.left(comma).trimmed()).has_value();
}
