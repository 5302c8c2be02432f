/*
 * Holds the shared map ids once as constants and once more in a table that pairs each with its
 * boot key. toBootJson walks that table, so a constant missing from it never reaches the page. A
 * new id therefore needs a constant, a table entry and a larger array size: too small a size does
 * not compile, while too large a one leaves blank pairs that would add an entry with an empty key.
 */
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <string_view>
#include <utility>

// Ids of every source, layer and image that the application and the map page share.
// The page receives them in the boot object under "layerIds"; the application names the
// GeoJSON sources by the same ids when it replaces their data.
class MapLayerIds {
public:
    // The constants are the values themselves, so a change here reaches the boot object without
    // touching the table.
    static constexpr std::string_view kAnnotationSource = "annotation-source";
    // The annotation radii in MapOverlayExpressions are meant for a pair like this: at zoom 19 an
    // unselected point gets 7 below and 6.5 on top, which leaves a thin ring of the lower circle.
    static constexpr std::string_view kAnnotationLayerBottom = "annotation-layer-bottom";
    static constexpr std::string_view kAnnotationLayerTop = "annotation-layer-top";
    static constexpr std::string_view kAnnotationLayerLabel = "annotation-layer-label";
    static constexpr std::string_view kNavigationSource = "navigation-source";
    static constexpr std::string_view kNavigationLayerOutline = "navigation-layer-outline";
    static constexpr std::string_view kNavigationLayerCore = "navigation-layer-core";
    static constexpr std::string_view kCourseSource = "course-source";
    static constexpr std::string_view kCourseLayerOutline = "course-layer-outline";
    static constexpr std::string_view kCourseLayerCore = "course-layer-core";
    static constexpr std::string_view kRouteSource = "route-source";
    // The matching routeHitWidth runs from 20 to 30 pixels where the outline runs from 2 to 6, so
    // a thin line can be hit without precise aim.
    static constexpr std::string_view kRouteLayerHit = "route-layer-hit";
    static constexpr std::string_view kRouteLayerOutline = "route-layer-outline";
    static constexpr std::string_view kRouteLayerCore = "route-layer-core";
    static constexpr std::string_view kRouteLayerLabel = "route-layer-label";
    static constexpr std::string_view kRouteBuilderSource = "route-builder-source";
    static constexpr std::string_view kRouteBuilderLayer = "route-builder-layer";
    static constexpr std::string_view kBreadcrumbSource = "breadcrumb-source";
    static constexpr std::string_view kBreadcrumbLayerBg = "breadcrumb-layer-bg";
    static constexpr std::string_view kBreadcrumbLayerFg = "breadcrumb-layer-fg";
    // Like the other GeoJSON source ids, this can be passed to MapSurface::setSourceData or, with
    // the data already written as text, to setSourceDataText.
    static constexpr std::string_view kAisSource = "ais-source";
    static constexpr std::string_view kAisLayer = "ais-layer";
    static constexpr std::string_view kAisIconSelected = "ais-vessel-icon-selected";
    static constexpr std::string_view kAisIconDefault = "ais-vessel-icon-default";
    // The species preview page spells out "bathymetry-source", "bathymetry-layer" and
    // "country-boundaries" in its own script, so a change to these ids does not carry over to it.
    static constexpr std::string_view kBathymetrySource = "bathymetry-source";
    static constexpr std::string_view kBathymetryLayer = "bathymetry-layer";
    static constexpr std::string_view kDepthContourSource = "depth-contour-source";
    // Has no "-source" or "-layer" ending, so code must not tell the kind of an id from its
    // suffix.
    static constexpr std::string_view kIsobaths = "isobaths";
    static constexpr std::string_view kEezSource = "eez-source";
    static constexpr std::string_view kEezLayer = "eez-layer";
    // Written with an underscore, unlike its neighbours; ids are compared exactly, so the spelling
    // matters.
    static constexpr std::string_view kEezLabel = "eez_label";
    static constexpr std::string_view kDemSource = "dem-source";
    // A layer of the vendor's base-map style (land); the page never adds it.
    static constexpr std::string_view kCountryBoundaries = "country-boundaries";
    // Separate from the depth contour source, so data contours can be replaced or removed without
    // touching the isobaths.
    static constexpr std::string_view kDataContourSource = "data-contour-source";
    static constexpr std::string_view kDataContourLayer = "data-contour-layer";

    // Boot keys and ids, in the order the boot object lists them.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 35> kBootEntries{{
        {"annotationSource", kAnnotationSource},
        {"annotationLayerBottom", kAnnotationLayerBottom},
        {"annotationLayerTop", kAnnotationLayerTop},
        {"annotationLayerLabel", kAnnotationLayerLabel},
        {"navigationSource", kNavigationSource},
        {"navigationLayerOutline", kNavigationLayerOutline},
        {"navigationLayerCore", kNavigationLayerCore},
        {"courseSource", kCourseSource},
        {"courseLayerOutline", kCourseLayerOutline},
        {"courseLayerCore", kCourseLayerCore},
        {"routeSource", kRouteSource},
        {"routeLayerHit", kRouteLayerHit},
        {"routeLayerOutline", kRouteLayerOutline},
        {"routeLayerCore", kRouteLayerCore},
        {"routeLayerLabel", kRouteLayerLabel},
        {"routeBuilderSource", kRouteBuilderSource},
        {"routeBuilderLayer", kRouteBuilderLayer},
        {"breadcrumbSource", kBreadcrumbSource},
        {"breadcrumbLayerBg", kBreadcrumbLayerBg},
        {"breadcrumbLayerFg", kBreadcrumbLayerFg},
        {"aisSource", kAisSource},
        {"aisLayer", kAisLayer},
        {"aisIconSelected", kAisIconSelected},
        {"aisIconDefault", kAisIconDefault},
        {"bathymetrySource", kBathymetrySource},
        {"bathymetryLayer", kBathymetryLayer},
        {"depthContourSource", kDepthContourSource},
        {"isobaths", kIsobaths},
        {"eezSource", kEezSource},
        {"eezLayer", kEezLayer},
        {"eezLabel", kEezLabel},
        {"demSource", kDemSource},
        {"countryBoundaries", kCountryBoundaries},
        {"dataContourSource", kDataContourSource},
        {"dataContourLayer", kDataContourLayer},
    }};

    // Builds a new object at each call, with the boot keys as names and the ids as string values.
    static nlohmann::ordered_json toBootJson();
};
