#include "app/shell/chart_view_models.h"

#include "app/map/map_container_model.h"
#include "app/map/map_view_model_adapter.h"
#include "app/shell/position_feeds.h"
#include "app/shell/team_feeds.h"
#include "core/data/services/instruments/links/serial_port_backend.h"
#include "core/data/services/instruments/telemetry/tracing_instruments_telemetry.h"
#include "core/data/services/location/breadcrumb_data_service.h"
#include "core/data/services/location/own_location_service.h"
#include "core/data/services/location/platform_location.h"
#include "core/data/services/marks/marks_telemetry.h"
#include "core/ui/instruments/view_models/instruments_view_model.h"
#include "core/ui/map/view_models/disclaimer_view_model.h"
#include "core/ui/map/view_models/map_view_model.h"
#include "core/ui/map/view_models/reticle_view_model.h"
#include "core/ui/marks/view_models/annotation_view_model.h"
#include "core/ui/marks/view_models/point_details_view_model.h"
#include "core/ui/marks/view_models/route_view_model.h"
#include "core/ui/navigation/view_models/ais_view_model.h"
#include "core/ui/navigation/view_models/heads_up_display_view_model.h"
#include "core/ui/navigation/view_models/main_navigation_view_model.h"
#include "core/utils/async/await_started.h"
#include "core/utils/timer_source.h"

#include <QPointer>

ChartViewModels::ChartViewModels(Services services, QObject* owner) : _scope(owner), _services(std::move(services))
{
    if (!_services.pointTitle)
        _services.pointTitle = [](int number) { return QStringLiteral("Point #%1").arg(number); };
    // The views' own delays (a button that reads "Done" for a while) run on the same timers.
    _scope.provideExternal<TimerSource>(&_services.timers);
    Q_ASSERT(_services.platformLocation || (_services.location && _services.breadcrumbs));
    Q_ASSERT(_services.ais || _services.platformLocation);

    // Made in a fixed order.
    makePositioning();
    _annotations = std::make_unique<AnnotationViewModel>(_services.preferences);
    _annotations->onSaved = [](const MapAnnotation& point) {
        MarksTelemetry::trackAnnotationSaved(point.id, point.title, point.point);
    };
    _scope.provideExternal(_annotations.get());
    makeInstruments();
    makeBreadcrumbs();
    _reticle = std::make_unique<ReticleViewModel>(_services.layers, _services.clock);
    _scope.provideExternal(_reticle.get());
    _disclaimer = std::make_unique<DisclaimerViewModel>(_services.preferences);
    _scope.provideExternal(_disclaimer.get());
    makeFeeds();
    makeNavigationAndMap();
}

ChartViewModels::~ChartViewModels()
{
    // The chart's end: listeners off, location and AIS disposed, before anything goes.
    _navigation->dispose();
}

void ChartViewModels::makePositioning()
{
    if (!_services.platformLocation) {
        _scope.provideExternal(_services.location);
        return;
    }
    _platform = _services.platformLocation();
    _scope.provideExternal(_platform.get());
    _ownLocation = std::make_unique<OwnLocationService>(*_platform, _services.clock, _services.timers);
    _scope.provideExternal(_ownLocation.get());
    _ownLocationFeed = std::make_unique<OwnLocationFeedOf>(*_ownLocation);
    _services.location = _ownLocationFeed.get();
    _scope.provideExternal(_services.location);
}

void ChartViewModels::makeInstruments()
{
    if (!_ownLocation)
        return;
    AnnotationViewModel* points = _annotations.get();
    _instruments = std::make_unique<InstrumentsViewModel>(
        [points] { return points->experimentalFeaturesEnabled(); }, *_ownLocation,
        InstrumentsEnvironment{_services.preferences, _services.clock, _services.timers,
                               LibSerialPortBackend::instance(), TracingInstrumentsTelemetry::instance()});
    _scope.provideExternal(_instruments.get());
    _ownLocation->attachExternalSource(_instruments->positions());
}

void ChartViewModels::makeBreadcrumbs()
{
    if (_ownLocation) {
        _breadcrumbTrack = std::make_unique<BreadcrumbDataService>(_services.preferences, _services.clock);
        _scope.provideExternal(_breadcrumbTrack.get());
        _breadcrumbFeed = std::make_unique<BreadcrumbTrackFeedOf>(*_breadcrumbTrack);
        _services.breadcrumbs = _breadcrumbFeed.get();
    }
    _scope.provideExternal(_services.breadcrumbs);
}

