#include "app/shell/chart_home.h"

#include "app/map/desktop_map_hover_scope.h"
#include "app/map/map_container.h"
#include "app/map/map_container_model.h"
#include "app/map/map_view_model_adapter.h"
#include "core/data/services/team/team_events_service.h"
#include "core/data/services/team/team_share_service.h"
#include "core/l10n/localization_scope.h"
#include "core/ui/map/view_models/annotation_view_model.h"
#include "core/ui/map/view_models/disclaimer_view_model.h"
#include "core/ui/map/view_models/map_view_model.h"
#include "core/ui/map/view_models/reticle_view_model.h"
#include "core/ui/map/view_models/route_view_model.h"
#include "core/ui/map/view_models/team_share_binding.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/utils/async/detach.h"
#include "core/utils/clock.h"
#include "core/utils/service_scope.h"

#include <QGuiApplication>

ChartHome::ChartHome(Dependencies deps, QWidget* parent)
    : QWidget(parent)
    , _clock(deps.clock)
    , _scope(new ServiceScope(this))
{
    SettingsViewModel* settings = ServiceScope::find<SettingsViewModel>(parent);
    Q_ASSERT(settings);
    // A new point's title in the user's language, read when the point is made.
    const auto pointTitle = [this](int number) {
        const LocalizationScope* localization = LocalizationScope::nearest(this);
        return localization && localization->catalogue() ? localization->catalogue()->pointDefaultName(number)
                                                         : QStringLiteral("Point #%1").arg(number);
    };
    // Made in the order the view models need each other; the scope destroys them in reverse.
    auto* annotations = _scope->provide(std::make_unique<AnnotationViewModel>(deps.preferences));
    auto* routes = _scope->provide(
        std::make_unique<RouteViewModel>(*annotations, pointTitle, *settings, deps.preferences, deps.clock));
    auto* reticle = _scope->provide(std::make_unique<ReticleViewModel>(deps.layers, deps.clock));
    auto* disclaimer = _scope->provide(std::make_unique<DisclaimerViewModel>(deps.preferences));
    _mapViewModel = _scope->provide(std::make_unique<MapViewModel>(
        MapViewModel::Services{
            .layers = deps.layers,
            .preferences = deps.preferences,
            .clock = deps.clock,
            .timers = deps.timers,
            .proxyPort = deps.proxyPort,
            .inFlightTileCount = deps.inFlightTileCount,
            .reticle = *reticle,
            .annotations = *annotations,
            .routes = *routes,
            .settings = *settings,
            .disclaimer = *disclaimer,
        },
        MapViewModel::Callbacks{.defaultPointTitle = pointTitle}));
    _model = _scope->provide<MapContainerModel>(std::make_unique<MapViewModelAdapter>(*_mapViewModel));
    // Team sharing follows the chart's points and routes from now on; the first pass pushes
    // every own item and pulls what the team shares.
    if (TeamShareService* share = ServiceScope::find<TeamShareService>(parent)) {
        bindTeamSharing(*share, *annotations, *routes);
        detach(share->sync(), QStringLiteral("team sync at start"));
    }
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                onForeground();
        });
    }
    // The scope is found from the container as soon as it is in the tree: build it after.
    _mapContainer = new MapContainer();
    _hoverScope = new DesktopMapHoverScope(_mapContainer, this);
}

ChartHome::~ChartHome()
{
    // The views go before the view models they are bound to.
    delete _hoverScope;
    _hoverScope = nullptr;
}

void ChartHome::onForeground()
{
    if (TeamEventsService* events = ServiceScope::find<TeamEventsService>(this))
        detach(events->refresh(), QStringLiteral("team events refresh on return"));
    const qint64 now = _clock.nowMillis();
    if (_lastTeamSyncAttemptMs && now - *_lastTeamSyncAttemptMs < 30'000)
        return;
    _lastTeamSyncAttemptMs = now;
    TeamShareService* share = ServiceScope::find<TeamShareService>(this);
    if (share && share->canShare())
        detach(share->sync(), QStringLiteral("team sync on return"));
}

void ChartHome::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (_hoverScope)
        _hoverScope->setGeometry(rect());
}
