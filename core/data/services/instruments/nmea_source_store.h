#pragma once

#include "core/data/services/instruments/models/nav_failover_matrix.h"
#include "core/data/services/instruments/models/nmea_source_config.h"

#include <QList>
#include <QString>

class PreferenceStore;

// The configured sources and the failover matrix, as stored.
struct NmeaSourceSettings {
    QList<NmeaSourceConfig> sources;
    NavFailoverMatrix matrix;
};

// Reads and writes the NMEA sources and the failover matrix in the preference store, as JSON
// texts under "instruments_sources" and "instruments_matrix". A single unreadable record
// costs only itself: it is skipped (and logged), never the whole list.
class NmeaSourceStore {
public:
    static inline const QString kSourcesKey = QStringLiteral("instruments_sources");
    static inline const QString kMatrixKey = QStringLiteral("instruments_matrix");
    // One TCP feed of earlier versions, read only while no source is stored.
    static inline const QString kLegacyHostKey = QStringLiteral("ais_host");
    static inline const QString kLegacyPortKey = QStringLiteral("ais_port");
    static inline const QString kLegacySourceId = QStringLiteral("src_primary");

    // Does not take ownership of `store`, which must outlive this object.
    explicit NmeaSourceStore(PreferenceStore& store);

    // The stored sources (records that are not objects, are unreadable, have an empty id or
    // the reserved id "device_location" are left out), else the legacy feed; and the stored
    // matrix fitted to them. Missing or malformed values give no sources and empty orders.
    NmeaSourceSettings load() const;
    // Writes the sources, then the matrix; false when the store kept either not.
    bool save(const QList<NmeaSourceConfig>& sources, const NavFailoverMatrix& matrix);

    static QList<NmeaSourceConfig> sourcesFromJsonText(const QString& text);

private:
    PreferenceStore& _store;
};
