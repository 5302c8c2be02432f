#pragma once

#include "core/ui/info/views/faq_item.h"

#include <QList>

class AppLocalizations;

// The fourteen questions of the information screen with their answers, in `texts`' language and
// in their fixed order; each item's id is its question's message key.
QList<FaqItem> getFaqData(const AppLocalizations& texts);
