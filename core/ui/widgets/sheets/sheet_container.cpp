/*
 * Paints the panel and clips its content to the same rounded shape. The clip would cut off a
 * shadow drawn by the panel itself, so the shadow is a static helper for whoever paints around it,
 * with shadowRoom() giving the space to leave.
 */
#include "core/ui/widgets/sheets/sheet_container.h"

#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/box_shadow.h"
#include "core/ui/widgets/style/rounded_clip_effect.h"

#include <QPainter>

#include <cmath>

SheetContainer::SheetContainer(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setGraphicsEffect(new RoundedClipEffect(CornerRadii::top(radius()), this));
}

double SheetContainer::radius() const
{
    return AppScale::of(parentWidget(), 16);
}

double SheetContainer::shadowRoom(const QWidget* context)
{
    // Only the blur matters for this extent; the shadow's offset of 5 is added in the next step.
    const BoxShadow shadow{QColor(), QPointF(), AppScale::of(context, 20)};
    return std::ceil(shadow.extent() + AppScale::of(context, 5));
}

void SheetContainer::paintShadow(QPainter& painter, const QRectF& panel, const QWidget* context)
{
    // The negative y offset moves the shadow upwards.
    const BoxShadow shadow{AppPalette::withAlpha(AppPalette::kBlack, 0x1F), QPointF(0, AppScale::of(context, -5)),
                           AppScale::of(context, 20)};
    shadow.paintRoundedRect(painter, panel, CornerRadii::top(AppScale::of(context, 16)));
}

void SheetContainer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(CornerRadii::top(radius()).path(rect()), QColor::fromRgba(AppPalette::kPaper));
}
