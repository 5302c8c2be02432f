#pragma once

#include "core/ui/widgets/controls/base_control_button.h"

class MapViewModel;

// The "3D" map button: tilts the map to 75° or back; active while the map is tilted (pitch above
// 1), absent while currents are shown.
class Toggle3DButton final : public BaseControlButton {
    Q_OBJECT
public:
    Toggle3DButton(MapViewModel& map, QWidget* stack);

private:
    void sync();
    MapViewModel& _map;
};
