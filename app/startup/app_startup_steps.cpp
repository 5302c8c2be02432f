#include "app/startup/app_startup_steps.h"

#include "app/map/desktop_map_container.h"
#include "app/map/desktop_species_preview.h"
#include "app/map/map_container.h"
#include "app/map/web_engine_map_host.h"
#include "app/shell/kelvara_app.h"
#include "app/shell/main_navigation_screen.h"
#include "app/startup/desktop_gpx_intake.h"
#include "app/startup/desktop_updater.h"
#include "app/startup/desktop_webview_bootstrap.h"
#include "app/startup/feed_update_framework.h"
#include "core/data/services/account/auth_service.h"
#include "core/data/services/account/device_id_service.h"
#include "core/data/services/instruments/deployment_instrument_sources.h"
#include "core/data/services/location/qt_platform_location.h"
#include "core/data/services/review/desktop_in_app_review.h"
#include "core/data/services/review/review_prompter.h"
#include "core/data/services/review/review_service.h"
#include "core/data/services/team/team_api_client.h"
#include "core/data/services/team/team_events_service.h"
#include "core/data/services/team/team_membership_service.h"
#include "core/data/services/team/team_share_service.h"
#include "core/data/services/telemetry/telemetry_pipeline.h"
#include "core/data/services/tiles/conversion/converted_tile_route_handler.h"
#include "core/data/services/tiles/conversion/terrain_dem_route_handler.h"
#include "core/data/services/tiles/layers/raster_layer_table.h"
#include "core/data/services/tiles/productivity/productivity_route_handler.h"
#include "core/data/services/tiles/proxy/tile_proxy_options.h"
#include "core/data/services/tiles/proxy/tile_proxy_service.h"
#include "core/data/services/weather/weather_service.h"
#include "core/data/storage/keychain_secure_store.h"
#include "core/data/storage/preference_store.h"
#include "core/data/storage/sqlite_preference_store.h"
#include "core/ui/account/view_models/account_view_model.h"
#include "core/ui/map/page/desktop_map_html.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/utils/async/await_started.h"
#include "core/utils/async/detach.h"
#include "core/utils/clock.h"
#include "core/utils/log_categories.h"
#include "core/utils/service_scope.h"
#include "core/utils/timer_source.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

namespace {

// The attribution links' sites: deployment settings, the vendor's and OpenStreetMap's public
// sites when not given.
AttributionOverlay::Sites attributionSites(const DeploymentConfig& config)
{
    AttributionOverlay::Sites sites;
    sites.makerSite = config.value(QStringLiteral("attribution/makerSiteUrl"));
    if (const QString vendor = config.value(QStringLiteral("attribution/mapVendorSiteUrl")); !vendor.isEmpty())
        sites.mapVendorSite = vendor;
    if (const QString osm = config.value(QStringLiteral("attribution/openStreetMapSiteUrl")); !osm.isEmpty())
        sites.openStreetMapSite = osm;
    return sites;
}

} // namespace

AppStartupSteps::AppStartupSteps(DeploymentConfig config, QStringList args, const Clock& clock, TimerSource& timers)
    : _config(std::move(config)), _args(std::move(args)), _clock(clock), _timers(timers)
{
}

AppStartupSteps::~AppStartupSteps()
{
    // The window and its web views go before the proxy they draw from, the view models before
    // the services they use.
    // The team services go first: the chart's view models they are bound to live in the window.
    _teamEvents.reset();
    _teamShare.reset();
    _window.reset();
    installDesktopMapBuilder({});
    SpeciesPreviewMap::installBuilder({});
    _account.reset();
    _teamApi.reset();
    _memberships.reset();
    _auth.reset();
    ReviewService::install(nullptr);
    // Last: what the services recorded on their way out still reaches the offline buffer.
    _telemetry.reset();
}

PreferenceStore& AppStartupSteps::preferences()
{
    if (!_preferences)
        _preferences = std::make_unique<SqlitePreferenceStore>(SqlitePreferenceStore::defaultPath(),
                                                               SettingsPreferenceStore::defaultPath(), _clock);
    return *_preferences;
}

Outcome<> AppStartupSteps::ensureToolkit()
{
    // The QApplication exists before the sequence runs; nothing more to bind.
    Q_ASSERT(QApplication::instance());
    return Outcome<>::success();
}

