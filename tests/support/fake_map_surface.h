#pragma once

#include "core/ui/map/surface/map_surface.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class HeldCompletion;

// A MapSurface that records every call, in order, with its arguments as JSON, and completes it
// at once unless the test holds that operation back. Queries answer what the test scripted.
//
// Recorded arguments by operation (numbers as given, absent values as null):
//   setDataRaster      {"url", "clarity", "trueColor", "replaceImmediately", "maxZoom"}
//   clearDataRaster    {}
//   setDataContours    {"url", "filter"}
//   setOverlayContours {"overlays": [{"id", "url"}, ...]}
//   setCurrents        {"url"}
//   setTerrain         {"enabled"}
//   setPitch           {"pitch", "durationMs"}
//   setPitchEnabled    {"enabled"}
//   setUserLocation    {"lon", "lat", "heading"}
//   setSourceData      {"sourceId", "data"}
//   setSourceDataText  {"sourceId", "data"}   (the text read back as JSON)
//   flyTo              {"lon", "lat", "zoom", "durationMs"}
//   fitBounds          {"west", "south", "east", "north", "durationMs"}
//   getZoom            {}
//   queryRouteAt       {"lon", "lat"}
//   hoverAtScreen      {"x", "y"}
//
// A held call is recorded when it is made and completes when the test releases it: the caller
// resumes inside the release, so a test sees at once what it did next, without running the event
// loop. A drawing call can also be made
// to fail (it throws std::runtime_error when it completes); queries never fail, as the
// interface promises, but may answer nothing.
class FakeMapSurface final : public MapSurface {
public:
    struct Call {
        QString name;
        nlohmann::ordered_json args;
    };

    FakeMapSurface();
    ~FakeMapSurface() override;

    // ---- recording ----
    const std::vector<Call>& calls() const { return _calls; }
    // The names of the calls in the order they were made.
    QStringList names() const;
    std::vector<Call> callsNamed(const QString& name) const;
    int count(const QString& name) const;
    // The arguments of the last call of `name`; null when there was none.
    nlohmann::ordered_json last(const QString& name) const;
    // The data last written to a GeoJSON source, as a value or as text; null when none was.
    nlohmann::ordered_json sourceData(const QString& sourceId) const;
    void clearCalls() { _calls.clear(); }

    // ---- scripted answers, read when the query completes ----
    void setZoom(std::optional<double> zoom) { _zoom = zoom; }
    void setRouteAt(std::function<std::optional<QString>(GeoPoint)> answer) { _routeAt = std::move(answer); }

    // ---- holding completions back ----
    // Later calls of `name` wait until released.
    void hold(const QString& name);
    // Calls of `name` waiting now.
    int held(const QString& name) const;
    // Completes the oldest waiting call of `name` (answers whether there was one); the
    // operation stays held for later calls.
    bool releaseOne(const QString& name);
    // Completes every waiting call of `name`, in the order they were made, and stops holding.
    void release(const QString& name);

    // The next call of `name` throws when it completes (after any hold).
    void failNext(const QString& name);

    // ---- MapSurface ----
    QCoro::Task<> setDataRaster(DataRaster raster) override;
    QCoro::Task<> clearDataRaster() override;
    QCoro::Task<> setDataContours(std::optional<QString> url, nlohmann::ordered_json filter) override;
    QCoro::Task<> setOverlayContours(std::vector<OverlayContour> overlays) override;
    QCoro::Task<> setCurrents(std::optional<QString> velocityTileTemplate) override;
    QCoro::Task<> setTerrain(bool enabled) override;
    QCoro::Task<> setPitch(double pitchDeg, int durationMs) override;
    QCoro::Task<> setPitchEnabled(bool enabled) override;
    QCoro::Task<> setUserLocation(GeoPoint position, std::optional<double> headingDeg) override;
    QCoro::Task<> setSourceData(QString sourceId, nlohmann::ordered_json geoJson) override;
    QCoro::Task<> setSourceDataText(QString sourceId, std::string geoJsonText) override;
    QCoro::Task<> flyTo(GeoPoint target, std::optional<double> zoom, int durationMs) override;
    QCoro::Task<> fitBounds(GeoBox bounds, int durationMs) override;
    QCoro::Task<std::optional<double>> getZoom() override;
    QCoro::Task<std::optional<QString>> queryRouteAt(GeoPoint point) override;
    QCoro::Task<> hoverAtScreen(double x, double y) override;

private:
    struct Completion {
        std::shared_ptr<HeldCompletion> gate; // null: completes at once
        bool fail = false;
    };

    // Records the call and decides how it completes.
    Completion record(const QString& name, nlohmann::ordered_json args);
    static QCoro::Task<> finish(Completion completion, QString name);

    std::vector<Call> _calls;
    std::optional<double> _zoom;
    std::function<std::optional<QString>(GeoPoint)> _routeAt;
    QSet<QString> _holding;
    QHash<QString, std::vector<std::shared_ptr<HeldCompletion>>> _waiting;
    QSet<QString> _failNext;
};
