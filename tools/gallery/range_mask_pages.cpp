// The range-mask controls on the chart: the range picker open on sea temperature, currents in
// knots and sea surface height with a mask set, and the habitat editor of a species with and
// without edits; each in English, Arabic (right to left) and Japanese.
#include "gallery.h"

#include "chart_page.h"

#include "app/shell/main_navigation_screen.h"
#include "core/ui/map/view_models/map_view_model.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/utils/service_scope.h"

#include <functional>

namespace {

// The chart in each language with the range-mask panel open; `open` sets the layer and the mask.
void addOpenPanel(Gallery& gallery, const QString& name, std::function<void(MapViewModel&, SettingsViewModel&)> open)
{
    gallery.add(
        name, QSize(1100, 720), [](QWidget* page) { buildChart(page, false); },
        [open](QWidget* page) {
            MapViewModel& map = chartOf(page)->mapViewModel();
            open(map, *ServiceScope::find<SettingsViewModel>(page));
            map.toggleRangeMaskPicker();
        });
}

} // namespace

void addRangeMaskPages(Gallery& gallery)
{
    addOpenPanel(gallery, QStringLiteral("range-mask-sst"), [](MapViewModel& map, SettingsViewModel& settings) {
        settings.setTempUnit(TempUnit::celsius);
        map.setLayer(QStringLiteral("SST"), QStringLiteral("NASA/JPL Composite"));
        map.setRangeMask(50, 80);
    });
    addOpenPanel(gallery, QStringLiteral("range-mask-currents-knots"),
                 [](MapViewModel& map, SettingsViewModel& settings) {
                     settings.setSpeedUnit(SpeedUnit::knots);
                     map.setLayer(QStringLiteral("Currents"), QStringLiteral("NEMO"));
                     map.setRangeMask(0.4, 1.6);
                 });
    addOpenPanel(gallery, QStringLiteral("range-mask-ssh"), [](MapViewModel& map, SettingsViewModel&) {
        map.setLayer(QStringLiteral("Sea Surface Height"), QStringLiteral("DUACS"));
    });
    addOpenPanel(gallery, QStringLiteral("habitat-editor-preset"), [](MapViewModel& map, SettingsViewModel& settings) {
        settings.setTempUnit(TempUnit::celsius);
        settings.setDepthUnit(DepthUnit::meters);
        map.setLayer(QStringLiteral("Productivity"), QStringLiteral("bluefinAtlantic"));
        map.resetProductivityHabitat();
    });
    addOpenPanel(gallery, QStringLiteral("habitat-editor-edited"), [](MapViewModel& map, SettingsViewModel& settings) {
        settings.setTempUnit(TempUnit::fahrenheit);
        settings.setDepthUnit(DepthUnit::feet);
        map.setLayer(QStringLiteral("Productivity"), QStringLiteral("bluefinAtlantic"));
        const HabitatEnvelope preset = *map.rangeMaskViewModel().defaultHabitat();
        map.setProductivityHabitat(preset.copyWith({.sstIdealMinC = 15,
                                                    .sstTypicalMaxC = 27,
                                                    .chlIdealMaxMgPerM3 = 0.6,
                                                    .bottomDepthMinM = 200,
                                                    .aggregationFloor = 0.3}));
        // The editor's draft follows a species' stored edit when that species is
        // chosen: show another one and come back, as a user would after editing.
        map.setLayer(QStringLiteral("Productivity"), QStringLiteral("yellowfin"));
        map.setLayer(QStringLiteral("Productivity"), QStringLiteral("bluefinAtlantic"));
    });
}
