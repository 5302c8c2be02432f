#pragma once

class QWidget;

// A page frame with navigation drawers at its start and end edges; the menu button opens the
// drawer of the nearest one above it.
class DrawerHost {
public:
    virtual ~DrawerHost() = default;
    virtual void openStartDrawer() = 0;
    virtual void openEndDrawer() = 0;

    // The nearest widget at or above `from` that is a DrawerHost, or nullptr.
    static DrawerHost* nearest(QWidget* from);
};
