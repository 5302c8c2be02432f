// The map page without the application around it, for the start-up benchmark's browser peer
// (bench/startup/startup_bench.py): runs the tile proxy as the program does (same route handlers,
// same per-user cache folders), writes the page the program would load for that proxy to --out,
// prints "PORT <n>" once the proxy listens and serves until it is terminated.
//   startup_peer_page --config deployment.ini --out page.html
#include "core/data/services/tiles/conversion/converted_tile_route_handler.h"
#include "core/data/services/tiles/conversion/terrain_dem_route_handler.h"
#include "core/data/services/tiles/productivity/productivity_route_handler.h"
#include "core/data/services/tiles/proxy/tile_proxy_options.h"
#include "core/data/services/tiles/proxy/tile_proxy_service.h"
#include "core/ui/map/page/desktop_map_html.h"
#include "core/utils/clock.h"
#include "core/utils/deployment_config.h"
#include "core/utils/timer_source.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    // The page builder reads Qt WebChannel's client script from that library's resources.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvara"));
    QCommandLineParser parser;
    parser.addOptions({{QStringLiteral("config"), QStringLiteral("deployment file"), QStringLiteral("file")},
                       {QStringLiteral("out"), QStringLiteral("page file to write"), QStringLiteral("file")}});
    parser.process(app);
    const DeploymentConfig config = DeploymentConfig::load(
        {QString(), QStringLiteral("--config"), parser.value(QStringLiteral("config"))});
    const QString out = parser.value(QStringLiteral("out"));

    TileProxyOptions options = TileProxyOptions::fromDeployment(config);
    options.routeHandlers.push_back(ConvertedTileRouteHandler::factory());
    options.routeHandlers.push_back(TerrainDemRouteHandler::factory());
    options.routeHandlers.push_back(ProductivityRouteHandler::factory({}));
    TileProxyService service(std::move(options), SystemClock::instance(), QtTimerSource::instance());
    bool written = false;
    QObject::connect(&service.portNotifier(), &ObservableNotifier::changed, &app, [&] {
        const auto port = service.currentPort();
        if (!port || written)
            return;
        written = true;
        QFile file(out);
        if (!file.open(QIODevice::WriteOnly)
            || file.write(buildDesktopMapHtml(config, QStringLiteral("http://127.0.0.1:%1/tiles").arg(*port)).toUtf8())
                   < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
            QCoreApplication::exit(1);
            return;
        }
        file.close();
        std::printf("PORT %d\n", *port);
        std::fflush(stdout);
    });
    service.startHealthCheck();
    return QApplication::exec();
}
