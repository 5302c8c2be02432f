#pragma once

#include "core/data/services/weather/weather_report.h"
#include "core/utils/geo/geo_point.h"
#include "core/utils/timer_source.h"

#include <QString>
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>

class DeploymentConfig;

// The three forecast services' base URLs (scheme, host and port; deployment settings).
struct WeatherEndpoints {
    QString pointForecastBaseUrl;
    QString zoneLookupBaseUrl;
    QString offshoreTextBaseUrl;

    static WeatherEndpoints fromDeployment(const DeploymentConfig& config);
};

// Fetches the marine forecast for a point from the public forecast services of the US National
// Weather Service, trying three in turn:
//   1. the point forecast (JSON);
//   2. when that gives no usable area, the forecast zone that contains the point, from the
//      service's reference map (its name becomes the area);
//   3. when there is no point forecast at all, the zone's plain-text offshore forecast, parsed
//      here into the point forecast's shape.
// The requests run one after the other, each given kRequestTimeout. Nothing is cached and the
// service holds no state: a call may outlive the service, and calls for several points may run
// at once. Every failure ends in no report and a line in the debug log; the texts come back in
// English, as the services give them.
class WeatherService {
public:
    static constexpr std::chrono::seconds kRequestTimeout{15};
    // A forecast or zone answer is tens of kilobytes; one past this is refused unread.
    static constexpr qint64 kMaxAnswerBytes = 4LL * 1024 * 1024;
    static inline const QString kMarineSource = QStringLiteral("NOAA Marine Forecast");
    static inline const QString kForecastSource = QStringLiteral("NOAA Forecast");

    // `timers` times the requests and must outlive every call.
    explicit WeatherService(WeatherEndpoints endpoints, TimerSource& timers = QtTimerSource::instance());

    QCoro::Task<std::optional<WeatherReport>> fetchMarineWeather(GeoPoint point) const;

    // The report of a forecast object ({"location": {"areaDescription"}, "time":
    // {"startPeriodName": [...]}, "data": {"text": [...]}}): none when a member is missing or the
    // period lists are empty or of different lengths.
    static std::optional<WeatherReport> mapJsonToReport(const nlohmann::ordered_json& forecast, const QString& source);
    // An offshore text forecast as a forecast object for `zoneName`: after the first two lines,
    // a line ".NAME...text" opens a period; the lines after it, trimmed, extend its text ("$$"
    // and blank lines add nothing).
    static nlohmann::ordered_json parseMarineForecast(const QString& text, const QString& zoneName);

    // Whether a zone id may stand in a URL path: two or more ASCII letters and digits.
    static bool isUsableZoneId(const QString& zoneId);

private:
    WeatherEndpoints _endpoints;
    TimerSource* _timers;
};
