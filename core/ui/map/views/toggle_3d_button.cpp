#include "core/ui/map/views/toggle_3d_button.h"

#include "core/ui/map/view_models/map_view_model.h"
#include "core/ui/widgets/style/app_scale.h"

Toggle3DButton::Toggle3DButton(MapViewModel& map, QWidget* stack)
    : BaseControlButton(
        AppIcon{}, QStringLiteral("3D"), [&map] { map.toggle3DMode(); },
        Placement{.top = AppScale::of(stack, 10), .right = AppScale::of(stack, 10)}, false, stack)
    , _map(map)
{
    setObjectName(QStringLiteral("Toggle3DButton"));
    connect(&_map, &MapViewModel::changed, this, &Toggle3DButton::sync);
    sync();
}

void Toggle3DButton::sync()
{
    setVisible(!_map.isCurrentsActive());
    setActive(_map.pitch() > 1);
}
