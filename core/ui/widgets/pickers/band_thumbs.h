#pragma once

#include "core/utils/range_mask_math.h"

#include <utility>

// The four thumbs of the band slider, left to right in their usual order.
enum class BandThumb { outerMin, innerMin, innerMax, outerMax };

// The positions of a band inside a band (normalized, 0..1) and the rules for moving its thumbs:
// neighbours keep a gap of 0.02, so the inner band always lies inside the outer one.
struct BandThumbs {
    static constexpr double kGap = 0.02;

    SliderRange outer;
    SliderRange inner;

    double position(BandThumb thumb) const;
    // The thumb nearest to t; on equal distance the earlier one in the order above.
    BandThumb nearest(double t) const;
    // Where a thumb may go: outerMin 0 … inner start − 0.02; innerMin outer start + 0.02 … inner
    // end − 0.02; innerMax inner start + 0.02 … outer end − 0.02; outerMax inner end + 0.02 … 1.
    // The interval may be empty (low above high) when the other thumbs are squeezed.
    std::pair<double, double> allowedInterval(BandThumb thumb) const;
    // The thumb moved to t clamped into its interval. With an empty interval, or with t not a
    // number, the thumb stays where it is.
    BandThumbs moved(BandThumb thumb, double t) const;

    friend bool operator==(const BandThumbs&, const BandThumbs&) = default;
};
