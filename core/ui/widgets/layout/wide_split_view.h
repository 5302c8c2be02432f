#pragma once

#include "core/ui/widgets/style/app_icons.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class SidebarNavItem;
class WideSplitDetail;

// One entry of the wide split view's list.
struct WideSplitItem {
    QString title;
    std::optional<QString> subtitle;
    AppIcon icon;
};

// The two-pane layout of the wide pages (from a window width of 800): an empty band of
// `topInset`, a divider, then an of(400) list of entries on the left, a vertical divider and
// the selected entry's detail. The page owns the selected index: a tap reports onSelected and
// the page answers with setSelectedIndex() and setDetail(). An index outside the list
// highlights nothing.
class WideSplitView : public QWidget {
    Q_OBJECT
public:
    WideSplitView(double topInset, QList<WideSplitItem> items, int selectedIndex, std::function<void(int)> onSelected,
                  WideSplitDetail* detail, QWidget* parent = nullptr);

    void setSelectedIndex(int index);
    // Replaces the entries of the list (their texts changed); the detail stays.
    void setItems(QList<WideSplitItem> items);
    int selectedIndex() const { return _selected; }
    // Replaces the detail pane (the old one is deleted).
    void setDetail(WideSplitDetail* detail);
    WideSplitDetail* detail() const { return _detail; }
    QList<SidebarNavItem*> entries() const { return _entries; }
    QWidget* listPane() const { return _list; }

private:
    int _selected;
    std::function<void(int)> _onSelected;
    QList<SidebarNavItem*> _entries;
    QWidget* _list;
    WideSplitDetail* _detail;
};
