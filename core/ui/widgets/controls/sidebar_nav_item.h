#pragma once

#include "core/ui/widgets/controls/tap_area.h"
#include "core/ui/widgets/style/app_icons.h"

#include <optional>

class IconView;
class StyledText;

// An entry of a navigation list: rounded (navRadius), filled brand blue when selected, with an
// optional icon, the title and an optional one-line subtitle cut with an ellipsis.
class SidebarNavItem : public TapArea {
    Q_OBJECT
public:
    SidebarNavItem(const QString& title, std::optional<QString> subtitle, AppIcon icon, bool isSelected,
                   std::function<void()> onTap, QWidget* parent = nullptr);

    bool isSelected() const { return _selected; }
    void setSelected(bool selected);
    StyledText* titleText() const { return _title; }
    StyledText* subtitleText() const { return _subtitle; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _selected;
    IconView* _icon = nullptr;
    StyledText* _title;
    StyledText* _subtitle = nullptr;
};
