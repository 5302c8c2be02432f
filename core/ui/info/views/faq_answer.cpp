/*
 * Fills a styled text with an item's answer, sized by the context widget.
 */
#include "core/ui/info/views/faq_answer.h"

#include "core/ui/widgets/style/app_scale.h"

FaqAnswer::FaqAnswer(const FaqItem& item, const QWidget* context, QWidget* parent) : StyledText(parent)
{
    setObjectName(QStringLiteral("FaqAnswer"));
    setStyle(AppScale::bodySecondary(context));
    setText(item.answer);
}
