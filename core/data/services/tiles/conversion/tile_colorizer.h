#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

struct RgbaImage;

// Turns a data tile into a display tile for the user's mask range. Implementations are
// immutable once built and safe to use from any number of threads at once.
class TileColorizer {
public:
    virtual ~TileColorizer() = default;

    // The key in kTileColorizers.
    virtual QString id() const = 0;
    // Part of the cache key of every recoloured tile: a new number makes old tiles unreachable.
    virtual int version() const = 0;
    // True when values outside the mask range take the end colours instead of staying clear.
    virtual bool saturatedOutOfRange() const = 0;

    // The recoloured tile as PNG; the input bytes unchanged when the mask range cannot be used;
    // nothing when the input is not a decodable PNG.
    virtual std::optional<QByteArray> colorize(const QByteArray& pngBytes, double maskMin, double maskMax) const = 0;

protected:
    // Decodes to 8-bit RGBA, runs `pixels` (nothing: an unusable mask, the input comes back as
    // it was) and writes the result.
    static std::optional<QByteArray> colorizeDecoded(
        const QByteArray& pngBytes, const std::function<std::optional<RgbaImage>(const RgbaImage&)>& pixels);
};
