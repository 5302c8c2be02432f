/*
 * Turns a tap into a drawer request: the host is looked up at each tap by walking up from the
 * button, so no pointer to it is kept.
 */
#include "core/ui/widgets/layout/menu_button.h"

#include "core/ui/widgets/layout/drawer_host.h"
#include "core/ui/widgets/style/app_scale.h"

#include <QApplication>

MenuButton::MenuButton(QWidget* stack)
    : BaseControlButton(AppIcons::kMenu, std::nullopt, {},
                        {AppScale::of(stack, 10) + AppScale::topSafeAreaInset(stack), AppScale::of(stack, 10),
                         std::nullopt},
                        false, stack)
{
    setOnTap([this] { openDrawer(); });
}

void MenuButton::openDrawer()
{
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
    DrawerHost* host = DrawerHost::nearest(this);
    // Without a frame above, the tap has only cleared the focus.
    if (!host)
        return;
    if (layoutDirection() == Qt::RightToLeft)
        host->openEndDrawer();
    else
        host->openStartDrawer();
}
