/*
 * A tap only flips the model; the button's look follows the model's changed signal, so it stays
 * right when the display is switched elsewhere, such as by a swipe.
 */
#include "core/ui/navigation/views/toggle_heads_up_display_button.h"

#include "core/ui/navigation/view_models/heads_up_display_view_model.h"
#include "core/ui/widgets/style/app_scale.h"

ToggleHeadsUpDisplayButton::ToggleHeadsUpDisplayButton(HeadsUpDisplayViewModel& viewModel, QWidget* stack)
    : BaseControlButton(
        kSpeed, std::nullopt, [&viewModel] { viewModel.toggleEnabled(); },
        Placement{.top = AppScale::of(stack, 10 + 40 + 2), .right = AppScale::of(stack, 10)}, viewModel.isEnabled(),
        stack)
    , _viewModel(viewModel)
{
    setObjectName(QStringLiteral("ToggleHeadsUpDisplayButton"));
    connect(&_viewModel, &HeadsUpDisplayViewModel::changed, this, &ToggleHeadsUpDisplayButton::sync);
    // The signal reports later changes only, so this first call is what gives a new button its
    // accessible name.
    sync();
}

void ToggleHeadsUpDisplayButton::sync()
{
    setActive(_viewModel.isEnabled());
    setAccessibleName(_viewModel.isEnabled() ? QStringLiteral("Heads-up display on")
                                             : QStringLiteral("Heads-up display off"));
}
