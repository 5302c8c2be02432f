/*
 * Builds a square button whose face is drawn by a callback into paintFace(), inside the halo base
 * that takes the tap action. The outer size is set once at construction, while the corner radius
 * and the icon or text size are worked out again at every paint.
 */
#include "core/ui/widgets/pickers/picker_icon_button.h"

#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/painted_face.h"
#include "core/ui/widgets/style/text_style.h"

#include <cmath>

// The scale comes from the parent because the button does not exist yet while the base's arguments
// are built. The callback captures this equally early, so it must not run before construction is
// done.
PickerIconButton::PickerIconButton(AppIcon icon, std::optional<QString> text, std::function<void()> onTap,
                                   QWidget* parent)
    : MapButtonHalo(new PaintedFace(QSize(static_cast<int>(std::lround(AppScale::of(parent, 40))),
                                          static_cast<int>(std::lround(AppScale::of(parent, 40)))),
                                    [this](QPainter& painter, const QRectF& box) { paintFace(painter, box); }),
                    2, std::move(onTap), parent)
    , _icon(icon)
    , _text(std::move(text))
{
    setAccessibleName(_text.value_or(QString()));
}

void PickerIconButton::setIconMirrored(bool mirrored)
{
    _iconMirrored = mirrored;
    child()->update();
}

void PickerIconButton::paintFace(QPainter& painter, const QRectF& box) const
{
    const double radius = AppScale::of(this, 5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(AppPalette::kControlIdle));
    painter.drawRoundedRect(box, radius, radius);
    if (!_icon.isNull()) {
        painter.save();
        if (_iconMirrored) {
            // Together the two steps map x to twice the centre minus x: in a box from 0 to 40, 10
            // lands on 30 and the box covers itself.
            painter.translate(box.center().x() * 2, 0);
            painter.scale(-1, 1);
        }
        AppIcons::paint(painter, _icon, box, AppScale::of(this, 18), Qt::white);
        painter.restore();
        return;
    }
    TextStyle style;
    style.size = AppScale::of(this, 17);
    style.weight = 700;
    painter.setFont(style.font());
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, text());
}
