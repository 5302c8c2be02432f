#include "core/ui/map/view_models/reticle_view_model.h"

#include "core/data/services/tiles/layers/data_point_value_service.h"
#include "core/data/services/tiles/layers/depth_point_value_service.h"
#include "core/utils/async/detach.h"
#include "core/utils/log_categories.h"

#include <QPointer>

namespace {

const QString kTrueColor = QStringLiteral("True");

} // namespace

ReticleViewModel::ReticleViewModel(const RasterLayerTable& layers, const Clock& clock, QObject* parent)
    : ReticleViewModel(Lookups{}, clock, parent)
{
    _valueService = std::make_unique<DataPointValueService>(layers);
    _depthService = std::make_unique<DepthPointValueService>();
    _lookups.valueAt = [values = _valueService.get()](QString url, QString dataType, std::optional<QString> instrument,
                                                      GeoPoint point, double zoom) {
        return values->valueAtPoint(std::move(url), std::move(dataType), std::move(instrument), point, zoom);
    };
    _lookups.depthAt = [depths = _depthService.get()](QString url, GeoPoint point, double zoom) {
        return depths->depthAtPoint(std::move(url), point, zoom);
    };
}

ReticleViewModel::ReticleViewModel(Lookups lookups, const Clock& clock, QObject* parent)
    : QObject(parent), _lookups(std::move(lookups)), _limiter(kReadInterval, clock)
{
}

ReticleViewModel::~ReticleViewModel() = default;

QString ReticleViewModel::layerKey(const ReticleQuery& query)
{
    return query.dataType.value_or(QString()) + QLatin1Char('\n') + query.instrument.value_or(QString())
           + QLatin1Char('\n') + query.dataUrl.value_or(QString());
}

void ReticleViewModel::onCameraMoveAt(const ReticleQuery& query)
{
    if (_editingCoordinate)
        return;
    const QString key = layerKey(query);
    bool taken = false;
    _limiter.run([&] { taken = true; });
    // Another layer (or date) than the last one read is read at once: the rate only thins out
    // camera bursts over one layer, it must not leave the previous layer's value on show.
    if (!taken && _lastLayerKey == key)
        return;
    _lastLayerKey = key;
    detach(read(query, ++_lastRequest), QStringLiteral("Crosshair readout"));
}

QCoro::Task<> ReticleViewModel::read(ReticleQuery query, quint64 request)
{
    QPointer<ReticleViewModel> self(this);
    const bool trueColor = query.dataType == kTrueColor;

    // Both lookups run at once; each answers on its own.
    std::optional<QCoro::Task<ReadoutOutcome<double>>> depthLookup;
    if (!query.overLand && _lookups.depthAt)
        depthLookup = _lookups.depthAt(query.demUrlTemplate, query.point, query.zoom);
    std::optional<QCoro::Task<ReadoutOutcome<DataPointResult>>> valueLookup;
    if (!trueColor && !query.overLand && query.dataUrl && query.dataType && _lookups.valueAt)
        valueLookup = _lookups.valueAt(*query.dataUrl, *query.dataType, query.instrument, query.point, query.zoom);

    std::optional<double> depth;
    if (depthLookup) {
        const ReadoutOutcome<double> answer = co_await std::move(*depthLookup);
        if (answer)
            depth = *answer;
        else
            qCDebug(lcMap) << "Depth readout failed:" << answer.error();
    }
    std::optional<DataPointResult> value;
    if (valueLookup) {
        const ReadoutOutcome<DataPointResult> answer = co_await std::move(*valueLookup);
        if (answer)
            value = *answer;
        else
            qCDebug(lcMap) << "Value readout failed:" << answer.error();
    }
    if (!self || request < self->_shownRequest)
        co_return;

    ReticleState next;
    next.lat = query.point.lat;
    next.lon = query.point.lon;
    if (trueColor) {
        next.depth = depth;
    } else if (query.overLand) {
        next.layer = query.dataType;
        next.instrument = query.instrument;
    } else {
        next.depth = depth;
        next.layer = query.dataType;
        next.instrument = query.instrument;
        if (value) {
            next.value = value->value;
            next.rangeStatus = value->status;
            next.bound = value->bound;
        }
    }
    self->_shownRequest = request;
    self->_state = next;
    emit self->changed();
}

void ReticleViewModel::toggleReadoutShown()
{
    _readoutShown = !_readoutShown;
    emit changed();
}
