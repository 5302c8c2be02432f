#pragma once

#include "core/ui/widgets/controls/base_control_button.h"

class MapViewModel;
class OwnLocationFeed;

// The map button that flies to the own position (ZoomToUserAction), with the permission dialog
// when the location is refused.
class ZoomToUserButton final : public BaseControlButton {
    Q_OBJECT
public:
    static constexpr AppIcon kNearMe{0xe569};

    ZoomToUserButton(MapViewModel& map, OwnLocationFeed& location, QWidget* stack);

private:
    void zoomToUser();
    MapViewModel& _map;
    OwnLocationFeed& _location;
};
