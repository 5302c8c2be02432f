#include "tests/support/fake_map_surface.h"

#include "tests/support/held_completion.h"

#include <stdexcept>

namespace {

using Json = nlohmann::ordered_json;

Json text(const QString& value)
{
    return value.toStdString();
}

Json optionalText(const std::optional<QString>& value)
{
    return value ? text(*value) : Json(nullptr);
}

Json optionalNumber(const std::optional<double>& value)
{
    return value ? Json(*value) : Json(nullptr);
}

} // namespace

FakeMapSurface::FakeMapSurface() = default;
FakeMapSurface::~FakeMapSurface() = default;

QStringList FakeMapSurface::names() const
{
    QStringList out;
    for (const Call& call : _calls)
        out << call.name;
    return out;
}

std::vector<FakeMapSurface::Call> FakeMapSurface::callsNamed(const QString& name) const
{
    std::vector<Call> out;
    for (const Call& call : _calls)
        if (call.name == name)
            out.push_back(call);
    return out;
}

int FakeMapSurface::count(const QString& name) const
{
    return static_cast<int>(callsNamed(name).size());
}

Json FakeMapSurface::last(const QString& name) const
{
    for (auto it = _calls.rbegin(); it != _calls.rend(); ++it)
        if (it->name == name)
            return it->args;
    return nullptr;
}

Json FakeMapSurface::sourceData(const QString& sourceId) const
{
    for (auto it = _calls.rbegin(); it != _calls.rend(); ++it)
        if ((it->name == QLatin1String("setSourceData") || it->name == QLatin1String("setSourceDataText"))
            && it->args["sourceId"] == sourceId.toStdString())
            return it->args["data"];
    return nullptr;
}

void FakeMapSurface::hold(const QString& name)
{
    _holding.insert(name);
}

int FakeMapSurface::held(const QString& name) const
{
    return static_cast<int>(_waiting.value(name).size());
}

bool FakeMapSurface::releaseOne(const QString& name)
{
    auto it = _waiting.find(name);
    if (it == _waiting.end() || it->empty())
        return false;
    std::shared_ptr<HeldCompletion> gate = it->front();
    it->erase(it->begin());
    gate->release();
    return true;
}

void FakeMapSurface::release(const QString& name)
{
    _holding.remove(name);
    // Each completion may make new calls; those are no longer held.
    while (releaseOne(name)) {
    }
}

void FakeMapSurface::failNext(const QString& name)
{
    _failNext.insert(name);
}

FakeMapSurface::Completion FakeMapSurface::record(const QString& name, Json args)
{
    _calls.push_back({name, std::move(args)});
    Completion completion;
    completion.fail = _failNext.remove(name);
    if (_holding.contains(name)) {
        completion.gate = std::make_shared<HeldCompletion>();
        _waiting[name].push_back(completion.gate);
    }
    return completion;
}

QCoro::Task<> FakeMapSurface::finish(Completion completion, QString name)
{
    if (completion.gate)
        co_await completion.gate->wait();
    if (completion.fail)
        throw std::runtime_error(name.toStdString() + " failed");
}

QCoro::Task<> FakeMapSurface::setDataRaster(DataRaster raster)
{
    return finish(record(QStringLiteral("setDataRaster"), {{"url", text(raster.tileUrlTemplate)},
                                                           {"clarity", raster.clarity},
                                                           {"trueColor", raster.trueColor},
                                                           {"replaceImmediately", raster.replaceImmediately},
                                                           {"maxZoom", raster.maxTileZoom}}),
                  QStringLiteral("setDataRaster"));
}

QCoro::Task<> FakeMapSurface::clearDataRaster()
{
    return finish(record(QStringLiteral("clearDataRaster"), Json::object()), QStringLiteral("clearDataRaster"));
}

QCoro::Task<> FakeMapSurface::setDataContours(std::optional<QString> url, Json filter)
{
    return finish(record(QStringLiteral("setDataContours"),
                         {{"url", optionalText(url)}, {"filter", std::move(filter)}}),
                  QStringLiteral("setDataContours"));
}

