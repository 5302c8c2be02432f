#pragma once

#include "core/data/models/value_range.h"

#include <QString>

#include <optional>

enum class DataPointRangeStatus { inRange, below, above };

// "DataPointRangeStatus.inRange", "DataPointRangeStatus.below", "DataPointRangeStatus.above".
QString toString(DataPointRangeStatus status);

// A value read from one pixel of a data tile, in the layer's own unit, and whether it sits at
// or beyond an end of the range the tile can represent (then `bound` is that end).
struct DataPointResult {
    double value = 0;
    DataPointRangeStatus status = DataPointRangeStatus::inRange;
    std::optional<double> bound;

    // Both ends count as out of range: value ≤ low is `below`, value ≥ high is `above`.
    // No range, or a NaN value, leaves the result unchanged.
    DataPointResult withRange(const std::optional<ValueRange>& range) const;

    bool operator==(const DataPointResult&) const = default;
};
