// The chart screen: the navigation shell over a painted stand-in for the web map (the web view
// needs a display and the demo environment; scripts/run shows the real one), with the
// first-launch disclaimer, with the crosshair readout, and with the drawer open.
#include "gallery.h"

#include "app/map/map_container.h"
#include "app/shell/main_navigation_screen.h"
#include "core/data/services/tiles/layers/raster_layer_table.h"
#include "core/data/storage/memory_preference_store.h"
#include "core/ui/map/view_models/disclaimer_view_model.h"
#include "core/ui/map/view_models/map_view_model.h"
#include "core/ui/map/view_models/reticle_view_model.h"
#include "core/ui/navigation/view_models/main_navigation_view_model.h"
#include "core/utils/clock.h"
#include "core/utils/service_scope.h"
#include "core/utils/timer_source.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <deque>

namespace {

// A warm sea with a coast, as the temperature layer paints it.
class PaintedChart final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient sea(0, 0, width(), height());
        sea.setColorAt(0, QColor(0xE0, 0x6A, 0x1E));
        sea.setColorAt(0.5, QColor(0xC8, 0x2A, 0x08));
        sea.setColorAt(1, QColor(0x8E, 0x1C, 0x20));
        painter.fillRect(rect(), sea);
        QPainterPath land;
        land.moveTo(width() * 0.55, 0);
        land.cubicTo(width() * 0.62, height() * 0.25, width() * 0.8, height() * 0.3, width() * 0.78, height() * 0.55);
        land.cubicTo(width() * 0.76, height() * 0.7, width() * 0.9, height() * 0.8, width(), height() * 0.85);
        land.lineTo(width(), 0);
        land.closeSubpath();
        painter.fillPath(land, QColor(0xD9, 0xD4, 0xC0));
    }
};

// What a screen needs for the life of the gallery (a few pictures; freed at exit).
struct ChartInputs {
    RasterLayerTable layers{UpstreamTileUrls{}};
    MemoryPreferenceStore store;
    ObservableValue<std::optional<int>> port{8123};
    ObservableValue<int> inFlight{0};
};

MainNavigationScreen* buildChart(QWidget* page, bool firstLaunch)
{
    static std::deque<ChartInputs> inputs;
    ChartInputs& in = inputs.emplace_back();
    if (!firstLaunch)
        in.store.setBool(DisclaimerViewModel::kAlreadyLaunchedKey, true);
    installDesktopMapBuilder([](QWidget* parent) { return new PaintedChart(parent); });
    auto* screen = new MainNavigationScreen(
        MainNavigationScreen::Dependencies{
            .layers = in.layers,
            .preferences = in.store,
            .clock = SystemClock::instance(),
            .timers = QtTimerSource::instance(),
            .proxyPort = in.port,
            .inFlightTileCount = in.inFlight,
            .attribution = {},
            .gpxIntakeName = {},
            .arguments = {},
            .pages = {},
        },
        page);
    screen->setGeometry(page->rect());
    in.inFlight.set(6); // downloads in flight: the loading bar runs
    in.inFlight.set(3);
    return screen;
}

MainNavigationScreen* chartOf(QWidget* page)
{
    return page->findChild<MainNavigationScreen*>();
}

} // namespace

void addChartPages(Gallery& gallery)
{
    const QSize size(1100, 720);
    gallery.add(QStringLiteral("chart-disclaimer"), size, [](QWidget* page) { buildChart(page, true); });
    gallery.add(
        QStringLiteral("chart-crosshair"), size, [](QWidget* page) { buildChart(page, false); },
        [](QWidget* page) {
            MainNavigationScreen* screen = chartOf(page);
            MapViewModel& map = screen->mapViewModel();
            map.onDesktopCameraChanged({.center = {25.7612, -80.1918}, .zoom = 7.5});
            auto* reticle = ServiceScope::find<ReticleViewModel>(screen->mapScreen());
            reticle->cursorOffset().set(QPointF(640, 330));
        });
    gallery.add(
        QStringLiteral("chart-drawer"), size, [](QWidget* page) { buildChart(page, false); },
        [](QWidget* page) { chartOf(page)->openStartDrawer(); });
    gallery.add(
        QStringLiteral("chart-settings-tab"), size, [](QWidget* page) { buildChart(page, false); },
        [](QWidget* page) { chartOf(page)->navigation().selectTab(3); });
}
