/*
 * Registers the selectable data layers once, in the constructor, and looks them up by name
 * afterwards. Each row joins upstream URL builders, a colorizer id, value ranges and a point
 * decoder into one immutable spec. Keys are either a plain layer name or "layer::instrument";
 * specFor tries the combined key first and falls back on the plain one. The specs are shared
 * pointers held by the table, and lookups hand out raw pointers into them, so the table must
 * outlive its users. A row's decoder and encodingRange describe the same tile encoding and have to
 * be changed together.
 */
#include "core/data/services/tiles/layers/raster_layer_table.h"

#include "core/data/services/tiles/layers/point_decoders.h"

#include <QDebug>

#include <cmath>

RasterLayerTable::RasterLayerTable(UpstreamTileUrls urls) : _urls(std::move(urls))
{
    const UpstreamTileUrls u = _urls; // captured by value: builders outlive nothing they use

    // For layers whose upstream path depends on the date alone: the instrument is ignored. The
    // base URL is copied into the closure, so the builder stays valid after the constructor
    // returns.
    const auto vertical = [](QString base) -> TileUrlBuilder {
        return
            [base](const QDateTime& date, const QString&) { return UpstreamTileUrls::verticalDataBackend(base, date); };
    };
    // Contour counterpart of the helper above; given the same base URL, so data and contours of a
    // layer come from one source.
    const auto verticalContours = [](QString base) -> TileUrlBuilder {
        return [base](const QDateTime& date, const QString&) {
            return UpstreamTileUrls::verticalContoursBackend(base, date);
        };
    };
    // Shared by the two productivity rows, which each store their own copy.
    const TileUrlBuilder aggregation = [u](const QDateTime& date, const QString&) {
        return u.aggregationDataMapboxTemplate(date);
    };
    // The SST and chlorophyll ranges are shared by the palette and value-tile rows, so switching
    // instrument keeps the same default mask and bounds.
    const ValueRange sstRange{32, 90};
    const ValueRange chlRange{0.001, 21};

    // Captures by reference, which is fine only because it runs inside this constructor. The
    // builders it stores live on in the spec and therefore capture u and satellite by value. The
    // satellite is fixed per row, so the instrument passed later is ignored.
    const auto goesSstSpec = [&](const QString& satellite) {
        return std::make_shared<GpuColorizedSpec>(GpuColorizedSpec::Params{
            .dataUrl = [u, satellite](const QDateTime& d, const QString&) { return u.goesSstData(satellite, d); },
            .colorizerId = QStringLiteral("sst_uint16"),
            .defaultRange = sstRange,
            .encodingRange = sstRange,
            .decoder = &PointDecoders::decodeSstUint16,
            .bounds = sstRange,
            .contourUrl = [u, satellite](const QDateTime& d,
                                         const QString&) { return u.goesSstContours(satellite, d); },
        });
    };
    // Takes the contour path first and the data path second, the reverse of gpuColorizedChlSpec.
    // Both are strings, so swapped arguments would compile and request the wrong tiles.
    const auto gpuColorizedSstSpec = [&](const QString& contourPath, const QString& dataPath) {
        return std::make_shared<GpuColorizedSpec>(GpuColorizedSpec::Params{
            .dataUrl = [u, dataPath](const QDateTime& d,
                                     const QString&) { return u.sstComposite(d, dataPath, QStringLiteral("png")); },
            .colorizerId = QStringLiteral("sst_uint16"),
            .defaultRange = sstRange,
            .encodingRange = sstRange,
            .decoder = &PointDecoders::decodeSstUint16,
            .bounds = sstRange,
            .contourUrl =
                [u, contourPath](const QDateTime& d, const QString&) {
                    // Same composite route as the data tiles, told apart by path and by the "pbf"
                    // extension for vector tiles.
                    return u.sstComposite(d, contourPath, QStringLiteral("pbf"));
                },
            .rasterMaxZoom = 8,
        });
    };
    // Takes the data path first; the contour path is optional, because not every chlorophyll
    // product has contours.
    const auto gpuColorizedChlSpec = [&](const QString& dataPath, const std::optional<QString>& contourPath) {
        TileUrlBuilder contours;
        // Without a path the builder stays empty, and GpuColorizedSpec::contourUrl tests for
        // exactly that to answer that there are no contours.
        if (contourPath) {
            contours = [u, path = *contourPath](const QDateTime& d, const QString&) {
                return u.chlComposite(d, path, QStringLiteral("pbf"));
            };
        }
        // The mask and bounds are plain values but encodingRange holds exponents, as encodeLog10
        // says: 10^-3 = 0.001 and 10^1.3222 = 21, the same ends as chlRange. Leaving out
        // encodeLog10 would report -3..1.32 as the representable range.
        return std::make_shared<GpuColorizedSpec>(GpuColorizedSpec::Params{
            .dataUrl = [u, dataPath](const QDateTime& d,
                                     const QString&) { return u.chlComposite(d, dataPath, QStringLiteral("png")); },
            .colorizerId = QStringLiteral("chl_uint16"),
            .defaultRange = chlRange,
            .encodingRange = PointDecoders::kChlValueEncoding,
            .decoder = &PointDecoders::decodeChlUint16,
            .bounds = chlRange,
            .contourUrl = contours,
            .encodeLog10 = true,
        });
    };

    // Both URL overrides are set, so display and readout skip the generic wrapping, and dataUrl
    // matters only to a direct reticleProxyUrl call. No default range is set, so
    // representableRange is empty and a readout has no ends to be marked against. This row also
    // catches productivity instruments without a row of their own.
    add(QStringLiteral("Productivity"),
        std::make_shared<PassThroughSpec>(PassThroughSpec::Params{
            .dataUrl = aggregation,
            .decoder = &PointDecoders::decodeAggregationUint16,
            .displayUrlOverride = [u](const LayerUrlArgs& args) { return u.perFishProductivityProxyUrl(args); },
            .reticleUrlOverride = [u](const LayerUrlArgs& args) { return u.perFishProductivityReticleUrl(args); },
        }));
    // Chosen when the instrument is "Aggregation". It draws on the same data tiles but is
    // recoloured by the proxy and can be masked, unlike the row above. The decoder's fixed 0..1
    // matches encodingRange.
    add(QStringLiteral("Productivity::Aggregation"), std::make_shared<GpuColorizedSpec>(GpuColorizedSpec::Params{
                                                         .dataUrl = aggregation,
                                                         .colorizerId = QStringLiteral("aggregation"),
                                                         .defaultRange = {0, 1},
                                                         .encodingRange = {0, 1},
                                                         .decoder = &PointDecoders::decodeAggregationUint16,
                                                         .bounds = {0, 1},
                                                     }));
    // The pixels hold two half floats, so decodeCurrents does not scale by encodingRange; here
    // that range only sets the limits of the readout. The three ranges differ on purpose of use:
    // the default mask ends at 2, the bounds at 3, and a speed counts as above range only from 5.
    // A speed of 4 is thus still reported as an ordinary value.
    add(QStringLiteral("Currents"),
        std::make_shared<GpuColorizedSpec>(GpuColorizedSpec::Params{
            .dataUrl = [u](const QDateTime& d,
                           const QString& instrument) { return u.currentsVelocityBackendUrl(d, instrument); },
            .colorizerId = QStringLiteral("currents_speed"),
            .defaultRange = {0, 2},
            .encodingRange = {0, 5},
            .decoder = &PointDecoders::decodeCurrents,
            .bounds = {0, 3},
        }));
    // Display and data come from different upstream tiles: the map shows a finished picture, while
    // the readout decodes the float tiles behind dataUrl. With no colorizer id, an active mask is
    // always kept for the contours.
    add(QStringLiteral("Dive Visibility"),
        std::make_shared<PassThroughSpec>(PassThroughSpec::Params{
            .dataUrl = vertical(u.diveVisibilityTileBaseUrl),
            .decoder = &PointDecoders::decodeClarity,
            .contourUrl = verticalContours(u.diveVisibilityTileBaseUrl),
            .displayUrl = [u](const QDateTime& d, const QString&) { return u.verticalVisualBackend(d); },
            .isClarity = true,
            .rasterMaxZoom = 8,
        }));
    // The tiles span -2..2 but the default mask is only -0.3..0.3, so a height of 0.5 lies outside
    // the default mask and is still read out exactly. The symmetric ranges keep zero in the middle
    // for the divergent display.
    add(QStringLiteral("Sea Surface Height"), std::make_shared<GpuColorizedSpec>(GpuColorizedSpec::Params{
                                                  .dataUrl = vertical(u.seaSurfaceHeightTileBaseUrl),
                                                  .colorizerId = QStringLiteral("sla"),
                                                  .defaultRange = {-0.3, 0.3},
                                                  .encodingRange = {-2, 2},
                                                  .decoder = &PointDecoders::decodeSlaUint16,
                                                  .bounds = {-2, 2},
                                                  .contourUrl = verticalContours(u.seaSurfaceHeightTileBaseUrl),
                                                  .divergent = true,
                                              }));
    // The decoder uses the same kMldEncoding constant, so the two cannot drift apart. The encoding
    // reaches 10^3 = 1000, just above the upper bound of 999, while the default mask stops at 500.
    add(QStringLiteral("Mixed Layer Depth"), std::make_shared<GpuColorizedSpec>(GpuColorizedSpec::Params{
                                                 .dataUrl = vertical(u.mixedLayerDepthTileBaseUrl),
                                                 .colorizerId = QStringLiteral("mld_log10"),
                                                 .defaultRange = {5, 500},
                                                 .encodingRange = PointDecoders::kMldEncoding,
                                                 .decoder = &PointDecoders::decodeMldUint16,
                                                 .bounds = {5, 999},
                                                 .contourUrl = verticalContours(u.mixedLayerDepthTileBaseUrl),
                                                 .encodeLog10 = true,
                                             }));
    // The instrument selects the base URL here, which is why the vertical helpers, bound to one
    // fixed base, do not fit. The tiles encode 0..50, wider than the mask of 28..42, so a salinity
    // of 20 is a normal readout and not marked as below range.
    add(QStringLiteral("SSS"), std::make_shared<GpuColorizedSpec>(GpuColorizedSpec::Params{
                                   .dataUrl =
                                       [u](const QDateTime& d, const QString& instrument) {
                                           return UpstreamTileUrls::verticalDataBackend(u.sssCloudFront(instrument), d);
                                       },
                                   .colorizerId = QStringLiteral("sss"),
                                   .defaultRange = {28, 42},
                                   .encodingRange = {0, 50},
                                   .decoder = &PointDecoders::decodeSalinityUint16,
                                   .bounds = {28, 42},
                                   .contourUrl =
                                       [u](const QDateTime& d, const QString& instrument) {
                                           return UpstreamTileUrls::verticalContoursBackend(u.sssCloudFront(instrument),
                                                                                            d);
                                       },
                               }));
    // Mask, bounds and encoding are all 150..400, so a pixel at either end of the 16-bit scale is
    // also reported as at the limit of the range. One step is 250 / 65535, about 0.004.
    add(QStringLiteral("Dissolved Oxygen"), std::make_shared<GpuColorizedSpec>(GpuColorizedSpec::Params{
                                                .dataUrl = vertical(u.dissolvedOxygenTileBaseUrl),
                                                .colorizerId = QStringLiteral("dissolved_oxygen"),
                                                .defaultRange = {150, 400},
                                                .encodingRange = {150, 400},
                                                .decoder = &PointDecoders::decodeDissolvedOxygenUint16,
                                                .bounds = {150, 400},
                                                .contourUrl = verticalContours(u.dissolvedOxygenTileBaseUrl),
                                            }));
    // Upstream delivers palette images, so this is a CPU-colorized row: the readout asks the proxy
    // for a transcoded value tile. It is also the fallback for an SST instrument without a row of
    // its own, and the instrument is passed on to the URL builder.
    add(QStringLiteral("SST"),
        std::make_shared<CpuColorizedSpec>(CpuColorizedSpec::Params{
            .contourUrl = [u](const QDateTime& d,
                              const QString& instrument) { return u.gibsSstContourBackend(d, instrument); },
            .dataUrl = [u](const QDateTime& d, const QString& instrument) { return u.gibsSstBackend(d, instrument); },
            .colorizerId = QStringLiteral("sst_f"),
            .defaultRange = sstRange,
            .decoder = &PointDecoders::decodeSstUint16,
            .bounds = sstRange,
        }));
    // The text after "::" has to equal the instrument name callers pass to specFor; otherwise the
    // lookup silently falls back on the plain "SST" row.
    add(QStringLiteral("SST::GOES-EAST"), goesSstSpec(QStringLiteral("GOES-EAST")));
    add(QStringLiteral("SST::GOES-WEST"), goesSstSpec(QStringLiteral("GOES-WEST")));
    // Contour path first, then data path. Snapshot contours belong to the unsmoothed data; the
    // smoothed row below uses the plain contours.
    add(QStringLiteral("SST::NASA/JPL Composite"),
        gpuColorizedSstSpec(QStringLiteral("contours_snapshot"), QStringLiteral("data")));
    add(QStringLiteral("SST::Smoothed"),
        gpuColorizedSstSpec(QStringLiteral("contours"), QStringLiteral("data_smoothed")));
    // Palette images like plain "SST", and the fallback for other chlorophyll instruments.
    // encodeLog10 makes the layer logarithmic; the representable range comes from the palette
    // decoder, not from this flag.
    add(QStringLiteral("Chl"),
        std::make_shared<CpuColorizedSpec>(CpuColorizedSpec::Params{
            .contourUrl = [u](const QDateTime& d,
                              const QString& instrument) { return u.gibsChlContourBackend(d, instrument); },
            .dataUrl = [u](const QDateTime& d, const QString& instrument) { return u.gibsChlBackend(d, instrument); },
            .colorizerId = QStringLiteral("chl_log10"),
            .defaultRange = chlRange,
            .decoder = &PointDecoders::decodeChlUint16,
            .bounds = chlRange,
            .encodeLog10 = true,
        }));
    add(QStringLiteral("Chl::ACRI-ST Composite"),
        gpuColorizedChlSpec(QStringLiteral("data"), QStringLiteral("contours")));
    // Has no contour tiles, so contourUrl returns nothing for this row.
    add(QStringLiteral("Chl::Smoothed"), gpuColorizedChlSpec(QStringLiteral("data_smoothed"), std::nullopt));
    // Imagery has no measurable value: the no-op decoder makes every readout empty, and without
    // colorizer, ranges or contours there is nothing to mask or outline.
    add(QStringLiteral("True"),
        std::make_shared<PassThroughSpec>(PassThroughSpec::Params{
            .dataUrl = [u](const QDateTime& d,
                           const QString& instrument) { return u.gibsTrueColorBackend(d, instrument); },
            .decoder = &PointDecoders::noopDecoder,
            .isTrueColor = true,
        }));
}

// Keeps the list of keys and the lookup in step, so rows should be added only through here. Keys
// must be unique: a repeated one would replace the earlier spec but appear twice in keys().
void RasterLayerTable::add(const QString& key, std::shared_ptr<const RasterLayerSpec> spec)
{
    _order << key;
    _specs.insert(key, std::move(spec));
}

// "SST" with "GOES-EAST" finds "SST::GOES-EAST"; "SST" with an unlisted instrument, or with none,
// finds "SST". An unknown layer gives null, which callers must check. The pointer belongs to the
// table and must not be deleted.
const RasterLayerSpec* RasterLayerTable::specFor(const QString& dataLayer,
                                                 const std::optional<QString>& instrument) const
{
    if (instrument) {
        const auto it = _specs.constFind(dataLayer + QStringLiteral("::") + *instrument);
        if (it != _specs.constEnd())
            return it.value().get();
    }
    const auto it = _specs.constFind(dataLayer);
    return it == _specs.constEnd() ? nullptr : it.value().get();
}

// Keys come in the order of the add calls, combined ones such as "Chl::Smoothed" included, so
// moving a row in the constructor changes this list.
QStringList RasterLayerTable::keys() const
{
    return _order;
}
