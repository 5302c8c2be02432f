#pragma once

#include "core/ui/widgets/controls/tap_area.h"
#include "core/ui/widgets/style/app_icons.h"

#include <optional>

// A square tinted icon button of a sheet's action bar: of(52) × of(52), corners of(12), filled
// with the tint at alpha 20, the icon at of(22) in the tint (ink when none).
class SecondaryActionButton : public TapArea {
    Q_OBJECT
public:
    SecondaryActionButton(AppIcon icon, std::function<void()> onTap, std::optional<QColor> tint = std::nullopt,
                          QWidget* parent = nullptr);

    QColor tint() const { return _tint; }
    QColor fillColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppIcon _icon;
    QColor _tint;
};
