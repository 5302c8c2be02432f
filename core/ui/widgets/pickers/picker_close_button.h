/*
 * Hands the base button an empty icon, so that it draws the text, and passes the tap callback on.
 */
#pragma once

#include "core/ui/widgets/pickers/picker_icon_button.h"

// A PickerIconButton with the text "✕" (U+2715).
class PickerCloseButton : public PickerIconButton {
    Q_OBJECT
public:
    explicit PickerCloseButton(std::function<void()> onTap, QWidget* parent = nullptr)
        : PickerIconButton(AppIcon{}, QStringLiteral("\u2715"), std::move(onTap), parent)
    {
    }
};