QCoro::Task<> FakeMapSurface::setOverlayContours(std::vector<OverlayContour> overlays)
{
    Json list = Json::array();
    for (const OverlayContour& overlay : overlays)
        list.push_back({{"id", text(overlay.id)}, {"url", text(overlay.url)}});
    return finish(record(QStringLiteral("setOverlayContours"), {{"overlays", std::move(list)}}),
                  QStringLiteral("setOverlayContours"));
}

QCoro::Task<> FakeMapSurface::setCurrents(std::optional<QString> velocityTileTemplate)
{
    return finish(record(QStringLiteral("setCurrents"), {{"url", optionalText(velocityTileTemplate)}}),
                  QStringLiteral("setCurrents"));
}

QCoro::Task<> FakeMapSurface::setTerrain(bool enabled)
{
    return finish(record(QStringLiteral("setTerrain"), {{"enabled", enabled}}), QStringLiteral("setTerrain"));
}

QCoro::Task<> FakeMapSurface::setPitch(double pitchDeg, int durationMs)
{
    return finish(record(QStringLiteral("setPitch"), {{"pitch", pitchDeg}, {"durationMs", durationMs}}),
                  QStringLiteral("setPitch"));
}

QCoro::Task<> FakeMapSurface::setPitchEnabled(bool enabled)
{
    return finish(record(QStringLiteral("setPitchEnabled"), {{"enabled", enabled}}), QStringLiteral("setPitchEnabled"));
}

QCoro::Task<> FakeMapSurface::setUserLocation(GeoPoint position, std::optional<double> headingDeg)
{
    return finish(record(QStringLiteral("setUserLocation"),
                         {{"lon", position.lon}, {"lat", position.lat}, {"heading", optionalNumber(headingDeg)}}),
                  QStringLiteral("setUserLocation"));
}

QCoro::Task<> FakeMapSurface::setSourceData(QString sourceId, Json geoJson)
{
    return finish(record(QStringLiteral("setSourceData"), {{"sourceId", text(sourceId)}, {"data", std::move(geoJson)}}),
                  QStringLiteral("setSourceData"));
}

QCoro::Task<> FakeMapSurface::setSourceDataText(QString sourceId, std::string geoJsonText)
{
    // Text that is not JSON is recorded as it came, so a test sees it.
    Json data = Json::parse(geoJsonText, nullptr, false);
    if (data.is_discarded())
        data = geoJsonText;
    return finish(record(QStringLiteral("setSourceDataText"),
                         {{"sourceId", text(sourceId)}, {"data", std::move(data)}}),
                  QStringLiteral("setSourceDataText"));
}

QCoro::Task<> FakeMapSurface::flyTo(GeoPoint target, std::optional<double> zoom, int durationMs)
{
    return finish(
        record(QStringLiteral("flyTo"),
               {{"lon", target.lon}, {"lat", target.lat}, {"zoom", optionalNumber(zoom)}, {"durationMs", durationMs}}),
        QStringLiteral("flyTo"));
}

QCoro::Task<> FakeMapSurface::fitBounds(GeoBox bounds, int durationMs)
{
    return finish(record(QStringLiteral("fitBounds"), {{"west", bounds.west},
                                                       {"south", bounds.south},
                                                       {"east", bounds.east},
                                                       {"north", bounds.north},
                                                       {"durationMs", durationMs}}),
                  QStringLiteral("fitBounds"));
}

QCoro::Task<std::optional<double>> FakeMapSurface::getZoom()
{
    Completion completion = record(QStringLiteral("getZoom"), Json::object());
    if (completion.gate)
        co_await completion.gate->wait();
    std::optional<double> zoom = _zoom;
    co_return zoom;
}

QCoro::Task<std::optional<QString>> FakeMapSurface::queryRouteAt(GeoPoint point)
{
    Completion completion = record(QStringLiteral("queryRouteAt"), {{"lon", point.lon}, {"lat", point.lat}});
    if (completion.gate)
        co_await completion.gate->wait();
    std::optional<QString> route = _routeAt ? _routeAt(point) : std::nullopt;
    co_return route;
}

QCoro::Task<> FakeMapSurface::hoverAtScreen(double x, double y)
{
    return finish(record(QStringLiteral("hoverAtScreen"), {{"x", x}, {"y", y}}), QStringLiteral("hoverAtScreen"));
}
