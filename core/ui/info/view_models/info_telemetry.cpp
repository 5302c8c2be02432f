/*
 * Records a named telemetry event that carries the opened question's id.
 */
#include "core/ui/info/view_models/info_telemetry.h"

#include "core/utils/telemetry/telemetry_service.h"

void InfoTelemetry::trackFaqItemOpened(const QString& faqId)
{
    TelemetryService::record(QStringLiteral("faq_item_opened"), {{QStringLiteral("faq_id"), faqId}});
}
