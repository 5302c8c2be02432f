/*
 * Paints a button face whose content is derived afresh from the active flag, text and icons at
 * each paint, while its background colour is kept separately and animated. Changing the flag
 * switches the content with the next repaint; the colour follows over the animation, which stores
 * each step and repaints the child face.
 */
#include "core/ui/widgets/pickers/picker_trigger_button.h"

#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/painted_face.h"
#include "core/ui/widgets/style/rounded_path.h"
#include "core/ui/widgets/style/text_style.h"

#include <QVariantAnimation>

#include <cmath>

namespace {

QColor colorFor(bool active)
{
    return QColor::fromRgba(active ? AppPalette::kControlActive : AppPalette::kControlIdle);
}

} // namespace

PickerTriggerButton::Face PickerTriggerButton::faceFor(bool isActive, const std::optional<QString>& text, AppIcon icon,
                                                       AppIcon activeIcon)
{
    // An empty text counts as none, so an active button without a usable text falls back to an
    // icon.
    if (isActive && text && !text->isEmpty())
        return {*text, AppIcon{}};
    return {std::nullopt, isActive && !activeIcon.isNull() ? activeIcon : icon};
}

// The paint callback captures this while the base is still being built, before the colour and
// icons exist, so it must not run until construction is complete.
PickerTriggerButton::PickerTriggerButton(std::optional<QString> text, AppIcon icon, AppIcon activeIcon, bool isActive,
                                         std::function<void()> onTap, QWidget* parent)
    : MapButtonHalo(new PaintedFace(QSize(static_cast<int>(std::lround(AppScale::of(parent, 50))),
                                          static_cast<int>(std::lround(AppScale::of(parent, 40)))),
                                    [this](QPainter& painter, const QRectF& box) { paintFace(painter, box); }),
                    2, std::move(onTap), parent)
    , _text(std::move(text))
    , _icon(icon)
    , _activeIcon(activeIcon)
    , _active(isActive)
    , _color(colorFor(isActive))
    , _animation(new QVariantAnimation(this))
{
    _animation->setDuration(200);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _color = v.value<QColor>();
        child()->update();
    });
}

void PickerTriggerButton::paintFace(QPainter& painter, const QRectF& box) const
{
    painter.fillPath(CornerRadii::left(AppScale::of(this, 5)).path(box), _color);
    const Face shown = face();
    if (shown.text) {
        TextStyle style;
        style.size = AppScale::of(this, 13);
        style.weight = 700;
        painter.setFont(style.font());
        painter.setPen(Qt::white);
        painter.setClipRect(box);
        painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, *shown.text);
    } else {
        AppIcons::paint(painter, shown.icon, box, AppScale::of(this, 20), Qt::white);
    }
}

void PickerTriggerButton::setActive(bool active)
{
    if (active == _active)
        return;
    _active = active;
    _animation->stop();
    // Starting from the colour shown now, not from the old state's full colour, keeps a toggle in
    // the middle of a change from jumping.
    _animation->setStartValue(_color);
    _animation->setEndValue(colorFor(active));
    _animation->start();
    // Text or icon must change at once, without waiting for the first colour step.
    child()->update();
}

void PickerTriggerButton::setText(std::optional<QString> text)
{
    _text = std::move(text);
    child()->update();
}
