#pragma once

#include "core/data/models/value_range.h"
#include "core/data/services/tiles/layers/data_point_result.h"
#include "core/data/services/tiles/layers/upstream_tile_urls.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

// (date, instrument) → upstream tile URL template with "{z}", "{x}", "{y}".
using TileUrlBuilder = std::function<QString(const QDateTime& date, const QString& instrument)>;
// A layer that builds its proxy URL itself (per-species productivity).
using LayerUrlOverride = std::function<QString(const LayerUrlArgs& args)>;
// One readout pixel (red, green, blue, alpha, each 0..255) → value with status inRange, or
// nothing where the pixel holds no data.
using PointDecoder = std::function<std::optional<DataPointResult>(int r, int g, int b, int a)>;

// Everything the application knows about one selectable data layer: its upstream URLs, what
// the tile proxy does with its tiles, how the readout turns a pixel into a value, its mask
// ranges and its zoom limit. Immutable; lives in RasterLayerTable.
class RasterLayerSpec {
public:
    enum class Kind { cpuColorized, gpuColorized, passThrough };

    virtual ~RasterLayerSpec() = default;
    virtual Kind kind() const = 0;

    // proxyBaseUrl + "/{z}/{x}/{y}.png?url=" + upstream (appended unencoded: its placeholders
    // are filled by the same substitution as the proxy path, and its own multi-parameter query,
    // if any, is already percent-encoded as one component).
    static QString proxyWrapPng(const QString& proxyBaseUrl, const QString& upstreamUrl);
    static QString proxyWrapPbf(const QString& proxyBaseUrl, const QString& upstreamUrl);

    // URL template of the tiles shown on the map (range mask and habitat from `args` where the
    // kind uses them).
    virtual QString mapboxDisplayUrl(const LayerUrlArgs& args) const = 0;
    // The proxied data tiles, as they come from upstream.
    QString reticleProxyUrl(const QDateTime& date, const QString& instrument, const QString& proxyBaseUrl) const;
    // URL template of the tiles the crosshair readout decodes with `decoder`.
    virtual QString readoutUrl(const LayerUrlArgs& args) const = 0;
    // URL template of the contour vector tiles, or nothing when the layer has none.
    virtual std::optional<QString> contourUrl(const QDateTime& date, const QString& instrument,
                                              const QString& proxyBaseUrl) const = 0;
    // The values the readout tile can represent; a readout at or beyond an end is reported as
    // below or above it. Nothing when the layer does not know its range. For palette layers
    // these are the palette decoder's encoding ends mapped back to values.
    virtual std::optional<ValueRange> representableRange() const = 0;

    virtual bool isLogarithmic() const { return false; }
    virtual bool isDivergent() const { return false; }
    virtual bool isTrueColor() const { return false; }
    virtual bool isClarity() const { return false; }
    // The colorizer the proxy applies for display, or "" for pass-through layers.
    virtual QString colorizerId() const { return {}; }

    // The value range contour lines are limited to: the active mask, unless the layer's
    // colorizer saturates out-of-range values (then every contour is drawn). Pass-through
    // layers count as not saturating.
    std::optional<ValueRange> contourFilterRange(const std::optional<ValueRange>& mask) const;

    TileUrlBuilder backendDataUrl;
    TileUrlBuilder backendDisplayUrl;
    TileUrlBuilder backendContourUrl; // empty: no contours
    PointDecoder decoder;
    std::optional<ValueRange> defaultRange;
    std::optional<ValueRange> bounds;
    double rasterMaxZoom = 7;
};

// The two kinds the proxy recolours for display: proxyWrapPng of the data tiles + colorize,
// maskMin and maskMax (the mask, or the default range without one). The habitat is not used.
class ColorizedSpec : public RasterLayerSpec {
public:
    QString mapboxDisplayUrl(const LayerUrlArgs& args) const override;
    bool isLogarithmic() const override { return encodeLog10; }
    QString colorizerId() const override { return _colorizerId; }

    bool encodeLog10 = false;

protected:
    ColorizedSpec(QString colorizerId, bool encodeLog10);

private:
    QString _colorizerId;
};

// Palette images from upstream; the proxy decodes them with the palette decoder `colorizerId`
// to recolour them or to transcode them into value tiles for the readout.
class CpuColorizedSpec final : public ColorizedSpec {
public:
    struct Params {
        TileUrlBuilder contourUrl;
        TileUrlBuilder dataUrl;
        QString colorizerId;
        ValueRange defaultRange;
        PointDecoder decoder;
        ValueRange bounds;
        bool encodeLog10 = false;
    };
    explicit CpuColorizedSpec(Params params);

    Kind kind() const override { return Kind::cpuColorized; }
    // The proxy transcodes the palette tile into a 16-bit value tile ("&decode=").
    QString readoutUrl(const LayerUrlArgs& args) const override;
    std::optional<QString> contourUrl(const QDateTime& date, const QString& instrument,
                                      const QString& proxyBaseUrl) const override;
    std::optional<ValueRange> representableRange() const override;
};

// 16-bit value tiles (or half floats for currents) from upstream; the proxy recolours them
// with a value colorizer and the readout reads them as they come.
class GpuColorizedSpec final : public ColorizedSpec {
public:
    struct Params {
        TileUrlBuilder dataUrl;
        QString colorizerId;
        ValueRange defaultRange;
        // What the 16-bit values 0 and 65535 stand for; log10 values when encodeLog10 is set.
        ValueRange encodingRange;
        PointDecoder decoder;
        ValueRange bounds;
        TileUrlBuilder contourUrl;
        bool divergent = false;
        bool encodeLog10 = false;
        double rasterMaxZoom = 7;
    };
    explicit GpuColorizedSpec(Params params);

    Kind kind() const override { return Kind::gpuColorized; }
    QString readoutUrl(const LayerUrlArgs& args) const override;
    // Used directly: the map fetches these vector tiles from upstream itself.
    std::optional<QString> contourUrl(const QDateTime& date, const QString& instrument,
                                      const QString& proxyBaseUrl) const override;
    std::optional<ValueRange> representableRange() const override;
    bool isDivergent() const override { return divergent; }

    ValueRange encodingRange;
    bool divergent = false;
};

// Tiles shown as fetched (true colour imagery, the dive visibility picture), or served by
// another proxy route through the URL overrides (per-species productivity).
class PassThroughSpec final : public RasterLayerSpec {
public:
    struct Params {
        TileUrlBuilder dataUrl;
        PointDecoder decoder;
        TileUrlBuilder contourUrl;
        TileUrlBuilder displayUrl; // empty: the data builder
        LayerUrlOverride displayUrlOverride;
        bool isClarity = false;
        bool isTrueColor = false;
        double rasterMaxZoom = 7;
        LayerUrlOverride reticleUrlOverride;
    };
    explicit PassThroughSpec(Params params);

    Kind kind() const override { return Kind::passThrough; }
    // The mask range is never applied; the habitat reaches only the display override.
    QString mapboxDisplayUrl(const LayerUrlArgs& args) const override;
    // The readout override gets no range, only the habitat.
    QString readoutUrl(const LayerUrlArgs& args) const override;
    std::optional<QString> contourUrl(const QDateTime& date, const QString& instrument,
                                      const QString& proxyBaseUrl) const override;
    std::optional<ValueRange> representableRange() const override { return defaultRange; }
    bool isTrueColor() const override { return _isTrueColor; }
    bool isClarity() const override { return _isClarity; }

    LayerUrlOverride displayUrlOverride;
    LayerUrlOverride reticleUrlOverride;

private:
    bool _isClarity = false;
    bool _isTrueColor = false;
};