QCoro::Task<Outcome<>> AppStartupSteps::initTelemetry()
{
    // Off without a trace collector in the deployment settings (the pipeline says why).
    _telemetry = TelemetryPipeline::start(_config, preferences(), _clock, _timers);
    co_return Outcome<>::success();
}

QCoro::Task<Outcome<DesktopUpdater::Start>> AppStartupSteps::initUpdater()
{
    _updateFramework = std::make_unique<FeedUpdateFramework>(FeedUpdateFramework::defaultOptions(), _timers);
    _updater = std::make_unique<DesktopUpdater>(*_updateFramework);
    // The updater logs its own failures and answers whether start-up goes on.
    QCoro::Task<DesktopUpdater::Start> starting = _updater->init(_config.value(DeploymentKey::kUpdateFeedUrl), _args);
    co_return co_await Async::awaitStarted(starting);
}

QCoro::Task<Outcome<>> AppStartupSteps::bootstrapWebView()
{
    _webViewRuntime = std::make_unique<QtWebEngineRuntime>();
    co_await bootstrapDesktopWebView(*_webViewRuntime, _config.value(DeploymentKey::kWebViewRuntimeDownloadUrl));
    co_return Outcome<>::success();
}

Outcome<> AppStartupSteps::installMapBuilder()
{
    const DeploymentConfig config = _config;
    installDesktopMapBuilder([this, config](QWidget* parent) -> QWidget* {
        auto* host = new WebEngineMapHost(QtWebEngineRuntime::profile());
        return new DesktopMapContainer(
            host, [config](const QString& proxyBase) { return buildDesktopMapHtml(config, proxyBase); }, _clock,
            _timers, parent);
    });
    SpeciesPreviewMap::installBuilder([](const DeploymentConfig& previewConfig, QWidget* parent) {
        return new DesktopSpeciesPreview(previewConfig, QtWebEngineRuntime::profile(), parent);
    });
    return Outcome<>::success();
}

