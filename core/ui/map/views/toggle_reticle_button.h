#pragma once

#include "core/ui/widgets/controls/base_control_button.h"

class ReticleViewModel;

// The crosshair map button: shows or hides the crosshair readout (the tab column and the
// pointer's crosshair lines); active while the readout shows. It stands in the map buttons'
// column below the heads-up display toggle, at 94 units below the top inset.
class ToggleReticleButton final : public BaseControlButton {
    Q_OBJECT
public:
    static constexpr double kTop = 94;      // units: 10 + 2 × (40 + 2)
    static constexpr AppIcon kIcon{0xe1b3}; // gps_fixed: a crosshair

    ToggleReticleButton(ReticleViewModel& reticle, QWidget* stack);

private:
    void sync();
    ReticleViewModel& _reticle;
};
