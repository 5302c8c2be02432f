/*
 * Draws a square button from a single tint: a faint fill, a second layer of the same tint while
 * pressed or hovered, and the icon on top. TapArea supplies the pressed and hovered state, and the
 * size is fixed at construction.
 */
#include "core/ui/widgets/controls/secondary_action_button.h"

#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"

#include <QPainter>

#include <cmath>

SecondaryActionButton::SecondaryActionButton(AppIcon icon, std::function<void()> onTap, std::optional<QColor> tint,
                                             QWidget* parent)
    : TapArea(parent), _icon(icon), _tint(tint.value_or(QColor::fromRgba(AppPalette::kInk)))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setOnTap(std::move(onTap));
    const int side = static_cast<int>(std::lround(AppScale::of(parent, 52)));
    setFixedSize(side, side);
}

QColor SecondaryActionButton::fillColor() const
{
    return AppPalette::withAlpha(_tint.rgba(), 20);
}

void SecondaryActionButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = AppScale::of(this, 12);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fillColor());
    painter.drawRoundedRect(rect(), radius, radius);
    if (isPressed() || isHovered()) {
        // This layer lies over the fill and adds to it: 20 under 31 covers about as much as a
        // single alpha of 49, and 20 under 10 about as much as 29.
        painter.setBrush(AppPalette::withAlpha(_tint.rgba(), isPressed() ? 31 : 10));
        painter.drawRoundedRect(rect(), radius, radius);
    }
    AppIcons::paint(painter, _icon, rect(), AppScale::of(this, 22), _tint);
}
