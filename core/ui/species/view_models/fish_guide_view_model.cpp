/*
 * Turns the species table into display entries, taking names and descriptions from the given
 * catalogue and temperature ranges from the settings. Nothing is cached, so a view calls entries()
 * again after changed().
 */
#include "core/ui/species/view_models/fish_guide_view_model.h"

#include "core/data/content/fish_table.h"
#include "core/l10n/app_localizations.h"
#include "core/l10n/message_lookup.h"
#include "core/ui/settings/view_models/settings_view_model.h"

FishGuideViewModel::FishGuideViewModel(const SettingsViewModel& settings, QObject* parent)
    : QObject(parent), _settings(settings)
{
    // Passes on every settings change, not only one of units, so a listener may rebuild to the
    // same content.
    connect(&settings, &SettingsViewModel::changed, this, &FishGuideViewModel::changed);
}

QList<FishGuideEntry> FishGuideViewModel::entries(const AppLocalizations& texts) const
{
    QList<FishGuideEntry> entries;
    // The chlorophyll texts come from the species itself; only the temperatures go through the
    // settings' formatting.
    for (const FishInfo& fish : getFishData(messageLookup(texts))) {
        const FishBaseData& base = fish.baseData;
        entries.append({
            .id = base.id,
            .fishId = fishIdName(base.id),
            .name = fish.name,
            .scientificName = QString(base.scientificName),
            .description = fish.description,
            .stats = {{texts.typicalSst(), _settings.formatTempRange(base.sstTypicalMinC, base.sstTypicalMaxC)},
                      {texts.idealSst(), _settings.formatTempRange(base.sstIdealMinC, base.sstIdealMaxC)},
                      {texts.typicalChl(), fish.typicalChl()},
                      {texts.idealChl(), fish.idealChl()}},
        });
    }
    return entries;
}
