/*
 * Names the range statuses and classifies a decoded value against the ends of a range, returning a
 * new result and leaving the original untouched.
 */
#include "core/data/services/tiles/layers/data_point_result.h"

QString toString(DataPointRangeStatus status)
{
    switch (status) {
    case DataPointRangeStatus::inRange:
        return QStringLiteral("DataPointRangeStatus.inRange");
    case DataPointRangeStatus::below:
        return QStringLiteral("DataPointRangeStatus.below");
    case DataPointRangeStatus::above:
        return QStringLiteral("DataPointRangeStatus.above");
    }
    return {};
}

DataPointResult DataPointResult::withRange(const std::optional<ValueRange>& range) const
{
    if (!range)
        return *this;
    // The lower end is tested first, so where min equals max a value equal to both is below.
    if (value <= range->min)
        return {value, DataPointRangeStatus::below, range->min};
    if (value >= range->max)
        return {value, DataPointRangeStatus::above, range->max};
    return *this;
}
