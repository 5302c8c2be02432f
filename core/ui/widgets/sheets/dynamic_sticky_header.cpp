/*
 * Keeps two heights apart: the child is laid out at its natural height, while heightFor() answers
 * the pinned one once it is set. Pinning only repaints, so the resize to heightFor() has to come
 * from outside.
 */
#include "core/ui/widgets/sheets/dynamic_sticky_header.h"

#include "core/ui/widgets/style/app_palette.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

DynamicStickyHeader::DynamicStickyHeader(QWidget* child, QWidget* parent) : QWidget(parent), _child(child)
{
    _child->setParent(this);
}

void DynamicStickyHeader::setPinnedHeight(std::optional<double> height)
{
    _height = height;
    update();
}

int DynamicStickyHeader::naturalHeight(int width) const
{
    int height = _child->hasHeightForWidth() ? _child->heightForWidth(width) : _child->sizeHint().height();
    height = std::max(height, _child->minimumHeight());
    return std::min(height, _child->maximumHeight());
}

int DynamicStickyHeader::heightFor(int width) const
{
    // Rounded up so that a fractional height never cuts the content: 128.4 gives 129.
    if (_height)
        return static_cast<int>(std::ceil(*_height));
    return naturalHeight(width);
}

void DynamicStickyHeader::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _child->setGeometry(0, 0, width(), naturalHeight(width()));
}

void DynamicStickyHeader::paintEvent(QPaintEvent*)
{
    // Until a height is pinned, the header paints no background of its own.
    if (!_height)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(AppPalette::kPaper));
}
