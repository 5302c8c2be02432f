#pragma once

#include "core/data/services/tiles/layers/data_point_result.h"
#include "core/data/services/tiles/layers/tile_pixel_reader.h"
#include "core/utils/geo/geo_point.h"
#include "core/utils/observable_value.h"
#include "core/utils/rate_limiter.h"

#include <QObject>
#include <QPointF>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class Clock;
class DataPointValueService;
class DepthPointValueService;
class RasterLayerTable;

// One crosshair readout: what lies under the point that was read. Replaced whole on every
// update; the empty state has no fields and the status inRange.
struct ReticleState {
    std::optional<double> depth;  // metres, positive downwards
    std::optional<double> value;  // in the layer's own unit
    std::optional<QString> layer; // data type; never "True"
    std::optional<QString> instrument;
    DataPointRangeStatus rangeStatus = DataPointRangeStatus::inRange;
    std::optional<double> bound; // the range end reached when below or above
    std::optional<double> lat;
    std::optional<double> lon;

    bool operator==(const ReticleState&) const = default;
};

// A point to read and the layer to read it from.
struct ReticleQuery {
    std::optional<QString> dataType;
    std::optional<QString> instrument;
    // Proxied value-tile template of the layer and date ("{z}", "{x}", "{y}"), or nothing.
    std::optional<QString> dataUrl;
    // Proxied elevation-tile template.
    QString demUrlTemplate;
    bool overLand = false;
    GeoPoint point;
    double zoom = 0;
};

// The crosshair readout: the depth and the data value under the map centre or the pointer,
// fetched through the tile proxy. Camera moves arrive in bursts, so a new point is read at most
// once per 100 ms (calls in between are dropped, not deferred); a point for another layer than
// the last one read is always taken, so the readout never keeps showing a layer that is no
// longer on the map. Answers can finish out of order: one that belongs to an older request than
// the answer already shown is dropped.
class ReticleViewModel final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kReadInterval{100};

    // The two lookups, as the point value services answer them.
    struct Lookups {
        std::function<QCoro::Task<ReadoutOutcome<DataPointResult>>(
            QString url, QString dataType, std::optional<QString> instrument, GeoPoint point, double zoom)>
            valueAt;
        std::function<QCoro::Task<ReadoutOutcome<double>>(QString url, GeoPoint point, double zoom)> depthAt;
    };

    // Reads through its own value and depth services. Does not take ownership of the table or
    // the clock, which must outlive the model.
    ReticleViewModel(const RasterLayerTable& layers, const Clock& clock, QObject* parent = nullptr);
    ReticleViewModel(Lookups lookups, const Clock& clock, QObject* parent = nullptr);
    ~ReticleViewModel() override;

    const ReticleState& state() const { return _state; }

    // The pointer in map-view coordinates while it hovers over the map; the overlay draws its
    // cursor crosshairs from it.
    ObservableValue<std::optional<QPointF>>& cursorOffset() { return _cursorOffset; }

    // True while the user edits a coordinate of the readout: the readout then stands still.
    bool isEditingCoordinate() const { return _editingCoordinate; }
    void setEditingCoordinate(bool editing) { _editingCoordinate = editing; }

    // A new point to read (see the class comment for which calls are taken).
    void onCameraMoveAt(const ReticleQuery& query);

    // Whether the crosshair readout is on the map (the map's reticle button switches it). Hidden,
    // it still follows the camera, so it is current when it shows again.
    bool isReadoutShown() const { return _readoutShown; }
    void toggleReadoutShown();

signals:
    void changed();

private:
    QCoro::Task<> read(ReticleQuery query, quint64 request);
    static QString layerKey(const ReticleQuery& query);

    Lookups _lookups;
    std::unique_ptr<DataPointValueService> _valueService;
    std::unique_ptr<DepthPointValueService> _depthService;
    RateLimiter _limiter;
    ObservableValue<std::optional<QPointF>> _cursorOffset;
    bool _editingCoordinate = false;
    bool _readoutShown = true;
    ReticleState _state;
    std::optional<QString> _lastLayerKey;
    quint64 _lastRequest = 0;
    quint64 _shownRequest = 0;
};
