#pragma once

#include "core/data/models/map_annotation.h"
#include "core/data/services/weather/weather_report.h"
#include "core/data/services/weather/weather_service.h"
#include "core/utils/geo/geo_point.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class AnnotationViewModel;
class RouteViewModel;
class TimerSource;

// What the point sheet shows and does for one selected point, without a screen: the point, its
// marine forecast (loading, or the report, or none) and the sheet's actions (title, coordinates,
// share, delete, measure, navigate). The sheet's view draws it and rebuilds on `changed`.
//
// Forecasts: fetchWeather() asks the forecast services for the point shown; an answer is kept
// only while the sheet still shows a point of the same id, so a forecast that answers after
// another point was selected (or after the sheet closed and this object went) is dropped. A new
// point with a different id fetches again. Nothing is cached.
class PointSheetState : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDeleteDelay{25};

    // What lies outside the marked points and routes; none of it is owned. Unset functions do
    // nothing (the heads-up display then counts as off).
    struct Hooks {
        // Pans the map to a position (MapViewModel::panToLngLat, default duration).
        std::function<QCoro::Task<>(GeoPoint)> panTo;
        std::function<bool()> hudEnabled;
        std::function<void()> toggleHud;
        // Hands the point to the share facility (ShareService::shareWaypoint with the subject).
        std::function<void(const MapAnnotation&)> share;
    };

    // `weather`: the forecast services; none: no forecast (the sheet says it is unavailable).
    // The view models and `timers` must outlive the state.
    PointSheetState(MapAnnotation point, AnnotationViewModel& annotations, RouteViewModel& routes,
                    std::optional<WeatherEndpoints> weather, Hooks hooks, TimerSource& timers,
                    QObject* parent = nullptr);
    ~PointSheetState() override;

    const MapAnnotation& point() const { return _point; }
    bool isTeamPoint() const { return _point.isTeamPoint(); }
    bool loading() const { return _loading; }
    const std::optional<WeatherReport>& report() const { return _report; }

    // The owner's rebuild with the selected point: a point of another id fetches its forecast.
    void setPoint(const MapAnnotation& point);

    // Loading, then the forecast of the point shown (or none); completes when it is in.
    QCoro::Task<> fetchWeather();

    // The header's title field.
    void submitTitle(const QString& title);
    // The header's coordinates: moves the point; a move into another cell changes its id, which
    // every route then follows; then the map pans there and the forecast is fetched anew.
    // Nothing of this for a team point.
    QCoro::Task<> editCoordinates(GeoPoint position);

    // The control bar.
    void share();
    // The heads-up display off, the point out of every route, and 25 ms later the point deleted.
    void deletePoint();
    // Closes the sheet and starts a route or measurement from the point.
    void measure();
    // The heads-up display on (the navigation line goes to the point) and the sheet hidden; the
    // point stays selected.
    void navigate();

    // The user closed the sheet (dragged it shut, or it closed after opening): an application
    // review may be asked for. Static: the sheet and this state are gone by then.
    static void closedByUser();

signals:
    void changed();

private:
    MapAnnotation _point;
    AnnotationViewModel& _annotations;
    RouteViewModel& _routes;
    std::optional<WeatherService> _weather;
    Hooks _hooks;
    TimerSource& _timers;
    bool _loading = false;
    std::optional<WeatherReport> _report;
};
