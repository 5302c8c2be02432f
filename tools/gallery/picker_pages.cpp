// The chart's pickers and the reticle button, in English, Arabic and Japanese: the triggers
// closed, the layer picker's data types and the temperature instruments with their rail (one
// badge's explanation open), and the date strip with daily and hourly slots.
#include "gallery.h"

#include "app/shell/main_navigation_screen.h"
#include "app/shell/map_screen.h"
#include "core/l10n/localization_scope.h"
#include "core/ui/map/view_models/map_view_model.h"
#include "core/ui/map/views/layer_picker.h"
#include "core/ui/widgets/pickers/picker_rail.h"

namespace {

struct Language {
    const char* code;
    Qt::LayoutDirection direction;
};
constexpr Language kLanguages[] = {{"en", Qt::LeftToRight}, {"ar", Qt::RightToLeft}, {"ja", Qt::LeftToRight}};

// The chart in a language of its own: a host view with its own localization scope over the page.
MainNavigationScreen* chartIn(QWidget* page, const Language& language)
{
    auto* host = new QWidget(page);
    host->setObjectName(QStringLiteral("LanguageHost"));
    host->resize(page->size());
    host->setLayoutDirection(language.direction);
    auto* localization = new LocalizationScope(host);
    localization->setPreferredLocales({AppLocale::parse(QString::fromLatin1(language.code))});
    return buildChart(host, false);
}

MainNavigationScreen* chartOf(QWidget* page)
{
    return page->findChild<MainNavigationScreen*>();
}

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
    for (const Language& language : kLanguages) {
        const QString suffix = QLatin1Char('-') + QString::fromLatin1(language.code);
        const auto build = [language](QWidget* page) { chartIn(page, language); };
        gallery.add(QStringLiteral("pickers-closed") + suffix, size, build, showTemperature);
        gallery.add(QStringLiteral("pickers-layer-types") + suffix, size, build, [](QWidget* page) {
            showTemperature(page);
            chartOf(page)->mapViewModel().toggleOverlayInstrument(QStringLiteral("Sea Surface Height"),
                                                                  QStringLiteral("DUACS"));
            chartOf(page)->mapViewModel().toggleLayerPickerDrawer();
        });
        gallery.add(QStringLiteral("pickers-layer-instruments") + suffix, size, build, [](QWidget* page) {
            showTemperature(page);
            chartOf(page)->mapViewModel().toggleLayerPickerDrawer();
            LayerPicker* picker = layerPickerOf(page);
            picker->showInstruments(QStringLiteral("SST"));
            if (auto* rail = picker->list() ? picker->list()->findChild<PickerRail*>() : nullptr)
                rail->showTooltip(0, true);
        });
        gallery.add(QStringLiteral("pickers-date-daily") + suffix, size, build, [](QWidget* page) {
            showTemperature(page);
            chartOf(page)->mapViewModel().toggleDatePickerDrawer();
        });
        gallery.add(QStringLiteral("pickers-date-hourly") + suffix, size, build, [](QWidget* page) {
            chartOf(page)->mapViewModel().setLayer(QStringLiteral("SST"), QStringLiteral("GOES-EAST"));
            chartOf(page)->mapViewModel().toggleDatePickerDrawer();
        });
    }
}
