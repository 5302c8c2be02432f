// The chart screen: the navigation shell over a painted stand-in for the web map (the web view
// needs a display and the demo environment; scripts/run shows the real one), with the
// first-launch disclaimer, with the crosshair readout, and with the drawer open. The crosshair
// readout reads its depth and value through a loopback stand-in for the tile proxy.
#include "gallery.h"

#include "chart_page.h"

#include "app/map/map_container.h"
#include "app/shell/main_navigation_screen.h"
#include "core/data/services/tiles/layers/raster_layer_table.h"
#include "core/data/storage/memory_preference_store.h"
#include "core/ui/map/view_models/disclaimer_view_model.h"
#include "core/ui/map/view_models/map_view_model.h"
#include "core/ui/map/view_models/reticle_view_model.h"
#include "core/ui/navigation/view_models/main_navigation_view_model.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/utils/clock.h"
#include "core/utils/service_scope.h"
#include "core/utils/timer_source.h"
#include "tests/core/data/services/location/support/scripted_platform_location.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/standin_services.h"
#include "tests/support/test_support.h"

#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QUrlQuery>

#include <cstdio>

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

// Upstream bases of their own, so the readout server tells the elevation tiles from the others.
UpstreamTileUrls galleryUpstreams()
{
    UpstreamTileUrls u;
    u.terrainDemBaseUrl = QStringLiteral("https://dem.gallery.test");
    u.sstTileBaseUrl = QStringLiteral("https://sst.gallery.test");
    return u;
}

// A 256 px tile of one colour, as a PNG (RGBA, not premultiplied).
QByteArray solidTile(QRgb rgba)
{
    QImage image(256, 256, QImage::Format_RGBA8888);
    image.fill(QColor::fromRgba(rgba));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// The tile proxy as far as the crosshair readout reads it, on loopback: every elevation tile
// says 142 m deep (terrain RGB: v = R·65536 + G·256 + B; depth = 6000 − (0.1·v − 10000)), every
// value tile 78.4 °F on the temperature layer's 16-bit scale (red high byte, green low byte, over
// 32..90 °F). Started on first use; lives as long as the gallery.
LoopbackHttpServer& readoutServer()
{
    static LoopbackHttpServer server;
    static const bool started = [] {
        const QByteArray depthTile = solidTile(qRgba(2, 107, 116, 255));
        const QByteArray valueTile = solidTile(qRgba(0xCC, 0xCC, 0, 255));
        const QString demBase = galleryUpstreams().terrainDemBaseUrl;
        server.setHandler([=](const RecordedRequest& request) {
            const QString target = QString::fromUtf8(request.target);
            const QString upstream = QUrlQuery(target.mid(target.indexOf(u'?') + 1))
                                         .queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded);
            HttpRoute route;
            route.headers = {{"Content-Type", "image/png"}};
            route.body = upstream.startsWith(demBase) ? depthTile : valueTile;
            return route;
        });
        return true;
    }();
    Q_UNUSED(started);
    return server;
}

// What a screen needs for the life of the gallery (a few pictures; freed at exit).
struct ChartInputs {
    RasterLayerTable layers{galleryUpstreams()};
    MemoryPreferenceStore store;
    ObservableValue<std::optional<int>> port{readoutServer().port()};
    ObservableValue<int> inFlight{0};
    StandInAisVessels ais;
};

} // namespace

MainNavigationScreen* buildChart(QWidget* page, bool firstLaunch)
{
    static std::deque<ChartInputs> inputs;
    ChartInputs& in = inputs.emplace_back();
    if (!firstLaunch)
        in.store.setBool(DisclaimerViewModel::kAlreadyLaunchedKey, true);
    installDesktopMapBuilder([](QWidget* parent) { return new PaintedChart(parent); });
    auto* screen = new MainNavigationScreen(
        MainNavigationScreen::Dependencies{
            .chart =
                {
                    .layers = in.layers,
                    .preferences = in.store,
                    .clock = SystemClock::instance(),
                    .timers = QtTimerSource::instance(),
                    .proxyPort = in.port,
                    .inFlightTileCount = in.inFlight,
                    .settings = *ServiceScope::find<SettingsViewModel>(page),
                    // A quiet platform location: the real own location service, instruments and
                    // track over it, so the settings tab shows every section.
                    .platformLocation = [] { return std::make_unique<ScriptedPlatformLocation>(); },
                    .ais = &in.ais,
                },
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

void addChartPages(Gallery& gallery)
{
    const QSize size(1100, 720);
    gallery.add(QStringLiteral("chart-disclaimer"), size, [](QWidget* page) { buildChart(page, true); });
    gallery.add(
        QStringLiteral("chart-crosshair"), size, [](QWidget* page) { buildChart(page, false); },
        [](QWidget* page) {
            MainNavigationScreen* screen = chartOf(page);
            MapViewModel& map = screen->mapViewModel();
            // The default layer, as the page's first draw chooses it (the painted chart has no page).
            map.setLayer(QStringLiteral("SST"), QStringLiteral("NASA/JPL Composite"));
            map.onDesktopCameraChanged({.center = {25.7612, -80.1918}, .zoom = 7.5});
            auto* reticle = ServiceScope::find<ReticleViewModel>(screen->mapScreen());
            reticle->cursorOffset().set(QPointF(640, 330));
            // The readout comes over loopback; the picture waits for it (bounded).
            if (!waitUntil([reticle] { return reticle->state().depth && reticle->state().value; })) {
                std::fprintf(stderr, "gallery: the crosshair readout did not arrive\n");
                for (const RecordedRequest& request : readoutServer().requests())
                    std::fprintf(stderr, "  asked %s\n", request.target.constData());
            }
        });
    gallery.add(
        QStringLiteral("chart-drawer"), size, [](QWidget* page) { buildChart(page, false); },
        [](QWidget* page) { chartOf(page)->openStartDrawer(); });
    gallery.add(
        QStringLiteral("chart-settings-tab"), size, [](QWidget* page) { buildChart(page, false); },
        [](QWidget* page) { chartOf(page)->navigation().selectTab(MainNavigationViewModel::kSettingsTab); });
}
