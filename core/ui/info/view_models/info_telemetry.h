#pragma once

#include <QString>

// The span of the information screen's questions.
class InfoTelemetry {
public:
    // "faq_item_opened" with "faq_id" (the item's question message key).
    static void trackFaqItemOpened(const QString& faqId);
};
