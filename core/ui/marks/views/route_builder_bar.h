#pragma once

#include "core/ui/marks/views/route_bar_placement.h"

class RouteViewModel;
class StyledText;

// The bar of the route being built or the distance being measured: the length so far and the
// live distance to the map centre or the pointer, at the right end in the monospaced style. Shown
// while the route builder is busy; it has no close control (a tap on the map ends building).
class RouteBuilderBar final : public RouteBarPlacement {
    Q_OBJECT
public:
    // `routes` must outlive the bar; `area` is the map area.
    RouteBuilderBar(RouteViewModel& routes, QWidget* area);

    // The text shown; empty when hidden or when there is nothing to show yet.
    QString text() const;

private:
    void rebuild();

    RouteViewModel& _routes;
    StyledText* _text = nullptr;
};
