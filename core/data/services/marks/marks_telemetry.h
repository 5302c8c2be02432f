#pragma once

#include "core/utils/geo/geo_point.h"

#include <QString>

// The spans of marked points: "annotation_saved" when a point is saved and "navigate_tapped"
// when the user asks to navigate to one, each with "lat", "lng" (doubles), "annotation_id" and
// "annotation_title".
class MarksTelemetry {
public:
    static void trackAnnotationSaved(const QString& annotationId, const QString& title, GeoPoint position);
    static void trackNavigateTapped(const QString& annotationId, const QString& title, GeoPoint position);
};
