/*
 * Climbs the parent chain from a widget, itself included, to the first DrawerHost.
 */
#include "core/ui/widgets/layout/drawer_host.h"

#include <QWidget>

DrawerHost* DrawerHost::nearest(QWidget* from)
{
    for (QWidget* node = from; node; node = node->parentWidget()) {
        if (auto* host = dynamic_cast<DrawerHost*>(node))
            return host;
    }
    return nullptr;
}
