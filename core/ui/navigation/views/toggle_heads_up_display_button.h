#pragma once

#include "core/ui/widgets/controls/base_control_button.h"

class HeadsUpDisplayViewModel;

// The map button of the heads-up display (a speedometer), directly below the 3D toggle: active
// while the display is on; a tap switches it.
class ToggleHeadsUpDisplayButton final : public BaseControlButton {
    Q_OBJECT
public:
    // Material "speed".
    static constexpr AppIcon kSpeed{0xe9e4};

    ToggleHeadsUpDisplayButton(HeadsUpDisplayViewModel& viewModel, QWidget* stack);

private:
    void sync();
    HeadsUpDisplayViewModel& _viewModel;
};
