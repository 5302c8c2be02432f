#include "core/data/services/instruments/nmea_source_store.h"

#include "core/data/storage/preference_store.h"
#include "core/utils/log_categories.h"

#include <limits>

namespace {

using Json = nlohmann::ordered_json;

Json parseJson(const QString& key, const QString& text)
{
    Json json = Json::parse(text.toStdString(), nullptr, false);
    if (json.is_discarded())
        qCWarning(lcInstruments) << "Stored" << key << "is not JSON; ignored";
    return json;
}

} // namespace

NmeaSourceStore::NmeaSourceStore(PreferenceStore& store) : _store(store) {}

QList<NmeaSourceConfig> NmeaSourceStore::sourcesFromJsonText(const QString& text)
{
    QList<NmeaSourceConfig> sources;
    const Json json = parseJson(kSourcesKey, text);
    if (!json.is_array())
        return sources;
    int index = 0;
    for (const Json& element : json) {
        ++index;
        if (!element.is_object())
            continue;
        Outcome<NmeaSourceConfig> source = NmeaSourceConfig::fromJson(element);
        if (!source) {
            qCWarning(lcInstruments) << "Stored NMEA source" << index << "skipped:" << source.error();
            continue;
        }
        if (source->id.isEmpty() || source->id == NavFailoverMatrix::kDeviceLocationId)
            continue;
        sources.append(std::move(source).value());
    }
    return sources;
}

NmeaSourceSettings NmeaSourceStore::load() const
{
    NmeaSourceSettings settings;
    if (const std::optional<QString> text = _store.getString(kSourcesKey))
        settings.sources = sourcesFromJsonText(*text);

    if (settings.sources.isEmpty()) {
        const QString host = _store.getString(kLegacyHostKey).value_or(QString());
        const qint64 port = _store.getInt(kLegacyPortKey).value_or(0);
        if (!host.isEmpty() && port > 0 && port <= std::numeric_limits<int>::max()) {
            NmeaSourceConfig legacy;
            legacy.id = kLegacySourceId;
            legacy.name = QStringLiteral("NMEA");
            legacy.transport = NmeaTransport::tcp;
            legacy.enabled = true;
            legacy.host = host;
            legacy.port = int(port);
            settings.sources.append(legacy);
        }
    }

    if (const std::optional<QString> text = _store.getString(kMatrixKey)) {
        const Json json = parseJson(kMatrixKey, *text);
        if (json.is_object())
            settings.matrix = NavFailoverMatrix::fromJson(json);
    }
    settings.matrix = settings.matrix.ensureSources(settings.sources);
    return settings;
}

bool NmeaSourceStore::save(const QList<NmeaSourceConfig>& sources, const NavFailoverMatrix& matrix)
{
    Json list = Json::array();
    for (const NmeaSourceConfig& source : sources)
        list.push_back(source.toJson());
    const bool sourcesKept = _store.setString(kSourcesKey, QString::fromStdString(list.dump()));
    const bool matrixKept = _store.setString(kMatrixKey, QString::fromStdString(matrix.toJson().dump()));
    return sourcesKept && matrixKept;
}
