#include "core/ui/map/views/toggle_reticle_button.h"

#include "core/ui/map/view_models/reticle_view_model.h"
#include "core/ui/widgets/style/app_scale.h"

ToggleReticleButton::ToggleReticleButton(ReticleViewModel& reticle, QWidget* stack)
    : BaseControlButton(
        kIcon, std::nullopt, [&reticle] { reticle.toggleReadoutShown(); },
        Placement{.top = AppScale::topSafeAreaInset(stack) + AppScale::of(stack, kTop),
                  .right = AppScale::of(stack, 10)},
        reticle.isReadoutShown(), stack)
    , _reticle(reticle)
{
    setObjectName(QStringLiteral("ToggleReticleButton"));
    connect(&_reticle, &ReticleViewModel::changed, this, &ToggleReticleButton::sync);
    sync();
}

void ToggleReticleButton::sync()
{
    setActive(_reticle.isReadoutShown());
}
