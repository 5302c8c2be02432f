#include "app/shell/map_screen.h"

#include "app/map/desktop_map_hover_scope.h"
#include "app/map/map_container.h"
#include "app/shell/desktop_share_sink.h"
#include "core/data/services/review/review_service.h"
#include "core/data/services/sharing/share_service.h"
#include "core/data/services/weather/weather_service.h"
#include "core/l10n/app_localizations.h"
#include "core/ui/instruments/views/vessel_details_sheet.h"
#include "core/ui/map/view_models/disclaimer_view_model.h"
#include "core/ui/map/view_models/map_view_model.h"
#include "core/ui/map/view_models/reticle_view_model.h"
#include "core/ui/map/views/date_picker.h"
#include "core/ui/map/views/disclaimer_overlay.h"
#include "core/ui/map/views/layer_loading_indicator.h"
#include "core/ui/map/views/layer_picker.h"
#include "core/ui/map/views/range_mask_picker.h"
#include "core/ui/map/views/reticle_overlay.h"
#include "core/ui/map/views/toggle_3d_button.h"
#include "core/ui/map/views/toggle_reticle_button.h"
#include "core/ui/map/views/zoom_to_user_button.h"
#include "core/ui/marks/view_models/annotation_view_model.h"
#include "core/ui/marks/view_models/route_view_model.h"
#include "core/ui/marks/views/point_details_sheet.h"
#include "core/ui/marks/views/route_builder_bar.h"
#include "core/ui/marks/views/route_details_sheet.h"
#include "core/ui/navigation/view_models/heads_up_display_view_model.h"
#include "core/ui/navigation/view_models/navigation_services.h"
#include "core/ui/navigation/views/heads_up_display.h"
#include "core/ui/navigation/views/toggle_heads_up_display_button.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/ui/widgets/layout/menu_button.h"
#include "core/utils/async/detach.h"
#include "core/utils/clock.h"
#include "core/utils/service_scope.h"
#include "core/utils/timer_source.h"

#include <QEvent>

QString MapScreen::layerName(Layer layer)
{
    static const char* const kNames[kLayerCount] = {
        "MapContainer",
        "ReticleOverlay",
        "HeadsUpDisplay",
        "MenuButton",
        "LayerPicker",
        "LayerLoadingIndicator",
        "ToggleHeadsUpDisplayButton",
        "ZoomToUserButton",
        "ToggleReticleButton",
        "Toggle3DButton",
        "RangeMaskPicker",
        "AttributionOverlay",
        "DatePicker",
        "PointDetailsSheet",
        "VesselDetailsSheet",
        "RouteBuilderBar",
        "RouteDetailsSheet",
        "DisclaimerOverlay",
    };
    return QString::fromLatin1(kNames[static_cast<int>(layer)]);
}

MapScreen::MapScreen(Inputs inputs, QWidget* parent) : QWidget(parent), _stack(new QWidget(this))
{
    setObjectName(QStringLiteral("MapScreen"));
    _stack->setObjectName(QStringLiteral("MapScreenStack"));
    auto* map = ServiceScope::find<MapViewModel>(parent);
    auto* reticle = ServiceScope::find<ReticleViewModel>(parent);
    auto* settings = ServiceScope::find<SettingsViewModel>(parent);
    auto* disclaimer = ServiceScope::find<DisclaimerViewModel>(parent);
    auto* location = ServiceScope::find<OwnLocationFeed>(parent);
    Q_ASSERT(map && reticle && settings && disclaimer && location);
    // Null where a test drives the chart with feeds of its own: those slots stay empty.
    auto* hud = ServiceScope::find<HeadsUpDisplayViewModel>(parent);
    auto* ais = ServiceScope::find<AisVesselFeed>(parent);
    const Clock& clock = inputs.clock ? *inputs.clock : SystemClock::instance();

    const auto emptySlot = [this](Layer layer) -> QWidget* {
        auto* slot = new QWidget(_stack);
        slot->setObjectName(layerName(layer));
        slot->hide();
        return slot;
    };
    // Stacking order is creation order: each layer goes above the ones before it.
    for (int i = 0; i < kLayerCount; ++i) {
        const auto layer = static_cast<Layer>(i);
        QWidget* widget = nullptr;
        switch (layer) {
        case Layer::mapContainer:
            widget = new MapContainer(_stack);
            break;
        case Layer::reticleOverlay:
            widget = new ReticleOverlay(*reticle, *settings, *map, _stack);
            break;
        case Layer::headsUpDisplay:
            widget = hud ? new HeadsUpDisplay(*hud, *settings, _stack) : emptySlot(layer);
            break;
        case Layer::toggleHeadsUpDisplayButton:
            widget = hud ? new ToggleHeadsUpDisplayButton(*hud, _stack) : emptySlot(layer);
            break;
        case Layer::vesselDetailsSheet:
            widget = ais ? new VesselDetailsSheet(
                         *ais, *settings, clock,
                         [] { ReviewService::maybeRequestReview(QStringLiteral("bottom_sheet_dismiss")); }, _stack)
                         : emptySlot(layer);
            break;
        case Layer::menuButton:
            widget = new MenuButton(_stack);
            break;
        case Layer::layerPicker:
            widget = new LayerPicker(
                *map,
                [location]() -> std::optional<GeoPoint> {
                    const std::optional<OwnPositionFix> fix = location->lastPosition();
                    return fix ? std::optional<GeoPoint>(fix->position) : std::nullopt;
                },
                _stack);
            break;
        case Layer::layerLoadingIndicator:
            widget = new LayerLoadingIndicator(inputs.inFlightTileCount, _stack);
            break;
        case Layer::zoomToUserButton:
            widget = new ZoomToUserButton(*map, *location, _stack);
            break;
        case Layer::toggleReticleButton:
            widget = new ToggleReticleButton(*reticle, _stack);
            break;
        case Layer::toggle3DButton:
            widget = new Toggle3DButton(*map, _stack);
            break;
        case Layer::rangeMaskPicker:
            widget = new RangeMaskPicker(*map, *settings, _stack);
            break;
        case Layer::attributionOverlay:
            widget = new AttributionOverlay(inputs.attribution, _stack);
            break;
        case Layer::datePicker:
            widget = new DatePicker(*map, _stack);
            break;
        case Layer::pointDetailsSheet:
        case Layer::routeBuilderBar:
        case Layer::routeDetailsSheet:
            widget = makeMarkSheet(layer);
            break;
        case Layer::disclaimerOverlay:
            widget = new DisclaimerOverlay(*disclaimer, _stack);
            break;
        default:
            widget = emptySlot(layer);
            break;
        }
        if (widget->objectName().isEmpty())
            widget->setObjectName(layerName(layer));
        _layers[i] = widget;
    }
    _stack->installEventFilter(this);
    _hoverScope = new DesktopMapHoverScope(_stack, this);
}

