/*
 * Works out where the thumbs of a band inside a band are and how far each may travel. A position
 * picks its thumb through nearest(), and moved() limits it to allowedInterval() and returns a
 * changed copy, so the original values stay as they were.
 */
#include "core/ui/widgets/pickers/band_thumbs.h"

#include <algorithm>
#include <cmath>

double BandThumbs::position(BandThumb thumb) const
{
    switch (thumb) {
    case BandThumb::outerMin:
        return outer.start;
    case BandThumb::innerMin:
        return inner.start;
    case BandThumb::innerMax:
        return inner.end;
    case BandThumb::outerMax:
        return outer.end;
    }
    return outer.start;
}

BandThumb BandThumbs::nearest(double t) const
{
    BandThumb best = BandThumb::outerMin;
    double bestDistance = std::abs(t - position(best));
    for (BandThumb thumb : {BandThumb::innerMin, BandThumb::innerMax, BandThumb::outerMax}) {
        const double distance = std::abs(t - position(thumb));
        // A NaN distance is never smaller, so a t that is not a number gives outerMin.
        if (distance < bestDistance) {
            best = thumb;
            bestDistance = distance;
        }
    }
    return best;
}

std::pair<double, double> BandThumbs::allowedInterval(BandThumb thumb) const
{
    switch (thumb) {
    case BandThumb::outerMin:
        return {0, inner.start - kGap};
    case BandThumb::innerMin:
        return {outer.start + kGap, inner.end - kGap};
    case BandThumb::innerMax:
        return {inner.start + kGap, outer.end - kGap};
    case BandThumb::outerMax:
        return {inner.end + kGap, 1};
    }
    return {0, 1};
}

BandThumbs BandThumbs::moved(BandThumb thumb, double t) const
{
    const auto [low, high] = allowedInterval(thumb);
    // The negated comparison also catches a bound that is not a number. With outer.start 0.50 and
    // inner.end 0.52, innerMin would get 0.52 to 0.50, which is empty, so the copy returned is
    // unchanged.
    if (std::isnan(t) || !(low <= high))
        return *this;
    const double value = std::min(std::max(t, low), high);
    BandThumbs next = *this;
    switch (thumb) {
    case BandThumb::outerMin:
        next.outer.start = value;
        break;
    case BandThumb::innerMin:
        next.inner.start = value;
        break;
    case BandThumb::innerMax:
        next.inner.end = value;
        break;
    case BandThumb::outerMax:
        next.outer.end = value;
        break;
    }
    return next;
}
