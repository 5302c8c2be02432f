#pragma once

#include "core/data/services/tiles/layers/raster_layer_spec.h"
#include "core/data/services/tiles/layers/upstream_tile_urls.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// Every raster data layer the map can show: seventeen layer entries keyed by data type
// ("SST") or by data type and instrument ("SST::GOES-EAST"). Built once from the deployment's
// upstream base URLs and never changed; the composition root owns the one instance and hands it
// by reference to whoever reads a layer entry.
class RasterLayerTable {
public:
    explicit RasterLayerTable(UpstreamTileUrls urls);

    // The entry for dataLayer + "::" + instrument when there is one, else the entry for the
    // data type alone, else nullptr. Pointers stay valid as long as the table.
    const RasterLayerSpec* specFor(const QString& dataLayer,
                                   const std::optional<QString>& instrument = std::nullopt) const;

    // Keys in table order.
    QStringList keys() const;
    const UpstreamTileUrls& urls() const { return _urls; }

private:
    void add(const QString& key, std::shared_ptr<const RasterLayerSpec> spec);

    UpstreamTileUrls _urls;
    QList<QString> _order;
    QHash<QString, std::shared_ptr<const RasterLayerSpec>> _specs;
};
