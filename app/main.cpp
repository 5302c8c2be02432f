#include "core/data/services/review/desktop_in_app_review.h"
#include "core/data/services/review/review_prompter.h"
#include "core/data/services/telemetry/telemetry_pipeline.h"
#include "core/data/services/tiles/conversion/converted_tile_route_handler.h"
#include "core/data/services/tiles/productivity/productivity_route_handler.h"
#include "core/data/services/tiles/conversion/terrain_dem_route_handler.h"
#include "core/data/services/tiles/proxy/tile_proxy_options.h"
#include "core/data/services/tiles/proxy/tile_proxy_service.h"
#include "core/utils/clock.h"
#include "core/data/storage/preference_store.h"
#include "core/utils/deployment_config.h"
#include "core/utils/review_service.h"
#include "core/utils/telemetry/guarded_application.h"
#include "core/utils/timer_source.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Reports an exception that escapes an event handler instead of ending the program.
    GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvara"));

    const DeploymentConfig config = DeploymentConfig::load(QApplication::arguments());
    SettingsPreferenceStore preferences;

    // Telemetry first of all, so later steps' failures are recorded; off without a collector.
    const std::unique_ptr<TelemetryPipeline> telemetry =
        TelemetryPipeline::start(config, preferences, SystemClock::instance(), QtTimerSource::instance());

    // Review prompts: this launch counts; the desktop has no store prompt to show.
    ReviewService::install(ReviewPrompter::create(preferences, SystemClock::instance(), QtTimerSource::instance(),
                                                  std::make_shared<DesktopInAppReview>()));
    ReviewService::recordSession();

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
    const int status = QApplication::exec();
    ReviewService::install(nullptr);
    return status;
}
