/*
 * Stacks a heading, the given rows and a divider in one column at construction; nothing is added
 * later. With no rows it builds none of these and fixes its size at zero, so a caller can create
 * the group without checking first. The rows come ready-made, and adding them to the column makes
 * the group their parent.
 */
#include "core/ui/widgets/sheets/detail_row_group.h"

#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"
#include "core/ui/widgets/style/styled_text.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {

int px(double v)
{
    return static_cast<int>(std::lround(v));
}

class Filled final : public QWidget {
public:
    Filled(const QColor& color, QWidget* parent) : QWidget(parent), _color(color) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), _color);
    }

private:
    QColor _color;
};

} // namespace

DetailRowGroup::DetailRowGroup(const QString& title, QList<QWidget*> rows, QWidget* parent)
    : QWidget(parent), _empty(rows.isEmpty())
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (_empty) {
        // Fixed rather than merely small, so that a layout holding the empty group cannot stretch
        // it.
        setFixedSize(0, 0);
        return;
    }
    const QWidget* c = parent;
    auto* heading = new QHBoxLayout;
    heading->setSpacing(0);
    auto* marker = new Filled(QColor::fromRgba(AppPalette::kBrandBlue), this);
    marker->setFixedSize(px(AppScale::of(c, 4)), px(AppScale::of(c, 14)));
    heading->addWidget(marker, 0, Qt::AlignVCenter);
    heading->addSpacing(px(AppScale::of(c, 8)));
    TextStyle titleStyle;
    titleStyle.size = AppScale::of(c, 12);
    titleStyle.weight = 900;
    titleStyle.letterSpacing = 1.1;
    titleStyle.color = QColor::fromRgba(AppPalette::kGrey);
    auto* text = new StyledText(title.toUpper(), titleStyle, this);
    text->setWrap(false);
    // The stretch gives the title the rest of the heading's width, which keeps it next to the
    // marker.
    heading->addWidget(text, 1, Qt::AlignVCenter);
    column->addLayout(heading);
    column->addSpacing(px(AppScale::of(c, 8)));
    for (QWidget* row : rows)
        column->addWidget(row);
    column->addSpacing(px(AppScale::of(c, 12)));
    auto* divider = new Filled(AppPalette::withAlpha(AppPalette::kToolkitGrey, 38), this);
    // One logical pixel whatever the scale, unlike the gaps around it.
    divider->setFixedHeight(1);
    column->addWidget(divider);
    column->addSpacing(px(AppScale::of(c, 16)));
}
