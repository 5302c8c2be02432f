/*
 * Builds the tile URL templates of a data layer and tells which values its readout can represent.
 * The constructors move a parameter struct into the common fields, and the URL methods then call
 * the stored builders with date and instrument and wrap the result in a proxy route. The kinds
 * differ in what they add: palette layers ask the proxy to decode the tile for the readout, value
 * layers are read as they come, and pass-through layers may replace the whole URL. Nothing is
 * fetched here.
 */
#include "core/data/services/tiles/layers/raster_layer_spec.h"

#include "core/data/services/tiles/conversion/tile_colorizer_table.h"
#include "core/data/services/tiles/conversion/tile_decoder_table.h"
#include "core/utils/number_text.h"

#include <cmath>

QString RasterLayerSpec::proxyWrapPng(const QString& proxyBaseUrl, const QString& upstreamUrl)
{
    return proxyBaseUrl + QStringLiteral("/{z}/{x}/{y}.png?url=") + upstreamUrl;
}

QString RasterLayerSpec::proxyWrapPbf(const QString& proxyBaseUrl, const QString& upstreamUrl)
{
    return proxyBaseUrl + QStringLiteral("/{z}/{x}/{y}.pbf?url=") + upstreamUrl;
}

QString RasterLayerSpec::reticleProxyUrl(const QDateTime& date, const QString& instrument,
                                         const QString& proxyBaseUrl) const
{
    // Built from the data URL and not the display URL: Dive Visibility shows a picture, but its
    // readout needs the data tiles.
    return proxyWrapPng(proxyBaseUrl, backendDataUrl(date, instrument));
}

ColorizedSpec::ColorizedSpec(QString colorizerId, bool log10) : encodeLog10(log10), _colorizerId(std::move(colorizerId))
{
}

QString ColorizedSpec::mapboxDisplayUrl(const LayerUrlArgs& args) const
{
    // Every colorized row of the table has a default range; (0, 0) only guards a row added
    // without one, which the proxy then passes through unchanged.
    const ValueRange range = args.rangeMask.value_or(defaultRange.value_or(ValueRange{}));
    // The mask is part of the template, so a changed mask gives a different URL, while the data
    // tile behind it stays the same.
    return proxyWrapPng(args.proxyBaseUrl, backendDataUrl(args.date, args.instrument)) + QStringLiteral("&colorize=")
           + _colorizerId + QStringLiteral("&maskMin=") + NumberText::plain(range.min) + QStringLiteral("&maskMax=")
           + NumberText::plain(range.max);
}

std::optional<ValueRange> RasterLayerSpec::contourFilterRange(const std::optional<ValueRange>& mask) const
{
    if (!mask)
        return std::nullopt;
    const QString colorizer = colorizerId();
    if (!colorizer.isEmpty()) {
        const TileColorizer* c = kTileColorizers.find(colorizer);
        // An id the colorizer table does not know counts as not saturating, so the mask is kept.
        if (c && c->saturatedOutOfRange())
            return std::nullopt;
    }
    return mask;
}

// ---- CPU-colorized ----

CpuColorizedSpec::CpuColorizedSpec(Params p) : ColorizedSpec(std::move(p.colorizerId), p.encodeLog10)
{
    // Copied here because the next line moves p.dataUrl away; in the other order backendDataUrl
    // would be copied from a moved-from builder.
    backendDataUrl = p.dataUrl;
    backendDisplayUrl = std::move(p.dataUrl);
    backendContourUrl = std::move(p.contourUrl);
    decoder = std::move(p.decoder);
    defaultRange = p.defaultRange;
    bounds = p.bounds;
    rasterMaxZoom = 7;
}

QString CpuColorizedSpec::readoutUrl(const LayerUrlArgs& args) const
{
    // The one id serves as colorizer name and as palette decoder name: contourFilterRange looks it
    // up in kTileColorizers, representableRange in kTileDecoders.
    return reticleProxyUrl(args.date, args.instrument, args.proxyBaseUrl) + QStringLiteral("&decode=") + colorizerId();
}

