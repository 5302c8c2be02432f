/*
 * Paints one rounded background in the idle control colour behind its child widgets. The
 * translucent attribute lets whatever lies beneath show through at the corners, outside the
 * rounded shape.
 */
#include "core/ui/widgets/pickers/range_mask_panel_box.h"

#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"

#include <QPainter>

RangeMaskPanelBox::RangeMaskPanelBox(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void RangeMaskPanelBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(AppPalette::kControlIdle));
    const double radius = AppScale::of(this, 5);
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
}
