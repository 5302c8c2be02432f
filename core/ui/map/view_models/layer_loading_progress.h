#pragma once

// The tile loading bar's progress over the proxy's in-flight download count. A burst starts when
// the count leaves 0; within a burst the progress runs from 0.15 towards 1 as the count falls
// from its peak, and is 1 (then the bar fades) when nothing is in flight.
class LayerLoadingProgress {
public:
    struct Step {
        double progress = 1;
        int burst = 0;        // bursts so far; a new one restarts the bar from 0
        bool visible = false; // opacity 1 while something is in flight
    };

    Step update(int inFlight);

    int burstCount() const { return _burstCount; }
    int peakPending() const { return _peakPending; }

private:
    int _peakPending = 0;
    int _burstCount = 0;
    bool _wasLoading = false;
};
