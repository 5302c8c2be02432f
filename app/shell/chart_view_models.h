#pragma once

#include "core/utils/observable_value.h"
#include "core/utils/service_scope.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AisVesselFeed;
class AnnotationViewModel;
class BreadcrumbDataService;
class BreadcrumbTrackFeed;
class Clock;
class DisclaimerViewModel;
class HeadsUpDisplayFeed;
class InstrumentsViewModel;
class MainNavigationViewModel;
class MapContainerModel;
class MapViewModel;
class OwnLocationFeed;
class OwnLocationService;
class PointDetailsViewModel;
class PlatformLocation;
class PreferenceStore;
class RasterLayerTable;
class ReticleViewModel;
class RouteViewModel;
class SettingsViewModel;
class TeamEventsFeed;
class TeamEventsService;
class TeamShareService;
class TeamSyncFeed;
class TimerSource;

// The chart's view models (and the position services under them), made from the services the
// application or a test hands in, in one fixed order, and offered by type to the views below
// `owner` through a service scope. The application's screen, the tests and the gallery all build
// the chart through this class, so there is one wiring to keep right.
//
// Lifetime: members are destroyed in reverse order of declaration, so each view model goes
// before the ones it was made from; the scope is declared first and goes last, after everything
// it offers. Views bound to these view models must be gone before this object is destroyed.
class ChartViewModels {
public:
    // None of it is owned unless said; all must outlive the view models.
    struct Services {
        const RasterLayerTable& layers;
        PreferenceStore& preferences;
        const Clock& clock;
        TimerSource& timers;
        ObservableValue<std::optional<int>>& proxyPort;
        ObservableValue<int>& inFlightTileCount;
        SettingsViewModel& settings;
        // A new point's title ("Point #<n>" when empty).
        std::function<QString(int number)> pointTitle;
        // Own position, one of two ways. The platform's location service: the real own location
        // service over it, the instruments view model (its fused fixes become the location
        // service's source) and the breadcrumb track are made and owned here. Or, without it,
        // `location` and `breadcrumbs` as given (both required then).
        std::function<std::unique_ptr<PlatformLocation>()> platformLocation;
        OwnLocationFeed* location = nullptr;
        BreadcrumbTrackFeed* breadcrumbs = nullptr;
        // The heads-up display; none: the heads-up display view model, owned here.
        HeadsUpDisplayFeed* hud = nullptr;
        // The AIS vessel table; none: the AIS view model over the instruments' AIS service (owned
        // here), which needs the platform location above.
        AisVesselFeed* ais = nullptr;
        // Team sharing and its event channel; none: off. Held weakly (they may end first).
        TeamShareService* teamShare = nullptr;
        TeamEventsService* teamEvents = nullptr;
    };

    // `owner` gets the scope; it must outlive this object.
    ChartViewModels(Services services, QObject* owner);
    ~ChartViewModels();
    ChartViewModels(const ChartViewModels&) = delete;
    ChartViewModels& operator=(const ChartViewModels&) = delete;

    ServiceScope& scope() { return _scope; }
    const Services& services() const { return _services; }
    AnnotationViewModel& annotations() const { return *_annotations; }
    RouteViewModel& routes() const { return *_routes; }
    PointDetailsViewModel& pointDetails() const { return *_pointDetails; }
    ReticleViewModel& reticle() const { return *_reticle; }
    MainNavigationViewModel& navigation() const { return *_navigation; }
    MapViewModel& map() const { return *_map; }
    // Null when the position feeds were given instead of the platform location.
    InstrumentsViewModel* instruments() const { return _instruments.get(); }
    OwnLocationService* ownLocationService() const { return _ownLocation.get(); }

private:
    void makePositioning();
    void makeInstruments();
    void makeBreadcrumbs();
    void makeFeeds();
    void makePointDetails();
    void makeNavigationAndMap();

    // First, so that it is destroyed last.
    ServiceScope _scope;
    Services _services;
    std::unique_ptr<PlatformLocation> _platform;
    std::unique_ptr<OwnLocationService> _ownLocation;
    std::unique_ptr<OwnLocationFeed> _ownLocationFeed;
    std::unique_ptr<AnnotationViewModel> _annotations;
    std::unique_ptr<InstrumentsViewModel> _instruments;
    std::unique_ptr<BreadcrumbDataService> _breadcrumbTrack;
    std::unique_ptr<BreadcrumbTrackFeed> _breadcrumbFeed;
    std::unique_ptr<ReticleViewModel> _reticle;
    std::unique_ptr<DisclaimerViewModel> _disclaimer;
    std::unique_ptr<HeadsUpDisplayFeed> _hud;
    std::unique_ptr<PointDetailsViewModel> _pointDetails;
    std::unique_ptr<RouteViewModel> _routes;
    std::unique_ptr<AisVesselFeed> _ais;
    std::unique_ptr<TeamSyncFeed> _teamSync;
    std::unique_ptr<TeamEventsFeed> _teamEvents;
    std::unique_ptr<MainNavigationViewModel> _navigation;
    std::unique_ptr<MapViewModel> _map;
    std::unique_ptr<MapContainerModel> _mapContainer;
};
