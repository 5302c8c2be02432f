/*
 * Paints the button by hand: shadow and face first, then a white veil while pressed or hovered,
 * then label and icon centred as one group. One label style serves both measuring and painting, so
 * the size hint and the drawn text agree. Presses, hovers and taps come from TapArea; the painting
 * only reads their state.
 */
#include "core/ui/widgets/controls/primary_action_button.h"

#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/box_decoration.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {

TextStyle labelStyle(const QWidget* c)
{
    TextStyle s;
    s.size = AppScale::of(c, 15);
    s.weight = 700;
    s.letterSpacing = 0.5;
    s.color = Qt::white;
    return s;
}

} // namespace

PrimaryActionButton::PrimaryActionButton(const QString& label, std::function<void()> onTap, AppIcon icon,
                                         QWidget* parent)
    : TapArea(parent), _label(label), _icon(icon)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setOnTap(std::move(onTap));
    setAccessibleName(label);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(static_cast<int>(std::lround(AppScale::of(parent, 52))));
}

QSize PrimaryActionButton::sizeHint() const
{
    const QFontMetricsF metrics(labelStyle(this).font(_label));
    // Label, gap, icon and 16 of space at each end: at a scale of 1, a label 100 wide hints 100 +
    // 8 + 18 + 32 = 158.
    const double w = metrics.horizontalAdvance(_label) + AppScale::of(this, 8) + AppScale::of(this, 18)
                     + 2 * AppScale::of(this, 16);
    return {static_cast<int>(std::ceil(w)), static_cast<int>(std::lround(AppScale::of(this, 52)))};
}

void PrimaryActionButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    BoxDecoration d;
    d.color = QColor::fromRgba(AppPalette::kBrandBlue);
    d.radii = CornerRadii::all(AppScale::of(this, 12));
    // Elevation 2, drawn inside the view's edges.
    d.shadows = {BoxShadow{AppPalette::withAlpha(AppPalette::kBrandBlue, 102), QPointF(0, 1), 2}};
    // One pixel at each side and two below stay free for the shadow, which the widget's edge would
    // otherwise cut off.
    const QRectF face = QRectF(rect()).adjusted(1, 0, -1, -2);
    d.paint(painter, face);
    if (isPressed() || isHovered()) {
        painter.setPen(Qt::NoPen);
        // Press is tested first because a pressed button is usually hovered as well.
        painter.setBrush(AppPalette::withAlpha(AppPalette::kWhite, isPressed() ? 40 : 16));
        painter.drawPath(d.radii.path(face));
    }
    const TextStyle style = labelStyle(this);
    const QFontMetricsF metrics(style.font(_label));
    const double iconSize = AppScale::of(this, 18);
    const double gap = AppScale::of(this, 8);
    const double textWidth = metrics.horizontalAdvance(_label);
    // Without an icon the gap goes too, which leaves the label centred by itself.
    const double total = textWidth + (_icon.isNull() ? 0 : gap + iconSize);
    // The label, then the icon after it in reading order: at its right, or at its left in a
    // right-to-left layout.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // With the face centred at 101, a label of 100, a gap of 8 and an icon of 18, the group is 126
    // wide and starts at 38. The label is then at 38 and the icon at 146, or in a right-to-left
    // layout the icon at 38 and the label at 64.
    const double start = face.center().x() - total / 2;
    const double textX = rtl ? start + total - textWidth : start;
    const double iconX = rtl ? start : start + textWidth + gap;
    painter.setFont(style.font(_label));
    painter.setPen(Qt::white);
    // The extra pixel is slack, so a fractional text width does not clip the last glyph.
    painter.drawText(QRectF(textX, face.top(), textWidth + 1, face.height()), Qt::AlignVCenter | Qt::AlignHCenter,
                     _label);
    AppIcons::paint(painter, _icon, QRectF(iconX, face.center().y() - iconSize / 2, iconSize, iconSize), iconSize,
                    Qt::white);
}
