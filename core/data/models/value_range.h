#pragma once

// A closed range of values (min, max) in a layer's own units: a mask range, slider bounds,
// or the values a tile encoding can represent.
struct ValueRange {
    double min = 0;
    double max = 0;

    bool operator==(const ValueRange&) const = default;
};
