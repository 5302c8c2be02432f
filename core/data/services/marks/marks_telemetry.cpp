#include "core/data/services/marks/marks_telemetry.h"

#include "core/utils/telemetry/telemetry_service.h"

namespace {

void trackAnnotation(const QString& spanName, const QString& annotationId, const QString& title, GeoPoint position)
{
    TelemetryService::record(spanName, {
                                           {QStringLiteral("lat"), position.lat},
                                           {QStringLiteral("lng"), position.lon},
                                           {QStringLiteral("annotation_id"), annotationId},
                                           {QStringLiteral("annotation_title"), title},
                                       });
}

} // namespace

void MarksTelemetry::trackAnnotationSaved(const QString& annotationId, const QString& title, GeoPoint position)
{
    trackAnnotation(QStringLiteral("annotation_saved"), annotationId, title, position);
}

void MarksTelemetry::trackNavigateTapped(const QString& annotationId, const QString& title, GeoPoint position)
{
    trackAnnotation(QStringLiteral("navigate_tapped"), annotationId, title, position);
}