// The heads-up display, the point details, the routes, the AIS table and the team feeds, in that
// order.
void ChartViewModels::makeFeeds()
{
    _scope.provideExternal(&_services.timers);
    if (!_services.hud) {
        auto hud = std::make_unique<HeadsUpDisplayViewModel>(*_annotations, *_services.location, _services.timers);
        _scope.provideExternal(hud.get());
        _services.hud = hud.get();
        _hud = std::move(hud);
    }
    _scope.provideExternal(_services.hud);
    makePointDetails();
    _routes = std::make_unique<RouteViewModel>(*_annotations, _services.pointTitle, _services.settings,
                                               _services.preferences, _services.clock);
    _scope.provideExternal(_routes.get());
    if (!_services.ais) {
        auto ais = std::make_unique<AisViewModel>(_instruments->aisService(), _services.timers);
        _scope.provideExternal(ais.get());
        _services.ais = ais.get();
        _ais = std::move(ais);
    }
    _scope.provideExternal(_services.ais);
    if (_services.teamShare)
        _teamSync = std::make_unique<TeamShareFeed>(*_services.teamShare);
    if (_services.teamEvents)
        _teamEvents = std::make_unique<TeamEventsFeedOf>(*_services.teamEvents);
}

namespace {

QCoro::Task<std::optional<GeoPoint>> currentOwnPosition(QPointer<OwnLocationFeed> location)
{
    if (!location)
        co_return std::nullopt;
    QCoro::Task<std::optional<OwnPositionFix>> asking = location->currentPosition();
    const std::optional<OwnPositionFix> fix = co_await Async::awaitStarted(asking);
    co_return fix ? std::optional<GeoPoint>(fix->position) : std::nullopt;
}

} // namespace

// The distances of the point sheet, from the own positions of the location feed.
void ChartViewModels::makePointDetails()
{
    OwnLocationFeed* location = _services.location;
    _pointDetails = std::make_unique<PointDetailsViewModel>(PointDetailsViewModel::Sources{
        .settings = _services.settings,
        .positionStream =
            [location](QObject* context, PointDetailsViewModel::PositionListener listener) {
                QObject::connect(location, &OwnLocationFeed::positionReceived, context,
                                 [listener = std::move(listener)](const OwnPositionFix& fix) {
                                     listener(fix.position);
                                 });
            },
        .currentPosition = [location] { return currentOwnPosition(QPointer<OwnLocationFeed>(location)); },
    });
    _scope.provideExternal(_pointDetails.get());
    _scope.provideExternal<DistanceStreamProvider>(_pointDetails.get());
}

void ChartViewModels::makeNavigationAndMap()
{
    TeamSyncFeed* teamSync = _teamSync.get();
    TeamEventsFeed* teamEvents = _teamEvents.get();
    _navigation = std::make_unique<MainNavigationViewModel>(MainNavigationViewModel::Services{
        .annotations = *_annotations,
        .routes = *_routes,
        .settings = _services.settings,
        .location = *_services.location,
        .breadcrumbs = *_services.breadcrumbs,
        .hud = *_services.hud,
        .ais = *_services.ais,
        .clock = _services.clock,
        .timers = _services.timers,
        .teamSync = [teamSync] { return teamSync; },
        .teamEvents = [teamEvents] { return teamEvents; },
    });
    _scope.provideExternal(_navigation.get());
    _map = std::make_unique<MapViewModel>(
        MapViewModel::Services{
            .layers = _services.layers,
            .preferences = _services.preferences,
            .clock = _services.clock,
            .timers = _services.timers,
            .proxyPort = _services.proxyPort,
            .inFlightTileCount = _services.inFlightTileCount,
            .reticle = *_reticle,
            .annotations = *_annotations,
            .routes = *_routes,
            .settings = _services.settings,
            .disclaimer = *_disclaimer,
        },
        _navigation->mapCallbacks(_services.pointTitle));
    _scope.provideExternal(_map.get());
    _navigation->attachMap(*_map);
    _mapContainer = std::make_unique<MapViewModelAdapter>(*_map);
    _scope.provideExternal(_mapContainer.get());
}
