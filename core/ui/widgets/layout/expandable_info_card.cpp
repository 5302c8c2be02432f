#include "core/ui/widgets/layout/expandable_info_card.h"

#include "core/ui/widgets/controls/app_card.h"
#include "core/ui/widgets/controls/expand_chevron.h"
#include "core/ui/widgets/controls/expandable_surface.h"
#include "core/ui/widgets/style/app_scale.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

namespace {

int px(double v)
{
    return static_cast<int>(std::lround(v));
}

} // namespace

ExpandableInfoCard::ExpandableInfoCard(QWidget* title, QWidget* subtitle, QList<QWidget*> children,
                                       std::function<void()> onExpanded, QWidget* parent)
    : QWidget(parent), _onExpanded(std::move(onExpanded))
{
    const QWidget* c = parent;
    // The body is placed on the first opening; until then its children stay hidden, wherever
    // their owner made them (a child shown in the meantime would think itself on screen).
    for (QWidget* child : children)
        child->hide();
    auto header = [c, title, subtitle](ExpandChevron* chevron) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* column = new QVBoxLayout;
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(title);
        if (subtitle) {
            column->addSpacing(px(AppScale::of(c, 2)));
            column->addWidget(subtitle);
        }
        layout->addLayout(column, 1);
        layout->addSpacing(px(AppScale::of(c, 8)));
        layout->addWidget(chevron, 0, Qt::AlignVCenter);
        return row;
    };
    auto body = [c, children] {
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(px(AppScale::of(c, 16)), 0, px(AppScale::of(c, 16)), px(AppScale::of(c, 20)));
        layout->setSpacing(0);
        // Children keep their width at the leading edge; a wrapping text takes the whole width
        // and as many lines as it needs there.
        for (QWidget* child : children) {
            layout->addWidget(child, 0, child->hasHeightForWidth() ? Qt::Alignment() : Qt::AlignLeft);
            child->show();
        }
        return column;
    };
    const double across = AppScale::of(c, 16);
    const double down = AppScale::of(c, 12);
    _surface = new ExpandableSurface(false, header, body, QMarginsF(across, down, across, down));
    connect(_surface, &ExpandableSurface::toggled, this, &ExpandableInfoCard::toggle);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AppCard(_surface, QMarginsF(0, 0, 0, AppScale::of(c, 16)), std::nullopt, this));
}

void ExpandableInfoCard::toggle()
{
    _expanded = !_expanded;
    _surface->setExpanded(_expanded);
    if (_expanded && _onExpanded)
        _onExpanded();
}
