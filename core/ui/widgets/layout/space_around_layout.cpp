/*
 * Lays out a row in two steps: widthsFor() settles each child's width, then setGeometry() spreads
 * what remains as gaps. heightForWidth() goes through widthsFor() as well, so the height it
 * reports fits the widths that are later placed. Items that report isEmpty(), such as hidden
 * widgets, stay in _entries but take neither width nor gap.
 */
#include "core/ui/widgets/layout/space_around_layout.h"

#include <QStyle>
#include <QWidget>
#include <QWidgetItem>

#include <algorithm>

SpaceAroundLayout::SpaceAroundLayout(QWidget* parent) : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

SpaceAroundLayout::~SpaceAroundLayout()
{
    // Deletes the layout items only; a QWidgetItem does not own its widget, which belongs to its
    // parent.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void SpaceAroundLayout::addWidget(QWidget* widget, bool flexible)
{
    addChildWidget(widget);
    _entries.append({new QWidgetItem(widget), flexible});
    invalidate();
}

void SpaceAroundLayout::addItem(QLayoutItem* item)
{
    _entries.append({item, false});
    invalidate();
}

int SpaceAroundLayout::count() const
{
    return static_cast<int>(_entries.size());
}

QLayoutItem* SpaceAroundLayout::itemAt(int index) const
{
    return index >= 0 && index < count() ? _entries[index].item : nullptr;
}

QLayoutItem* SpaceAroundLayout::takeAt(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem* item = _entries.takeAt(index).item;
    invalidate();
    return item;
}

// For a width of 300, a fixed child of 100 and flexible ones with hints of 150 and 40, the share
// is (300 - 100) / 2 = 100, which gives 100, 100 and 40. The 60 that the smaller child leaves
// unused is not passed to the other one; it becomes gaps.
QList<int> SpaceAroundLayout::widthsFor(int width) const
{
    int fixed = 0;
    int flexible = 0;
    for (const Entry& entry : _entries) {
        if (entry.item->isEmpty())
            continue;
        if (entry.flexible)
            ++flexible;
        else
            fixed += entry.item->sizeHint().width();
    }
    // Each flexible child may take up to an equal share of what the fixed ones leave.
    const int share = flexible > 0 ? std::max(0, width - fixed) / flexible : 0;
    // Empty items get a 0 so that the indexes match those of _entries.
    QList<int> widths;
    for (const Entry& entry : _entries) {
        if (entry.item->isEmpty())
            widths.append(0);
        else if (entry.flexible)
            widths.append(std::min(entry.item->sizeHint().width(), share));
        else
            widths.append(entry.item->sizeHint().width());
    }
    return widths;
}

int SpaceAroundLayout::heightOf(const Entry& entry, int width) const
{
    if (entry.item->isEmpty())
        return 0;
    return entry.item->hasHeightForWidth() ? entry.item->heightForWidth(width) : entry.item->sizeHint().height();
}

QSize SpaceAroundLayout::sizeHint() const
{
    int width = 0;
    int height = 0;
    for (const Entry& entry : _entries) {
        if (entry.item->isEmpty())
            continue;
        const QSize hint = entry.item->sizeHint();
        width += hint.width();
        height = std::max(height, hint.height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

QSize SpaceAroundLayout::minimumSize() const
{
    int width = 0;
    for (const Entry& entry : _entries) {
        // Only flexible children can shrink, so a fixed one counts with its full hint.
        if (!entry.item->isEmpty())
            width += entry.flexible ? entry.item->minimumSize().width() : entry.item->sizeHint().width();
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), sizeHint().height()};
}

Qt::Orientations SpaceAroundLayout::expandingDirections() const
{
    return Qt::Horizontal;
}

bool SpaceAroundLayout::hasHeightForWidth() const
{
    return std::any_of(_entries.begin(), _entries.end(),
                       [](const Entry& entry) { return entry.item->hasHeightForWidth(); });
}

int SpaceAroundLayout::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    const QList<int> widths = widthsFor(width - m.left() - m.right());
    int height = 0;
    for (int i = 0; i < count(); ++i)
        height = std::max(height, heightOf(_entries[i], widths[i]));
    return height + m.top() + m.bottom();
}

void SpaceAroundLayout::setGeometry(const QRect& rect)
{
    // contentsRect() reads the rectangle stored here, so this call comes first.
    QLayout::setGeometry(rect);
    const QRect area = contentsRect();
    const QList<int> widths = widthsFor(area.width());
    int used = 0;
    int shown = 0;
    for (int i = 0; i < count(); ++i) {
        if (!_entries[i].item->isEmpty()) {
            used += widths[i];
            ++shown;
        }
    }
    if (shown == 0)
        return;
    // Three children using 240 of 300 get 20 each: the first starts at 10, the gaps between them
    // are 20 and 10 remains at the end. When the children need more than the area, the gap is 0
    // and they run past its end.
    const double around = std::max(0, area.width() - used) / static_cast<double>(shown);
    const Qt::LayoutDirection direction = parentWidget() ? parentWidget()->layoutDirection() : Qt::LeftToRight;
    double x = area.left() + around / 2;
    for (int i = 0; i < count(); ++i) {
        const Entry& entry = _entries[i];
        if (entry.item->isEmpty())
            continue;
        const int height = std::min(area.height(), heightOf(entry, widths[i]));
        const QRect logical(qRound(x), area.top() + (area.height() - height) / 2, widths[i], height);
        // Positions are worked out from left to right and mirrored within the area for a
        // right-to-left parent.
        entry.item->setGeometry(QStyle::visualRect(direction, area, logical));
        x += widths[i] + around;
    }
}