namespace {

// A share that holds its service (and so the sink) until it ends.
QCoro::Task<> shareWaypointHeld(std::shared_ptr<ShareService> share, MapAnnotation point, QString subject)
{
    QCoro::Task<> sharing = share->shareWaypoint(std::move(point), std::move(subject));
    co_await std::move(sharing);
}

QCoro::Task<> shareRouteHeld(std::shared_ptr<ShareService> share, std::vector<MapAnnotation> points, QString subject)
{
    QCoro::Task<> sharing = share->shareRoute(std::move(points), std::move(subject));
    co_await std::move(sharing);
}

} // namespace

QWidget* MapScreen::makeMarkSheet(Layer layer)
{
    QWidget* scope = parentWidget();
    auto* annotations = ServiceScope::find<AnnotationViewModel>(scope);
    auto* routes = ServiceScope::find<RouteViewModel>(scope);
    Q_ASSERT(annotations && routes);
    if (!_share) {
        ShareSink* sink = ServiceScope::find<ShareSink>(scope);
        if (!sink) {
            _ownShareSink = std::make_shared<DesktopShareSink>(this, std::function<QString()>());
            sink = _ownShareSink.get();
        }
        // The share service keeps the sink it was made with alive.
        _share = std::shared_ptr<ShareService>(new ShareService(*sink),
                                               [held = _ownShareSink](ShareService* s) { delete s; });
    }
    std::shared_ptr<ShareService> share = _share;
    if (layer == Layer::routeBuilderBar)
        return new RouteBuilderBar(*routes, _stack);
    if (layer == Layer::routeDetailsSheet) {
        return new RouteDetailsSheet(
            *routes, *annotations,
            [share](std::vector<MapAnnotation> points, QString subject) {
                detach(shareRouteHeld(share, std::move(points), std::move(subject)), QStringLiteral("route share"));
            },
            _stack);
    }
    auto* map = ServiceScope::find<MapViewModel>(scope);
    auto* hud = ServiceScope::find<HeadsUpDisplayFeed>(scope);
    auto* timers = ServiceScope::find<TimerSource>(scope);
    const WeatherEndpoints* weather = ServiceScope::find<WeatherEndpoints>(scope);
    PointSheetState::Hooks hooks{
        .panTo = [map](GeoPoint point) { return map->panToLngLat(point); },
        .hudEnabled = [hud] { return hud && hud->isEnabled(); },
        .toggleHud =
            [hud] {
                if (hud)
                    hud->toggleEnabled();
            },
        .share =
            [share, self = QPointer<MapScreen>(this)](const MapAnnotation& point) {
                const AppLocalizations* texts = self ? AppLocalizations::of(self) : nullptr;
                const QString subject = texts ? texts->shareWaypointTitle() : QStringLiteral("Share Waypoint");
                detach(shareWaypointHeld(share, point, subject), QStringLiteral("point share"));
            },
    };
    return new PointDetailsSheet(*annotations, *routes,
                                 PointDetailsSheet::Environment{
                                     .weather = weather ? std::optional<WeatherEndpoints>(*weather) : std::nullopt,
                                     .hooks = std::move(hooks),
                                     .timers = timers ? *timers : QtTimerSource::instance(),
                                 },
                                 _stack);
}

MapScreen::~MapScreen()
{
    // The views go before anything they are bound to.
    delete _hoverScope;
    _hoverScope = nullptr;
}

MapContainer* MapScreen::mapContainer() const
{
    return static_cast<MapContainer*>(layer(Layer::mapContainer));
}

void MapScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (_hoverScope)
        _hoverScope->setGeometry(rect());
}

bool MapScreen::eventFilter(QObject* watched, QEvent* event)
{
    // The map fills the stack.
    if (watched == _stack && event->type() == QEvent::Resize && layer(Layer::mapContainer))
        layer(Layer::mapContainer)->setGeometry(_stack->rect());
    return QWidget::eventFilter(watched, event);
}
