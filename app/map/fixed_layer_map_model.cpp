#include "app/map/fixed_layer_map_model.h"

#include "core/data/services/tiles/layers/raster_layer_table.h"
#include "core/ui/map/surface/map_surface.h"
#include "core/utils/clock.h"
#include "core/utils/log_categories.h"

#include <QPointer>
#include <QTimeZone>

FixedLayerMapModel::FixedLayerMapModel(const RasterLayerTable& layers, ObservableValue<std::optional<int>>& port,
                                       const Clock& clock, QObject* parent)
    : MapContainerModel(parent)
    , _layers(layers)
    , _port(port)
    , _clock(clock)
{
    connect(&_port, &ObservableNotifier::changed, this, &FixedLayerMapModel::onPortChanged);
    onPortChanged();
}

void FixedLayerMapModel::onPortChanged()
{
    const std::optional<int> port = _port.value();
    if (port)
        _proxyBaseUrl = QStringLiteral("http://127.0.0.1:%1/tiles").arg(*port);
    emit changed();
}

QDateTime FixedLayerMapModel::layerDate() const
{
    const QDateTime now = _clock.nowLocal();
    return QDateTime(now.date().addDays(-1), QTime(12, 0), now.timeZone());
}

QCoro::Task<> FixedLayerMapModel::onDesktopMapReady()
{
    const RasterLayerSpec* spec = _layers.specFor(QString::fromLatin1(kDataType), QString::fromLatin1(kInstrument));
    if (!_surface || !spec || _proxyBaseUrl.isEmpty())
        co_return;
    const QDateTime date = layerDate();
    const QString instrument = QString::fromLatin1(kInstrument);
    const LayerUrlArgs args{.date = date, .instrument = instrument, .proxyBaseUrl = _proxyBaseUrl};
    QPointer<FixedLayerMapModel> self(this);
    MapSurface* surface = _surface;
    co_await surface->setDataRaster(MapSurface::DataRaster{
        .tileUrlTemplate = spec->mapboxDisplayUrl(args),
        .clarity = spec->isClarity(),
        .trueColor = spec->isTrueColor(),
        .replaceImmediately = false,
        .maxTileZoom = spec->rasterMaxZoom,
    });
    if (!self || _surface != surface)
        co_return;
    co_await surface->setDataContours(spec->contourUrl(date, instrument, _proxyBaseUrl), nullptr);
}