std::optional<QString> CpuColorizedSpec::contourUrl(const QDateTime& date, const QString& instrument,
                                                    const QString& proxyBaseUrl) const
{
    if (!backendContourUrl)
        return std::nullopt;
    return proxyWrapPbf(proxyBaseUrl, backendContourUrl(date, instrument));
}

std::optional<ValueRange> CpuColorizedSpec::representableRange() const
{
    const TileDecoder* palette = kTileDecoders.find(colorizerId());
    // Without a palette decoder of this id, the default mask range stands in as the limit.
    if (!palette)
        return defaultRange;
    const auto fromDomain = palette->fromEncodingDomain();
    // The two ends are in the decoder's encoding domain and have to be mapped back before they can
    // be compared with decoded values.
    return ValueRange{fromDomain(palette->encodingMin()), fromDomain(palette->encodingMax())};
}

// ---- GPU-colorized ----

GpuColorizedSpec::GpuColorizedSpec(Params p)
    : ColorizedSpec(std::move(p.colorizerId), p.encodeLog10), encodingRange(p.encodingRange), divergent(p.divergent)
{
    // Copy first, move second, as in the CPU-colorized constructor.
    backendDataUrl = p.dataUrl;
    backendDisplayUrl = std::move(p.dataUrl);
    backendContourUrl = std::move(p.contourUrl);
    decoder = std::move(p.decoder);
    defaultRange = p.defaultRange;
    bounds = p.bounds;
    rasterMaxZoom = p.rasterMaxZoom;
}

QString GpuColorizedSpec::readoutUrl(const LayerUrlArgs& args) const
{
    return reticleProxyUrl(args.date, args.instrument, args.proxyBaseUrl);
}

std::optional<QString> GpuColorizedSpec::contourUrl(const QDateTime& date, const QString& instrument,
                                                    const QString&) const
{
    if (!backendContourUrl)
        return std::nullopt;
    return backendContourUrl(date, instrument);
}

std::optional<ValueRange> GpuColorizedSpec::representableRange() const
{
    // With encodeLog10 the stored ends are exponents: mixed-layer depth has about 0.699..3, which
    // becomes 5..1000, the scale its decoder returns.
    if (encodeLog10)
        return ValueRange{std::pow(10.0, encodingRange.min), std::pow(10.0, encodingRange.max)};
    return encodingRange;
}

// ---- pass-through ----

PassThroughSpec::PassThroughSpec(Params p)
    : displayUrlOverride(std::move(p.displayUrlOverride))
    , reticleUrlOverride(std::move(p.reticleUrlOverride))
    , _isClarity(p.isClarity)
    , _isTrueColor(p.isTrueColor)
{
    // Without a display builder this copies dataUrl, so it must run before the next line moves
    // dataUrl away.
    backendDisplayUrl = p.displayUrl ? std::move(p.displayUrl) : p.dataUrl;
    backendDataUrl = std::move(p.dataUrl);
    backendContourUrl = std::move(p.contourUrl);
    decoder = std::move(p.decoder);
    rasterMaxZoom = p.rasterMaxZoom;
}

QString PassThroughSpec::mapboxDisplayUrl(const LayerUrlArgs& args) const
{
    // An override gets the full arguments, mask included, and must return the complete proxy URL,
    // since nothing is wrapped around it.
    if (displayUrlOverride)
        return displayUrlOverride(args);
    return proxyWrapPng(args.proxyBaseUrl, backendDisplayUrl(args.date, args.instrument));
}

QString PassThroughSpec::readoutUrl(const LayerUrlArgs& args) const
{
    if (reticleUrlOverride) {
        // The caller's arguments stay untouched; the mask is cleared on a copy so that narrowing
        // the displayed range cannot change the value under the crosshair.
        LayerUrlArgs readoutArgs = args;
        readoutArgs.rangeMask.reset();
        return reticleUrlOverride(readoutArgs);
    }
    return reticleProxyUrl(args.date, args.instrument, args.proxyBaseUrl);
}

std::optional<QString> PassThroughSpec::contourUrl(const QDateTime& date, const QString& instrument,
                                                   const QString& proxyBaseUrl) const
{
    if (!backendContourUrl)
        return std::nullopt;
    return proxyWrapPbf(proxyBaseUrl, backendContourUrl(date, instrument));
}
