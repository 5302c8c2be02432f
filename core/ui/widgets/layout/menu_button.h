#pragma once

#include "core/ui/widgets/controls/base_control_button.h"

// The square control at the top left of the map and of every tab's page that opens the
// navigation drawer: a BaseControlButton with the menu icon at of(10) from the left and
// of(10) plus the top safe-area inset from the top, never active. A tap first takes the
// keyboard focus away (ending an overlay's edit), then opens the drawer of the nearest page
// frame: its end drawer in a right-to-left layout, its start drawer otherwise.
class MenuButton : public BaseControlButton {
    Q_OBJECT
public:
    explicit MenuButton(QWidget* stack);

private:
    void openDrawer();
};
