// The chart's pickers and the reticle button, in English, Arabic and Japanese: the triggers
// closed, the crosshair readout switched off, the layer picker's data types and the temperature instruments with their
// rail (one badge's explanation open), and the date strip with daily and hourly slots.
#include "chart_page.h"
#include "gallery.h"

#include "app/shell/main_navigation_screen.h"
#include "app/shell/map_screen.h"
#include "core/ui/map/view_models/map_view_model.h"
#include "core/ui/map/view_models/reticle_view_model.h"
#include "core/ui/map/views/layer_picker.h"
#include "core/ui/widgets/pickers/picker_rail.h"
#include "core/utils/service_scope.h"

namespace {

// The cast is unchecked: it holds only while the map screen keeps a LayerPicker in its layerPicker
// slot, and the page must already carry the chart that buildChart puts there.
LayerPicker* layerPickerOf(QWidget* page)
{
    return static_cast<LayerPicker*>(chartOf(page)->mapScreen()->layer(MapScreen::Layer::layerPicker));
}

void showTemperature(QWidget* page)
{
    chartOf(page)->mapViewModel().setLayer(QStringLiteral("SST"), QStringLiteral("NASA/JPL Composite"));
}

} // namespace

void addPickerPages(Gallery& gallery)
{
    const QSize size(1100, 720);
    // Shared by all the pictures here; each one's own callback then changes the chart that this
    // step built.
    const auto build = [](QWidget* page) { buildChart(page, false); };
    gallery.add(QStringLiteral("pickers-closed"), size, build, showTemperature);
    gallery.add(QStringLiteral("pickers-layer-types"), size, build, [](QWidget* page) {
        showTemperature(page);
        // These calls are toggles, so the overlay comes on and the drawer opens only because a
        // freshly built chart starts with both off.
        chartOf(page)->mapViewModel().toggleOverlayInstrument(QStringLiteral("Sea Surface Height"),
                                                              QStringLiteral("DUACS"));
        chartOf(page)->mapViewModel().toggleLayerPickerDrawer();
    });
    gallery.add(QStringLiteral("pickers-layer-instruments"), size, build, [](QWidget* page) {
        showTemperature(page);
        chartOf(page)->mapViewModel().toggleLayerPickerDrawer();
        LayerPicker* picker = layerPickerOf(page);
        picker->showInstruments(QStringLiteral("SST"));
        // The rail is looked up after showInstruments has switched the list to SST. With no list
        // or no rail, the tooltip step is skipped and the picture goes ahead without it.
        if (auto* rail = picker->list() ? picker->list()->findChild<PickerRail*>() : nullptr)
            rail->showTooltip(0, true);
    });
    gallery.add(QStringLiteral("pickers-date-daily"), size, build, [](QWidget* page) {
        showTemperature(page);
        chartOf(page)->mapViewModel().toggleDatePickerDrawer();
    });
    gallery.add(QStringLiteral("pickers-reticle-hidden"), size, build, [](QWidget* page) {
        showTemperature(page);
        // Latitude comes first and west is negative, so this centres on 25.7612 N, 80.1918 W.
        chartOf(page)->mapViewModel().onDesktopCameraChanged({.center = {25.7612, -80.1918}, .zoom = 7.5});
        ServiceScope::find<ReticleViewModel>(chartOf(page)->mapScreen())->toggleReadoutShown();
    });
    gallery.add(QStringLiteral("pickers-date-hourly"), size, build, [](QWidget* page) {
        // Picks its own dataset instead of calling showTemperature, because the composite used
        // there gives the daily strip.
        chartOf(page)->mapViewModel().setLayer(QStringLiteral("SST"), QStringLiteral("GOES-EAST"));
        chartOf(page)->mapViewModel().toggleDatePickerDrawer();
    });
}
