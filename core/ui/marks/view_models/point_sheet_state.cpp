/*
 * Holds the point a sheet shows together with its forecast, and passes the sheet's actions on to
 * the annotation and route view models and to optional hooks. A new point id or an edit of the
 * coordinates starts a forecast fetch, whose result is kept only if the sheet still shows the same
 * id. Title, move, delete and measure act on the annotation view model's current selection, while
 * sharing and navigation telemetry use the stored point.
 */
#include "core/ui/marks/view_models/point_sheet_state.h"

#include "core/data/services/marks/marks_telemetry.h"
#include "core/data/services/review/review_service.h"
#include "core/ui/marks/view_models/annotation_view_model.h"
#include "core/ui/marks/view_models/route_view_model.h"
#include "core/utils/async/await_started.h"
#include "core/utils/async/detach.h"
#include "core/utils/log_categories.h"
#include "core/utils/timer_source.h"

#include <QPointer>

PointSheetState::PointSheetState(MapAnnotation point, AnnotationViewModel& annotations, RouteViewModel& routes,
                                 std::optional<WeatherEndpoints> weather, Hooks hooks, TimerSource& timers,
                                 QObject* parent)
    : QObject(parent)
    , _point(std::move(point))
    , _annotations(annotations)
    , _routes(routes)
    , _hooks(std::move(hooks))
    , _timers(timers)
{
    // Without endpoints _weather stays empty, and fetchWeather() ends with no report.
    if (weather)
        _weather.emplace(std::move(*weather), timers);
}

PointSheetState::~PointSheetState() = default;

void PointSheetState::setPoint(const MapAnnotation& point)
{
    if (point == _point)
        return;
    // Compared before _point is overwritten. A new title or position under the same id is
    // announced but does not start a fetch here; editCoordinates() runs its own.
    const bool otherPoint = point.id != _point.id;
    _point = point;
    emit changed();
    if (otherPoint)
        detach(fetchWeather(), QStringLiteral("point forecast"));
}

QCoro::Task<> PointSheetState::fetchWeather()
{
    QPointer<PointSheetState> self(this);
    const QString id = _point.id;
    const GeoPoint position = _point.point;
    // The old report is cleared and announced before the wait, so the previous point's forecast is
    // not shown while the new one loads.
    _loading = true;
    _report.reset();
    emit changed();
    std::optional<WeatherReport> report;
    if (_weather) {
        QCoro::Task<std::optional<WeatherReport>> asking = _weather->fetchMarineWeather(position);
        report = co_await Async::awaitStarted(asking);
    }
    // Dropped when the sheet is gone or shows another point meanwhile.
    if (!self || self->_point.id != id)
        co_return;
    self->_report = std::move(report);
    self->_loading = false;
    qCDebug(lcMarks).noquote() << "Point sheet: forecast for" << id << ":"
                               << (self->_report ? self->_report->source + QStringLiteral(" / ")
                                                       + self->_report->periodNames.value(0)
                                                 : QStringLiteral("none"));
    emit self->changed();
}

void PointSheetState::submitTitle(const QString& title)
{
    // Changes to the title or the coordinates of a team point are silently ignored.
    if (isTeamPoint())
        return;
    _annotations.updateSelectedTitle(title);
}

QCoro::Task<> PointSheetState::editCoordinates(GeoPoint position)
{
    if (isTeamPoint())
        co_return;
    QPointer<PointSheetState> self(this);
    const std::optional<MapAnnotation> selected = _annotations.selectedAnnotation();
    // Noted before the move because the moved annotation can come back with a different id, and
    // the routes still refer to the old one.
    const std::optional<QString> oldId = selected ? std::optional<QString>(selected->id) : std::nullopt;
    RouteViewModel* routes = &_routes;
    // Copied out of the object before the first wait, so panning still works if the sheet is
    // closed during the move.
    std::function<QCoro::Task<>(GeoPoint)> panTo = _hooks.panTo;

    QCoro::Task<Outcome<MapAnnotation>> moving = _annotations.updateSelectedLocation(position);
    const Outcome<MapAnnotation> moved = co_await Async::awaitStarted(moving);
    if (oldId && moved && moved->id != *oldId && self)
        routes->updateWaypointId(*oldId, moved->id);
    if (!moved)
        qCDebug(lcMarks).noquote() << "Point sheet: the point was not moved:" << moved.error();
    // Runs after a failed move too, as does the fetch below; only the route update depends on
    // success.
    if (panTo) {
        QCoro::Task<> panning = panTo(position);
        co_await Async::awaitStarted(panning);
    }
    if (!self)
        co_return;
    QCoro::Task<> fetching = self->fetchWeather();
    co_await Async::awaitStarted(fetching);
}

void PointSheetState::share()
{
    if (_hooks.share)
        _hooks.share(_point);
}

void PointSheetState::deletePoint()
{
    const std::optional<MapAnnotation> selected = _annotations.selectedAnnotation();
    if (!selected)
        return;
    // Only switches the HUD off: all three conditions must hold, so an unset hook or a HUD that is
    // already off leaves it alone.
    if (_hooks.hudEnabled && _hooks.hudEnabled() && _hooks.toggleHud)
        _hooks.toggleHud();
    // The routes drop the point at once, while the annotation itself goes only after kDeleteDelay,
    // so no route refers to it by then through this id.
    _routes.removeWaypointFromRoutes(selected->id);
    // The annotations outlive the sheet, which may be gone when the timer fires.
    AnnotationViewModel* annotations = &_annotations;
    // The annotation is captured by value, so a different selection made during the delay does not
    // change which point is deleted.
    _timers.start(kDeleteDelay, annotations,
                  [annotations, point = *selected] { annotations->deleteAnnotation(point); });
}

void PointSheetState::measure()
{
    // The selection is copied before the sheet is dismissed, so the route starts from this point
    // whatever dismissal does to the selection.
    const std::optional<MapAnnotation> selected = _annotations.selectedAnnotation();
    if (!selected)
        return;
    _annotations.dismissSheetAnimated();
    _routes.beginFromAnnotation(*selected);
}

void PointSheetState::closedByUser()
{
    ReviewService::maybeRequestReview(QStringLiteral("bottom_sheet_dismiss"));
}

void PointSheetState::navigate()
{
    MarksTelemetry::trackNavigateTapped(_point.id, _point.title, _point.point);
    // The reverse of deletePoint(): the HUD is switched on if it is off, and a HUD already on is
    // not toggled away.
    if (_hooks.hudEnabled && !_hooks.hudEnabled() && _hooks.toggleHud)
        _hooks.toggleHud();
    _annotations.hideSheet();
}
