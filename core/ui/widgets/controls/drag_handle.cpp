/*
 * Paints a short rounded bar in a widget of fixed size that includes the space above and below the
 * bar.
 */
#include "core/ui/widgets/controls/drag_handle.h"

#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"

#include <QPainter>

#include <cmath>

DragHandle::DragHandle(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Rounded up so that a fractional scale does not cut the bar's edge: a width of 39.6 becomes
    // 40, where truncation would give 39.
    setFixedSize(static_cast<int>(std::ceil(AppScale::of(parent, 36))),
                 static_cast<int>(
                     std::ceil(AppScale::of(parent, 12) + AppScale::of(parent, 4) + AppScale::of(parent, 20))));
}

QRectF DragHandle::barRect() const
{
    return {0, AppScale::of(this, 12), AppScale::of(this, 36), AppScale::of(this, 4)};
}

void DragHandle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppPalette::withAlpha(AppPalette::kToolkitGrey, 77));
    const double radius = AppScale::of(this, 2);
    painter.drawRoundedRect(barRect(), radius, radius);
}
