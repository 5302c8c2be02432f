#pragma once

#include "core/ui/widgets/controls/map_button_halo.h"
#include "core/ui/widgets/style/app_icons.h"

#include <QColor>

#include <optional>

class QPainter;
class QVariantAnimation;

// The button at the right edge of the map that opens a picker: 50 × 40 units, rounded by 5
// units on its left corners only, brand blue at 90 % while active, else black at 90 % (the
// change animated over 200 ms). Active with a text: the text in white, 13 units, bold, on one
// clipped line; otherwise an icon of 20 units: `activeIcon` while active when set, else `icon`.
class PickerTriggerButton : public MapButtonHalo {
    Q_OBJECT
public:
    // What the face shows.
    struct Face {
        std::optional<QString> text;
        AppIcon icon;
        friend bool operator==(const Face&, const Face&) = default;
    };
    static Face faceFor(bool isActive, const std::optional<QString>& text, AppIcon icon, AppIcon activeIcon);

    PickerTriggerButton(std::optional<QString> text, AppIcon icon, AppIcon activeIcon, bool isActive,
                        std::function<void()> onTap, QWidget* parent = nullptr);

    void setActive(bool active);
    void setText(std::optional<QString> text);
    bool isActive() const { return _active; }
    Face face() const { return faceFor(_active, _text, _icon, _activeIcon); }
    QColor faceColor() const { return _color; }

private:
    void paintFace(QPainter& painter, const QRectF& box) const;

    std::optional<QString> _text;
    AppIcon _icon;
    AppIcon _activeIcon;
    bool _active;
    QColor _color;
    QVariantAnimation* _animation;
};
