/*
 * Turns one question into an expandable card with a telemetry callback.
 */
#include "core/ui/info/views/faq_card.h"

#include "core/ui/info/view_models/info_telemetry.h"
#include "core/ui/info/views/faq_answer.h"
#include "core/ui/widgets/style/app_scale.h"

// The callback copies the id, since the item may be gone when the card is opened.
FaqCard::FaqCard(const FaqItem& item, QWidget* parent)
    : ExpandableInfoCard(
        new StyledText(item.question, AppScale::cardTitle(parent)), nullptr, {new FaqAnswer(item, parent)},
        [id = item.id] { InfoTelemetry::trackFaqItemOpened(id); }, parent)
    , _id(item.id)
{
    setObjectName(QStringLiteral("FaqCard_") + item.id);
    setAccessibleName(item.question);
}
