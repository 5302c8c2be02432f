#include "app/startup/app_startup_steps.h"

#include "app/map/desktop_map_container.h"
#include "app/map/fixed_layer_map_model.h"
#include "app/map/map_container.h"
#include "app/map/web_engine_map_host.h"
#include "app/shell/chart_home.h"
#include "app/shell/kelvara_app.h"
#include "app/startup/desktop_updater.h"
#include "app/startup/desktop_webview_bootstrap.h"
#include "app/startup/feed_update_framework.h"
#include "core/data/services/tiles/conversion/converted_tile_route_handler.h"
#include "core/data/services/tiles/conversion/terrain_dem_route_handler.h"
#include "core/data/services/tiles/layers/raster_layer_table.h"
#include "core/data/services/tiles/productivity/productivity_route_handler.h"
#include "core/data/services/tiles/proxy/tile_proxy_options.h"
#include "core/data/services/tiles/proxy/tile_proxy_service.h"
#include "core/data/storage/preference_store.h"
#include "core/ui/map/page/desktop_map_html.h"
#include "core/utils/clock.h"
#include "core/utils/log_categories.h"
#include "core/utils/timer_source.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

AppStartupSteps::AppStartupSteps(DeploymentConfig config, QStringList args, const Clock& clock, TimerSource& timers)
    : _config(std::move(config))
    , _args(std::move(args))
    , _clock(clock)
    , _timers(timers)
{
}

AppStartupSteps::~AppStartupSteps()
{
    // The window and its web views go before the proxy they draw from.
    _window.reset();
    installDesktopMapBuilder({});
}

void AppStartupSteps::ensureToolkit()
{
    // The QApplication exists before the sequence runs; nothing more to bind.
    Q_ASSERT(QApplication::instance());
}

QCoro::Task<> AppStartupSteps::initTelemetry()
{
    // Telemetry is not part of this build yet: nothing to set up.
    co_return;
}

QCoro::Task<DesktopUpdater::Start> AppStartupSteps::initUpdater()
{
    _updateFramework = std::make_unique<FeedUpdateFramework>(FeedUpdateFramework::defaultOptions(), _timers);
    _updater = std::make_unique<DesktopUpdater>(*_updateFramework);
    co_return co_await _updater->init(_config.value(DeploymentKey::kUpdateFeedUrl), _args);
}

QCoro::Task<> AppStartupSteps::bootstrapWebView()
{
    _webViewRuntime = std::make_unique<QtWebEngineRuntime>();
    co_await bootstrapDesktopWebView(*_webViewRuntime, _config.value(DeploymentKey::kWebViewRuntimeDownloadUrl));
}

void AppStartupSteps::installMapBuilder()
{
    const DeploymentConfig config = _config;
    installDesktopMapBuilder([this, config](QWidget* parent) -> QWidget* {
        auto* host = new WebEngineMapHost(QtWebEngineRuntime::profile());
        return new DesktopMapContainer(
            host, [config](const QString& proxyBase) { return buildDesktopMapHtml(config, proxyBase); }, _clock, _timers,
            parent);
    });
}

QCoro::Task<> AppStartupSteps::loadDateFormats()
{
    // ICU carries the date-format data of every locale in its own library: nothing to load.
    co_return;
}

TileProxyService& AppStartupSteps::localTileServer()
{
    if (!_tileProxy) {
        TileProxyOptions options = TileProxyOptions::fromDeployment(_config);
        options.routeHandlers.push_back(ConvertedTileRouteHandler::factory());
        options.routeHandlers.push_back(TerrainDemRouteHandler::factory());
        options.routeHandlers.push_back(ProductivityRouteHandler::factory({}));
        _tileProxy = std::make_unique<TileProxyService>(std::move(options), _clock, _timers);
    }
    return *_tileProxy;
}

void AppStartupSteps::startTileProxyHealthCheck()
{
    // The first check finds no proxy and starts it; nothing here waits for its port.
    localTileServer().startHealthCheck();
}

// The sign-in, team, review and account services are not part of this build yet: the steps
// between the tile proxy and the root view create nothing, and the root view gets none of them.
void AppStartupSteps::createAuthService() {}
void AppStartupSteps::createMembershipService() {}
QCoro::Task<> AppStartupSteps::initAuth() { co_return; }
QCoro::Task<> AppStartupSteps::initMembership() { co_return; }
void AppStartupSteps::createTeamApiClient() {}
void AppStartupSteps::createTeamShareService() {}
void AppStartupSteps::createTeamEventsService() {}
void AppStartupSteps::startReviewSession() {}
void AppStartupSteps::createAccountViewModel() {}
void AppStartupSteps::startAccountRefresh() {}

void AppStartupSteps::showRootView()
{
    _layers = std::make_unique<RasterLayerTable>(UpstreamTileUrls(_config));
    _preferences = std::make_unique<SettingsPreferenceStore>();
    TileProxyService& proxy = localTileServer();
    _window = std::make_unique<KelvaraApp>(*_preferences, [this, &proxy](QWidget* parent) -> QWidget* {
        return new ChartHome(std::make_unique<FixedLayerMapModel>(*_layers, proxy.portNotifier(), _clock), parent);
    });
    QSize size(1280, 800);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableSize());
    _window->resize(size);
    _window->show();
    qCInfo(lcStartup) << "Window open";
}

void AppStartupSteps::endProcess(int exitCode)
{
    QCoreApplication::exit(exitCode);
}
