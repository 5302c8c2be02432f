#pragma once

#include "core/utils/geo/geo_box.h"
#include "core/utils/geo/geo_point.h"

#include <QString>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <optional>
#include <string>
#include <vector>

// One contour overlay shown over the data layer: its id and its contour tile URL.
struct OverlayContour {
    QString id;
    QString url;
};

// How the map view model draws on the map and asks it questions. Every operation completes when
// the map has carried it out. Until a surface is bound, or while its page is not ready, drawing
// has no effect and the two queries answer nothing. The one implementation is the desktop map
// container over the web view; tests use a recording fake.
class MapSurface {
public:
    virtual ~MapSurface() = default;

    // Callers tilt over kPitchDurationMs and fit boxes over kFitBoundsDurationMs, at every call.
    static constexpr int kPitchDurationMs = 400;
    static constexpr int kFitBoundsDurationMs = 800;

    struct DataRaster {
        QString tileUrlTemplate; // with "{z}", "{x}", "{y}"
        bool clarity = false;
        bool trueColor = false;
        bool replaceImmediately = false;
        double maxTileZoom = 0;
    };

    // The given raster becomes the one data layer; the previous one stays under it until the new
    // one has loaded, or goes at once when replaceImmediately is set.
    virtual QCoro::Task<> setDataRaster(DataRaster raster) = 0;
    virtual QCoro::Task<> clearDataRaster() = 0;
    // A missing URL removes the data contours; the filter is a map-style filter expression (a JSON
    // array) or null.
    virtual QCoro::Task<> setDataContours(std::optional<QString> url, nlohmann::ordered_json filter) = 0;
    // The contour overlays shown are exactly these.
    virtual QCoro::Task<> setOverlayContours(std::vector<OverlayContour> overlays) = 0;
    // Runs the currents animation on the velocity tiles; no template stops it.
    virtual QCoro::Task<> setCurrents(std::optional<QString> velocityTileTemplate) = 0;
    virtual QCoro::Task<> setTerrain(bool enabled) = 0;
    virtual QCoro::Task<> setPitch(double pitchDeg, int durationMs) = 0;
    virtual QCoro::Task<> setPitchEnabled(bool enabled) = 0;
    // The own-position marker, turned to the heading when one is known.
    virtual QCoro::Task<> setUserLocation(GeoPoint position, std::optional<double> headingDeg) = 0;
    // The named GeoJSON source of the page shows this data.
    virtual QCoro::Task<> setSourceData(QString sourceId, nlohmann::ordered_json geoJson) = 0;
    // The same with the GeoJSON already written as JSON text, for the large sources (a long track,
    // many vessels) that are cheaper to write directly than to build as a JSON value. A surface
    // that writes script text overrides it to use the text as it is.
    virtual QCoro::Task<> setSourceDataText(QString sourceId, std::string geoJsonText)
    {
        co_await setSourceData(std::move(sourceId), nlohmann::ordered_json::parse(geoJsonText));
    }
    // No zoom keeps the current zoom.
    virtual QCoro::Task<> flyTo(GeoPoint target, std::optional<double> zoom, int durationMs) = 0;
    virtual QCoro::Task<> fitBounds(GeoBox bounds, int durationMs) = 0;
    // Never fail towards the caller: any failure, or a page that is not ready, gives nothing.
    virtual QCoro::Task<std::optional<double>> getZoom() = 0;
    // The id of the route drawn within 18 pixels of the point.
    virtual QCoro::Task<std::optional<QString>> queryRouteAt(GeoPoint point) = 0;
    // A hover at a point of the map area, in logical pixels, as if the pointer were there.
    virtual QCoro::Task<> hoverAtScreen(double x, double y) = 0;
};
