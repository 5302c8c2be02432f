#pragma once

#include <QString>

#include <vector>

class RouteViewModel;

// The route builder bar's text: with fewer than two points only the live distance (to the map
// centre or the pointer) when there is one above 0.1 m, else nothing; from two points the
// length so far, then "  +  " and the live distance when there is one. Distances in the user's
// unit ("5.0 km  +  3.0 km").
QString routeBuilderText(const RouteViewModel& routes);

// The route sheet's text for the selected route: its length in the user's unit; empty when no
// route is selected.
QString routeDetailsText(const RouteViewModel& routes);

class AnnotationViewModel;
struct MapRoute;
struct MapAnnotation;

// The marked points of a route in its order, skipping ids without a point (what its share sends).
std::vector<MapAnnotation> routeSharePoints(const AnnotationViewModel& annotations, const MapRoute& route);
