#pragma once

#include "core/data/models/fish_base_data.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

class AppLocalizations;
class SettingsViewModel;

// One species of the fish guide, in the user's language and units.
struct FishGuideEntry {
    FishId id = FishId::bluefinAtlantic;
    // The species identifier ("bluefinAtlantic").
    QString fishId;
    QString name;
    QString scientificName;
    QString description;
    // The stats grid: label (as in the catalogue) and value, in the order typical SST, ideal SST,
    // typical chlorophyll, ideal chlorophyll. Temperatures follow the user's unit.
    QList<QPair<QString, QString>> stats;
};

// The fish guide's content: the thirteen species of the species table in table order, each with
// its bands in the user's units. Notifies when the units change.
class FishGuideViewModel final : public QObject {
    Q_OBJECT
public:
    explicit FishGuideViewModel(const SettingsViewModel& settings, QObject* parent = nullptr);

    QList<FishGuideEntry> entries(const AppLocalizations& texts) const;

signals:
    void changed();

private:
    const SettingsViewModel& _settings;
};
