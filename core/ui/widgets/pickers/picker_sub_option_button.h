#pragma once

#include "core/ui/widgets/pickers/picker_option_button.h"

#include "core/ui/widgets/style/app_scale.h"

// A PickerOptionButton 30 units high, never outlined (the instrument rows of the layer picker).
class PickerSubOptionButton : public PickerOptionButton {
    Q_OBJECT
public:
    PickerSubOptionButton(const QString& label, bool selected, std::function<void()> onTap, double width,
                          QWidget* parent = nullptr)
        : PickerOptionButton(label, selected, false, std::move(onTap), width, AppScale::of(parent, 30), parent)
    {
    }
};
