#pragma once

#include "core/ui/marks/view_models/annotation_view_model.h"
#include "core/ui/marks/views/route_bar_placement.h"

#include <functional>
#include <vector>

class AnnotationViewModel;
class RouteViewModel;
class StyledText;

// The sheet of the selected route: share and delete actions and the route's length. Shown
// while a route is selected with its details; it closes when the map clears the selection or
// the route is deleted (delete takes the route and all its points, without asking).
class RouteDetailsSheet final : public RouteBarPlacement {
    Q_OBJECT
public:
    // Shares the route's points (in route order) under a subject (ShareService::shareRoute).
    using ShareRoute = std::function<void(std::vector<MapAnnotation> points, QString subject)>;

    // The view models must outlive the sheet; `area` is the map area.
    RouteDetailsSheet(RouteViewModel& routes, AnnotationViewModel& annotations, ShareRoute shareRoute, QWidget* area);

    QString text() const;
    // The actions, as the buttons run them.
    void shareRoute();
    void deleteRoute();

private:
    void rebuild();

    RouteViewModel& _routes;
    AnnotationViewModel& _annotations;
    ShareRoute _share;
    StyledText* _text = nullptr;
};
