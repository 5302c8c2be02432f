#pragma once

#include "core/ui/info/views/faq_item.h"
#include "core/ui/widgets/style/styled_text.h"

// A question's answer as one plain text, line breaks included, in the secondary body style.
class FaqAnswer final : public StyledText {
    Q_OBJECT
public:
    // `context` gives the sizes (the screen the answer is made for).
    FaqAnswer(const FaqItem& item, const QWidget* context, QWidget* parent = nullptr);
};
