#pragma once

#include "core/utils/geo/geo_point.h"
#include "core/utils/text_stream.h"

#include <QString>

#include <functional>
#include <memory>

// Makes the text shown for the distance and direction from the user's own position to a
// point: (distance in the user's unit already formatted, the unit's symbol "km", "nm" or "mi",
// the compass key "n", "ne", "e", "se", "s", "sw", "w" or "nw") → text.
using DistanceTextFormatter =
    std::function<QString(const QString& distance, const QString& unit, const QString& directionKey)>;

// The source of live distance texts that a sheet header shows: the point details view model
// implements it and provides it in the view tree's ServiceScope as DistanceStreamProvider.
class DistanceStreamProvider {
public:
    virtual ~DistanceStreamProvider() = default;

    // A stream that emits formatter(...) once the own position is known, on every later own
    // position and on every change of the user's units; nothing before a position is known.
    // Deleting the stream stops it.
    virtual std::unique_ptr<TextStream> getDistanceStreamForCoordinates(DistanceTextFormatter formatter,
                                                                        GeoPoint point) = 0;
};
