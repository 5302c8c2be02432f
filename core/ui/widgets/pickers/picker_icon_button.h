#pragma once

#include "core/ui/widgets/controls/map_button_halo.h"
#include "core/ui/widgets/style/app_icons.h"

#include <optional>

class QPainter;

// A square picker button: 40 × 40 units, corners of 5 units, black at 90 %, showing the icon
// in white at 18 units when set, else the text in white at 17 units, bold.
class PickerIconButton : public MapButtonHalo {
    Q_OBJECT
public:
    PickerIconButton(AppIcon icon, std::optional<QString> text, std::function<void()> onTap, QWidget* parent = nullptr);

    AppIcon icon() const { return _icon; }
    QString text() const { return _text.value_or(QString()); }
    // Draws the icon mirrored left to right (an arrow that should turn the other way).
    void setIconMirrored(bool mirrored);
    bool iconMirrored() const { return _iconMirrored; }

private:
    void paintFace(QPainter& painter, const QRectF& box) const;

    AppIcon _icon;
    std::optional<QString> _text;
    bool _iconMirrored = false;
};
