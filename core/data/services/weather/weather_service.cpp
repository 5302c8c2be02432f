#include "core/data/services/weather/weather_service.h"

#include "core/data/net/http_client.h"
#include "core/utils/async/await_started.h"
#include "core/utils/bounded_json.h"
#include "core/utils/deployment_config.h"
#include "core/utils/log_categories.h"
#include "core/utils/number_text.h"

#include <QRegularExpression>
#include <QUrl>

#include <exception>

namespace {

using Json = nlohmann::ordered_json;

QString withoutTrailingSlash(QString url)
{
    while (url.endsWith(u'/'))
        url.chop(1);
    return url;
}

QString qtext(const Json& value)
{
    return QString::fromStdString(value.get<std::string>());
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

// The member, or null when `object` is not an object or lacks it.
const Json* member(const Json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool isAbsentOrNull(const Json* value)
{
    return value == nullptr || value->is_null();
}

void logLine(const QString& prefix, const QString& error)
{
    qCWarning(lcWeather).noquote() << prefix + error;
}

// An answer that arrived whole, or why not.
QString requestError(const Outcome<HttpResponse>& answer)
{
    if (!answer)
        return answer.error();
    if (!answer->complete())
        return answer->bodyError;
    return {};
}

// A decimal text with exactly one decimal, or the text unchanged when it does not read as a
// number.
QString oneDecimal(const QString& text)
{
    const std::optional<double> value = NumberText::parseDecimal(text.trimmed());
    return value ? NumberText::fixed(*value, 1) : text;
}

struct Zone {
    std::optional<QString> id; // lower case
    std::optional<QString> name;
};

// The zone of a reference-map query answer; a failure names what was wrong with it.
Outcome<Zone> readZone(const QByteArray& body)
{
    const Json answer = BoundedJson::parse(std::string_view(body.constData(), std::size_t(body.size())));
    if (answer.is_discarded())
        return Failure{QStringLiteral("the answer is not JSON")};
    if (!answer.is_object())
        return Failure{QStringLiteral("the answer is not a JSON object")};
    const Json* features = member(answer, "features");
    if (isAbsentOrNull(features))
        return Zone{};
    if (!features->is_array())
        return Failure{QStringLiteral("\"features\" is not an array")};
    if (features->empty())
        return Zone{};
    const Json& first = features->front();
    if (!first.is_object())
        return Failure{QStringLiteral("the first feature is not an object")};
    const Json* attributes = member(first, "attributes");
    if (isAbsentOrNull(attributes))
        return Zone{};
    if (!attributes->is_object())
        return Failure{QStringLiteral("\"attributes\" is not an object")};
    Zone zone;
    for (const auto& [key, target] : {std::pair{"id", &zone.id}, std::pair{"name", &zone.name}}) {
        const Json* value = member(*attributes, key);
        if (isAbsentOrNull(value))
            continue;
        if (!value->is_string())
            return Failure{QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key))};
        *target = qtext(*value);
    }
    if (zone.id)
        zone.id = zone.id->toLower();
    return zone;
}

QCoro::Task<std::optional<WeatherReport>> fetch(WeatherEndpoints endpoints, TimerSource* timers, GeoPoint point)
{
    const HttpClient client(*timers);
    const HttpRequestOptions options{.timeout = WeatherService::kRequestTimeout,
                                     .maxBodyBytes = WeatherService::kMaxAnswerBytes};
    const QString lat = NumberText::plain(point.lat);
    const QString lon = NumberText::plain(point.lon);
    try {
        // 1. The point forecast.
        std::optional<Json> forecast;
        QString source = WeatherService::kMarineSource;
        const QUrl pointUrl(withoutTrailingSlash(endpoints.pointForecastBaseUrl) + QStringLiteral("/MapClick.php?lat=")
                            + lat + QStringLiteral("&lon=") + lon + QStringLiteral("&unit=0&lg=english&FcstType=json"));
        QCoro::Task<Outcome<HttpResponse>> request = client.get(pointUrl, options);
        const Outcome<HttpResponse> primary = co_await Async::awaitStarted(request);
        if (const QString error = requestError(primary); !error.isEmpty()) {
            logLine(QStringLiteral("Error fetching primary weather: "), error);
        } else if (primary->status == 200) {
            Json body = BoundedJson::parse(
                std::string_view(primary->body.constData(), std::size_t(primary->body.size())));
            if (!body.is_discarded() && body.is_object()) {
                const Json* county = member(body, "location") ? member(*member(body, "location"), "county") : nullptr;
                const bool marine = county && county->is_string() && county->get<std::string>() == "marine";
                source = marine ? WeatherService::kMarineSource : WeatherService::kForecastSource;
                forecast = std::move(body);
            }
        }

        // 2. Whether the zone is needed: no forecast, no location, or a blank area text. An
        //    absent or null area text is filled in from the position later instead.
        bool needsZone = !forecast;
        if (forecast) {
            const Json* location = member(*forecast, "location");
            if (isAbsentOrNull(location)) {
                needsZone = true;
            } else if (const Json* area = member(*location, "areaDescription"); area && area->is_string()) {
                needsZone = qtext(*area).trimmed().isEmpty();
            }
        }

        // 3. The forecast zone that contains the point.
        Zone zone;
        if (needsZone) {
            const QUrl zoneUrl(
                withoutTrailingSlash(endpoints.zoneLookupBaseUrl)
                + QStringLiteral("/static/rest/services/nws_reference_maps/nws_reference_map/MapServer/6/"
                                 "query?geometry=")
                + lon + u',' + lat
                + QStringLiteral("&geometryType=esriGeometryPoint&spatialRel=esriSpatialRelIntersects"
                                 "&inSR=4326&outFields=id,name&f=json"));
            QCoro::Task<Outcome<HttpResponse>> request = client.get(zoneUrl, options);
            const Outcome<HttpResponse> answer = co_await Async::awaitStarted(request);
            if (const QString error = requestError(answer); !error.isEmpty()) {
                logLine(QStringLiteral("Error fetching zone info: "), error);
            } else if (answer->status == 200) {
                Outcome<Zone> read = readZone(answer->body);
                if (read && forecast && read->name) {
                    Json& location = (*forecast)["location"];
                    if (location.is_null())
                        location = Json::object();
                    if (!location.is_object())
                        read = Failure{QStringLiteral("the forecast's \"location\" is not an object")};
                    else
                        location["areaDescription"] = utf8(*read->name);
                }
                if (read)
                    zone = *read;
                else
                    logLine(QStringLiteral("Error fetching zone info: "), read.error());
            }
        }

        // 4. The zone's offshore text forecast, when there is no point forecast.
        if (!forecast && zone.id && zone.name) {
            if (!WeatherService::isUsableZoneId(*zone.id)) {
                logLine(QStringLiteral("Error fetching FTP weather: "),
                        QStringLiteral("the zone id \"%1\" is not two or more letters and digits").arg(*zone.id));
            } else {
                const QUrl textUrl(withoutTrailingSlash(endpoints.offshoreTextBaseUrl)
                                   + QStringLiteral("/data/forecasts/marine/offshore/") + zone.id->left(2) + u'/'
                                   + *zone.id + QStringLiteral(".txt"));
                QCoro::Task<Outcome<HttpResponse>> request = client.get(textUrl, options);
                const Outcome<HttpResponse> answer = co_await Async::awaitStarted(request);
                if (const QString error = requestError(answer); !error.isEmpty()) {
                    logLine(QStringLiteral("Error fetching FTP weather: "), error);
                } else if (answer->status == 200) {
                    forecast = WeatherService::parseMarineForecast(QString::fromUtf8(answer->body), *zone.name);
                    source = WeatherService::kMarineSource;
                } else {
                    qCWarning(lcWeather).noquote()
                        << QStringLiteral("No offshore zone found for this location (FTP %1)").arg(answer->status);
                }
            }
        }

        // 5. An area from the forecast's own position when it still has none.
        if (forecast) {
            const Json* location = member(*forecast, "location");
            if (location && location->is_object()) {
                const Json* area = member(*location, "areaDescription");
                const bool blank = isAbsentOrNull(area) || (area->is_string() && qtext(*area).trimmed().isEmpty());
                const Json* latitude = member(*location, "latitude");
                const Json* longitude = member(*location, "longitude");
                if (blank && latitude && latitude->is_string() && longitude && longitude->is_string()) {
                    (*forecast)["location"]["areaDescription"] = utf8(
                        QStringLiteral("Lat: ") + oneDecimal(qtext(*latitude)) + QStringLiteral(", Lon: ")
                        + oneDecimal(qtext(*longitude)));
                }
            }
        }

        // 6.
        if (!forecast)
            co_return std::nullopt;
        co_return WeatherService::mapJsonToReport(*forecast, source);
    } catch (const std::exception& error) {
        logLine(QStringLiteral("Error in fetchMarineWeather: "), QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

} // namespace

WeatherEndpoints WeatherEndpoints::fromDeployment(const DeploymentConfig& config)
{
    return WeatherEndpoints{
        .pointForecastBaseUrl = config.value(DeploymentKey::kWeatherPointForecastBaseUrl),
        .zoneLookupBaseUrl = config.value(DeploymentKey::kWeatherZoneLookupBaseUrl),
        .offshoreTextBaseUrl = config.value(DeploymentKey::kWeatherOffshoreTextBaseUrl),
    };
}

WeatherService::WeatherService(WeatherEndpoints endpoints, TimerSource& timers)
    : _endpoints(std::move(endpoints)), _timers(&timers)
{
}

QCoro::Task<std::optional<WeatherReport>> WeatherService::fetchMarineWeather(GeoPoint point) const
{
    // The flow works on copies, so it may outlive this service.
    return fetch(_endpoints, _timers, point);
}

bool WeatherService::isUsableZoneId(const QString& zoneId)
{
    if (zoneId.size() < 2)
        return false;
    for (const QChar c : zoneId) {
        const char16_t u = c.unicode();
        const bool letterOrDigit = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
        if (!letterOrDigit)
            return false;
    }
    return true;
}

std::optional<WeatherReport> WeatherService::mapJsonToReport(const Json& forecast, const QString& source)
{
    try {
        const Json* location = member(forecast, "location");
        const Json* time = member(forecast, "time");
        const Json* data = member(forecast, "data");
        if (isAbsentOrNull(location) || isAbsentOrNull(time) || isAbsentOrNull(data))
            return std::nullopt;
        if (!location->is_object() || !time->is_object() || !data->is_object())
            throw std::runtime_error("\"location\", \"time\" and \"data\" must be objects");
        const Json* area = member(*location, "areaDescription");
        WeatherReport report{.source = source, .areaDescription = isAbsentOrNull(area) ? QString() : qtext(*area)};
        const auto texts = [](const Json* list) {
            QStringList out;
            if (list && list->is_array()) {
                for (const Json& element : *list)
                    out.append(qtext(element));
            }
            return out;
        };
        report.periodNames = texts(member(*time, "startPeriodName"));
        report.periodTexts = texts(member(*data, "text"));
        if (report.periodNames.isEmpty() || report.periodNames.size() != report.periodTexts.size())
            return std::nullopt;
        return report;
    } catch (const std::exception& error) {
        logLine(QStringLiteral("Error mapping weather data: "), QString::fromUtf8(error.what()));
    }
    return std::nullopt;
}

Json WeatherService::parseMarineForecast(const QString& text, const QString& zoneName)
{
    static const QRegularExpression kPeriodHeader(QStringLiteral(R"(^\.([^.]+)\.\.\.)"));
    QStringList names;
    QStringList texts;
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 2; lines.size() >= 3 && i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        const QRegularExpressionMatch header = kPeriodHeader.match(line);
        if (header.hasMatch()) {
            names.append(header.captured(1).trimmed());
            texts.append(line.mid(header.capturedEnd()).trimmed());
            continue;
        }
        if (texts.isEmpty())
            continue;
        const QString part = line.trimmed();
        if (!part.isEmpty() && part != QLatin1String("$$"))
            texts.last() += u' ' + part;
    }
    Json nameList = Json::array();
    for (const QString& name : names)
        nameList.push_back(utf8(name));
    Json textList = Json::array();
    for (const QString& entry : texts)
        textList.push_back(utf8(entry));
    return Json{
        {"location", Json{{"areaDescription", utf8(zoneName)}}},
        {"time", Json{{"startPeriodName", nameList}}},
        {"data", Json{{"text", textList}}},
    };
}
