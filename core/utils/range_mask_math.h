#pragma once

// Positions of a range slider (normalized, 0 at the left end and 1 at the right end) for a
// band of layer values; start and end may lie outside 0..1 when the values lie outside the
// slider's bounds.
struct SliderRange {
    double start = 0;
    double end = 0;

    friend bool operator==(const SliderRange&, const SliderRange&) = default;
};

// A band inside a band as slider positions: the outer (typical) and the inner (ideal) one.
struct BandPositions {
    SliderRange outer;
    SliderRange inner;

    friend bool operator==(const BandPositions&, const BandPositions&) = default;
};

// The mapping between a data layer's values and normalized slider positions, on a linear or a
// logarithmic scale. Every slider of the range-mask editors works on positions; only the texts
// and what goes to the view models are in layer units.
namespace RangeMaskMath {

// Linear: (value − min) / (max − min), not clamped. Logarithmic: the value is clamped to
// [min, max] first (so zero or a negative value never reaches the logarithm), then
// (ln v − ln min) / (ln max − ln min).
double linearToNormalized(bool isLog, double value, double min, double max);

// The inverse, not clamped: min + t × (max − min), or exp(ln min + t × (ln max − ln min)).
double normalizedToLinear(bool isLog, double t, double min, double max);

// Both ends of a band as slider positions.
SliderRange linearRangeToValues(double min, double max, bool isLog, double start, double end);

} // namespace RangeMaskMath
