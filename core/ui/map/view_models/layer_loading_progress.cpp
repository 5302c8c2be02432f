#include "core/ui/map/view_models/layer_loading_progress.h"

#include <algorithm>

LayerLoadingProgress::Step LayerLoadingProgress::update(int inFlight)
{
    if (inFlight > 0 && !_wasLoading)
        ++_burstCount;
    _wasLoading = inFlight > 0;
    if (inFlight <= 0) {
        _peakPending = 0;
        return {1.0, _burstCount, false};
    }
    _peakPending = std::max(_peakPending, inFlight);
    const double progress = 0.15 + 0.85 * (1.0 - static_cast<double>(inFlight) / _peakPending);
    return {progress, _burstCount, true};
}