QCoro::Task<Outcome<>> AppStartupSteps::loadDateFormats()
{
    // ICU carries the date-format data of every locale in its own library: nothing to load.
    co_return Outcome<>::success();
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

Outcome<> AppStartupSteps::startTileProxyHealthCheck()
{
    // The first check finds no proxy and starts it; nothing here waits for its port.
    localTileServer().startHealthCheck();
    return Outcome<>::success();
}

Outcome<> AppStartupSteps::createAuthService()
{
    _secureStore = std::make_unique<KeychainSecureStore>();
    _auth = std::make_unique<AuthService>(AuthSettings::fromDeployment(_config), *_secureStore, preferences(), _clock,
                                          _timers);
    return Outcome<>::success();
}

Outcome<> AppStartupSteps::createMembershipService()
{
    if (!_auth)
        return Failure{QStringLiteral("no sign-in service to read memberships with")};
    _deviceIds = std::make_unique<DeviceIdService>(preferences());
    _memberships = std::make_unique<TeamMembershipService>(_config.value(DeploymentKey::kTeamBackendBaseUrl), *_auth,
                                                           *_deviceIds, preferences(), _clock, _timers);
    return Outcome<>::success();
}

QCoro::Task<Outcome<>> AppStartupSteps::initAuth()
{
    if (_auth)
        co_await _auth->init();
    co_return Outcome<>::success();
}

QCoro::Task<Outcome<>> AppStartupSteps::initMembership()
{
    // The active team was read when the service was made; the list stored for the account
    // restored just now comes back here, so that a start without the backend knows the teams.
    if (_memberships)
        _memberships->restore();
    co_return Outcome<>::success();
}

Outcome<> AppStartupSteps::createTeamApiClient()
{
    if (_auth)
        _teamApi = std::make_unique<TeamApiClient>(_config.value(DeploymentKey::kTeamBackendBaseUrl), *_auth, _clock,
                                                   _timers);
    return Outcome<>::success();
}

Outcome<> AppStartupSteps::createTeamShareService()
{
    if (_teamApi && _auth && _deviceIds && _memberships)
        _teamShare = std::make_unique<TeamShareService>(*_teamApi, *_auth, *_deviceIds, *_memberships, preferences(),
                                                        _clock);
    return Outcome<>::success();
}

Outcome<> AppStartupSteps::createTeamEventsService()
{
    if (!_auth || !_deviceIds || !_memberships)
        return Outcome<>::success();
    _teamEvents = std::make_unique<TeamEventsService>(TeamEventsSettings::fromDeployment(_config), *_auth, *_deviceIds,
                                                      *_memberships, _clock, _timers);
    if (_teamShare) {
        _teamEvents->setShareSyncHook([share = QPointer<TeamShareService>(_teamShare.get())] {
            if (share)
                detach(share->sync(), QStringLiteral("team sync after a team event"));
        });
    }
    return Outcome<>::success();
}

QCoro::Task<> AppStartupSteps::onAccountChanged(QPointer<TeamShareService> share, QPointer<TeamEventsService> events)
{
    if (share)
        co_await share->sync();
    if (events)
        co_await events->refresh();
}

Outcome<> AppStartupSteps::startReviewSession()
{
    // This launch counts; the desktop has no store prompt to show.
    ReviewService::install(
        ReviewPrompter::create(preferences(), _clock, _timers, std::make_shared<DesktopInAppReview>()));
    ReviewService::recordSession();
    return Outcome<>::success();
}

Outcome<> AppStartupSteps::createAccountViewModel()
{
    if (!_teamApi || !_auth || !_memberships)
        return Outcome<>::success();
    _account = std::make_unique<AccountViewModel>(*_teamApi, *_auth, *_memberships,
                                                  [share = QPointer<TeamShareService>(_teamShare.get()),
                                                   events = QPointer<TeamEventsService>(_teamEvents.get())] {
                                                      return onAccountChanged(share, events);
                                                  });
    return Outcome<>::success();
}

Outcome<> AppStartupSteps::startAccountRefresh()
{
    if (_account)
        detach(_account->refresh(), QStringLiteral("account refresh"));
    return Outcome<>::success();
}

Outcome<> AppStartupSteps::showRootView()
{
    _layers = std::make_unique<RasterLayerTable>(UpstreamTileUrls(_config));
    // Sources the deployment names join the stored ones before the instruments load them.
    DeploymentInstrumentSources::apply(_config.value(DeploymentInstrumentSources::kDeploymentKey), preferences());
    TileProxyService& proxy = localTileServer();
    const auto provide = [this](ServiceScope& scope) {
        if (_account)
            scope.provideExternal<AccountViewModel>(_account.get());
        if (_teamShare)
            scope.provideExternal<TeamShareService>(_teamShare.get());
        if (_teamEvents)
            scope.provideExternal<TeamEventsService>(_teamEvents.get());
        // The marine forecast services the point sheet asks.
        scope.provide(std::make_unique<WeatherEndpoints>(WeatherEndpoints::fromDeployment(_config)));
    };
    _window = std::make_unique<KelvaraApp>(preferences(), provide, [this, &proxy](QWidget* parent) -> QWidget* {
        SettingsViewModel* settings = ServiceScope::find<SettingsViewModel>(parent);
        Q_ASSERT(settings);
        return new MainNavigationScreen(
            MainNavigationScreen::Dependencies{
                .chart =
                    {
                        .layers = *_layers,
                        .preferences = preferences(),
                        .clock = _clock,
                        .timers = _timers,
                        .proxyPort = proxy.portNotifier(),
                        .inFlightTileCount = proxy.inFlightCountNotifier(),
                        .settings = *settings,
                        .pointTitle = {},
                        .platformLocation = [] { return std::make_unique<QtPlatformLocation>(); },
                        .teamShare = _teamShare.get(),
                        .teamEvents = _teamEvents.get(),
                    },
                .attribution = attributionSites(_config),
                .gpxIntake = [this](std::function<void(const QString&)> onPath) -> std::unique_ptr<QObject> {
                    if (!_gpxIntake)
                        return nullptr;
                    const Outcome<> listening = _gpxIntake->listen(QCoreApplication::arguments(), std::move(onPath));
                    if (!listening)
                        qCWarning(lcShell).noquote() << "GPX intake not listening:" << listening.error();
                    return nullptr; // the entry point owns the channel
                },
                .deployment = _config,
            },
            parent);
    });
    if (_gpxIntake) {
        // A later launch without files brings this window to the front.
        QObject::connect(_gpxIntake, &DesktopGpxIntake::activationRequested, _window.get(), [window = _window.get()] {
            window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
            window->show();
            window->raise();
            window->activateWindow();
        });
    }
    QSize size(1280, 800);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableSize());
    _window->resize(size);
    _window->show();
    qCInfo(lcStartup) << "Window open";
    return Outcome<>::success();
}

void AppStartupSteps::endProcess(int exitCode)
{
    QCoreApplication::exit(exitCode);
}
