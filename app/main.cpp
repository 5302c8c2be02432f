#include "core/data/services/tiles/conversion/converted_tile_route_handler.h"
#include "core/data/services/tiles/productivity/productivity_route_handler.h"
#include "core/data/services/tiles/conversion/terrain_dem_route_handler.h"
#include "core/data/services/tiles/proxy/tile_proxy_options.h"
#include "core/data/services/tiles/proxy/tile_proxy_service.h"
#include "core/utils/clock.h"
#include "core/utils/deployment_config.h"
#include "core/utils/timer_source.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvara"));

    const DeploymentConfig config = DeploymentConfig::load(QApplication::arguments());

    // The local tile proxy: the first health check finds no proxy and starts it; later checks
    // restart it whenever it stops answering.
    TileProxyOptions proxyOptions = TileProxyOptions::fromDeployment(config);
    proxyOptions.routeHandlers.push_back(ConvertedTileRouteHandler::factory());
    proxyOptions.routeHandlers.push_back(TerrainDemRouteHandler::factory());
    proxyOptions.routeHandlers.push_back(ProductivityRouteHandler::factory({}));
    TileProxyService tileProxy(std::move(proxyOptions), SystemClock::instance(), QtTimerSource::instance());
    tileProxy.startHealthCheck();

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Kelvara"));
    auto* placeholder = new QLabel(QStringLiteral("Kelvara"), &window);
    placeholder->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(placeholder);
    window.resize(1200, 800);
    window.show();
    return QApplication::exec();
}
