/*
 * Builds a list row whose face is drawn by a callback into paintFace(). The look is derived from
 * the two flags at each paint and not stored, so setSelected() only has to change its flag and ask
 * for a repaint. labelFits() measures with the style the painting uses, so its answer holds for
 * the drawn text when the context has the row's scale.
 */
#include "core/ui/widgets/pickers/picker_option_button.h"

#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/painted_face.h"
#include "core/ui/widgets/style/text_style.h"

#include <QFontMetricsF>

#include <cmath>

PickerOptionButton::Look PickerOptionButton::lookFor(bool selected, bool outlined)
{
    if (outlined)
        return Look::outlined;
    return selected ? Look::highlighted : Look::dark;
}

// The width and a given height are taken as pixels and only rounded; just the default height is
// scaled, by the parent, since the row itself does not exist yet.
PickerOptionButton::PickerOptionButton(const QString& label, bool selected, bool outlined, std::function<void()> onTap,
                                       double width, std::optional<double> height, QWidget* parent)
    : MapButtonHalo(new PaintedFace(QSize(static_cast<int>(std::lround(width)),
                                          static_cast<int>(std::lround(height.value_or(AppScale::of(parent, 40))))),
                                    [this](QPainter& painter, const QRectF& box) { paintFace(painter, box); }),
                    2, std::move(onTap), parent)
    , _label(label)
    , _selected(selected)
    , _outlined(outlined)
{
    setAccessibleName(label);
}

TextStyle PickerOptionButton::labelStyle(const QWidget* context)
{
    TextStyle style;
    style.size = AppScale::of(context, 13);
    style.weight = 700;
    return style;
}

bool PickerOptionButton::labelFits(const QWidget* context, const QString& label, double width)
{
    const QFontMetricsF metrics(labelStyle(context).font());
    // Where 2 units come to 2 pixels, a row 100 wide takes a label of up to 96.
    return metrics.horizontalAdvance(label) + 2 * AppScale::of(context, 2) <= width;
}

void PickerOptionButton::setSelected(bool selected)
{
    _selected = selected;
    child()->update();
}

void PickerOptionButton::paintFace(QPainter& painter, const QRectF& box) const
{
    const double radius = AppScale::of(this, 5);
    const Look shown = look();
    painter.setPen(Qt::NoPen);
    // An outlined row gets the dark fill here, and its frame is added on top.
    painter.setBrush(
        QColor::fromRgba(shown == Look::highlighted ? AppPalette::kControlActive : AppPalette::kControlIdle));
    painter.drawRoundedRect(box, radius, radius);
    if (shown == Look::outlined) {
        const double frame = AppScale::of(this, 2);
        painter.setPen(QPen(QColor::fromRgba(AppPalette::kControlActive), frame));
        painter.setBrush(Qt::NoBrush);
        // A pen paints half its width on either side of the path, so the path moves in by that
        // half to keep the frame inside the box. With a frame of 2 and a radius of 5, the path has
        // radius 4 and the frame's outer edge is back at 5.
        const double half = frame / 2;
        painter.drawRoundedRect(box.adjusted(half, half, -half, -half), radius - half, radius - half);
    }
    painter.setFont(labelStyle(this).font());
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, _label);
}
