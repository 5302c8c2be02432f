/*
 * A fixed-width list pane and a stretching detail pane share a row that is the last item of the
 * outer column, which is how setDetail() finds it. setItems() fills the list both in the
 * constructor and later; it marks the entry at _selected, so the selection is kept by index when
 * the entries change. The callback given to an entry changes no state here: it passes the index on
 * through _onSelected.
 */
#include "core/ui/widgets/layout/wide_split_view.h"

#include "core/ui/widgets/controls/sidebar_nav_item.h"
#include "core/ui/widgets/layout/wide_split_detail.h"
#include "core/ui/widgets/style/app_palette.h"
#include "core/ui/widgets/style/app_scale.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace {

int px(double v)
{
    return static_cast<int>(std::lround(v));
}

// A 1-pixel rule in the toolkit's divider colour (black at alpha 0x1F).
class Rule final : public QWidget {
public:
    explicit Rule(Qt::Orientation orientation)
    {
        if (orientation == Qt::Horizontal) {
            setFixedHeight(1);
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        } else {
            setFixedWidth(1);
            setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, 0x1F));
    }
};

} // namespace

WideSplitView::WideSplitView(double topInset, QList<WideSplitItem> items, int selectedIndex,
                             std::function<void(int)> onSelected, WideSplitDetail* detail, QWidget* parent)
    : QWidget(parent), _selected(selectedIndex), _detail(detail)
{
    const QWidget* c = parent;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(px(topInset));
    column->addWidget(new Rule(Qt::Horizontal));

    auto* panes = new QHBoxLayout;
    panes->setSpacing(0);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette paper = scroll->viewport()->palette();
    paper.setColor(QPalette::Window, QColor::fromRgba(AppPalette::kPaper));
    scroll->viewport()->setPalette(paper);
    scroll->viewport()->setBackgroundRole(QPalette::Window);
    scroll->viewport()->setAutoFillBackground(true);
    scroll->setFixedWidth(px(AppScale::of(c, 400)));
    _list = new QWidget;
    auto* list = new QVBoxLayout(_list);
    const int side = px(AppScale::navIconGap(c));
    list->setContentsMargins(side, px(AppScale::of(c, 10)), side, px(AppScale::of(c, 24)));
    list->setSpacing(px(AppScale::navItemGap(c)));
    // Each entry copies the callback when it is made, so it must be stored before setItems() runs.
    _onSelected = std::move(onSelected);
    setItems(std::move(items));
    scroll->setWidget(_list);
    panes->addWidget(scroll);
    panes->addWidget(new Rule(Qt::Vertical));
    panes->addWidget(detail, 1);
    column->addLayout(panes, 1);
}

void WideSplitView::setItems(QList<WideSplitItem> items)
{
    auto* list = static_cast<QVBoxLayout*>(_list->layout());
    // An old entry may be handling the tap that led here: it goes once that event is over.
    while (QLayoutItem* item = list->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        // takeAt() hands over the item, and deleting it leaves the widget alone.
        delete item;
    }
    _entries.clear();
    for (int i = 0; i < items.size(); ++i) {
        const WideSplitItem& item = items[i];
        // The index is captured by value: an entry reports its place in the list it was built for.
        auto* entry = new SidebarNavItem(
            item.title, item.subtitle, item.icon, i == _selected,
            [onSelected = _onSelected, i] {
                if (onSelected)
                    onSelected(i);
            },
            _list);
        _entries.append(entry);
        list->addWidget(entry);
    }
    // The loop above removed the old stretch too; without a new one the entries could spread over
    // the pane's height.
    list->addStretch(1);
}

void WideSplitView::setSelectedIndex(int index)
{
    // Stored even when it is out of range, so a later setItems() with more entries can highlight
    // it.
    _selected = index;
    for (int i = 0; i < _entries.size(); ++i)
        _entries[i]->setSelected(i == index);
}

void WideSplitView::setDetail(WideSplitDetail* detail)
{
    // The column holds the spacing, the rule and this row, in that order; an item added after the
    // row would make this lookup pick the wrong one.
    auto* panes = static_cast<QHBoxLayout*>(layout()->itemAt(layout()->count() - 1)->layout());
    panes->replaceWidget(_detail, detail);
    panes->setStretchFactor(detail, 1);
    // _detail must still point to the old pane here, so it is reassigned afterwards.
    _detail->deleteLater();
    _detail = detail;
}
