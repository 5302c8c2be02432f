#include "core/data/services/instruments/deployment_instrument_sources.h"

#include "core/data/services/instruments/nmea_source_store.h"
#include "core/utils/log_categories.h"

namespace {

bool sameEndpoint(const NmeaSourceConfig& a, const NmeaSourceConfig& b)
{
    return a.transport == b.transport && a.host == b.host && a.port == b.port && a.serialPort == b.serialPort
           && a.baudRate == b.baudRate;
}

} // namespace

QList<NmeaSourceConfig> DeploymentInstrumentSources::merged(QList<NmeaSourceConfig> stored,
                                                            const QList<NmeaSourceConfig>& deployed)
{
    for (const NmeaSourceConfig& source : deployed) {
        auto it = std::find_if(stored.begin(), stored.end(),
                               [&source](const NmeaSourceConfig& s) { return s.id == source.id; });
        if (it == stored.end()) {
            stored.append(source);
            continue;
        }
        if (!sameEndpoint(*it, source)) {
            it->transport = source.transport;
            it->host = source.host;
            it->port = source.port;
            it->serialPort = source.serialPort;
            it->baudRate = source.baudRate;
        }
    }
    return stored;
}

int DeploymentInstrumentSources::apply(const QString& deploymentText, PreferenceStore& store)
{
    if (deploymentText.trimmed().isEmpty())
        return 0;
    const QList<NmeaSourceConfig> deployed = NmeaSourceStore::sourcesFromJsonText(deploymentText);
    NmeaSourceStore sourceStore(store);
    const NmeaSourceSettings settings = sourceStore.load();
    const QList<NmeaSourceConfig> sources = merged(settings.sources, deployed);
    int changed = 0;
    for (const NmeaSourceConfig& source : sources) {
        auto before = std::find_if(settings.sources.begin(), settings.sources.end(),
                                   [&source](const NmeaSourceConfig& s) { return s.id == source.id; });
        if (before == settings.sources.end() || !sameEndpoint(*before, source))
            ++changed;
    }
    if (changed == 0)
        return 0;
    if (!sourceStore.save(sources, settings.matrix.ensureSources(sources))) {
        qCWarning(lcInstruments) << "Deployment instrument sources not stored";
        return 0;
    }
    qCInfo(lcInstruments) << "Deployment instrument sources added or updated:" << changed;
    return changed;
}
