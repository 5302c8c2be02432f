#pragma once

#include "core/ui/info/views/faq_item.h"
#include "core/ui/widgets/layout/expandable_info_card.h"

// A question as an expandable card: the question as its title, the answer inside. Each opening
// records the question's "faq_item_opened" span; closing records nothing.
class FaqCard final : public ExpandableInfoCard {
    Q_OBJECT
public:
    // `parent` also gives the sizes.
    FaqCard(const FaqItem& item, QWidget* parent);

    const QString& faqId() const { return _id; }

private:
    QString _id;
};
