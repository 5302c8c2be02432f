#pragma once

#include "core/data/services/instruments/models/nmea_source_config.h"

#include <QList>
#include <QString>

class PreferenceStore;

// NMEA sources a deployment names (the local demo environment's boat, a fleet's standard
// gateway), kept in step with the user's stored sources at start-up, before the instruments are
// loaded. The deployment setting "instruments/sources" holds them as a JSON array in the stored
// format (see NmeaSourceStore). A source whose id is not stored yet is added at the end; a stored
// one keeps the user's switch and name, and takes the deployment's endpoint (transport, host,
// port, serial port, baud rate) when that changed. Sources the deployment does not name are left
// alone. Unreadable records are skipped (and logged).
class DeploymentInstrumentSources {
public:
    static inline const QString kDeploymentKey = QStringLiteral("instruments/sources");

    // The stored sources with `deployed` merged in as above.
    static QList<NmeaSourceConfig> merged(QList<NmeaSourceConfig> stored, const QList<NmeaSourceConfig>& deployed);

    // Merges the deployment's sources (the setting's text) into the store; writes only when
    // something changed. Answers the number of sources added or updated.
    static int apply(const QString& deploymentText, PreferenceStore& store);
};
