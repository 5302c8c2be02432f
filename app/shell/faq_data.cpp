/*
 * Turns a fixed table of message getters into the question list: getFaqData() walks the table and
 * calls both getters of an entry on the given catalogue, so the texts are in that catalogue's
 * language at the time of the call.
 */
#include "app/shell/faq_data.h"

#include "core/l10n/app_localizations.h"

namespace {

struct FaqKeys {
    const char* id;
    QString (AppLocalizations::*question)() const;
    QString (AppLocalizations::*answer)() const;
};

// Builds the three fields from one name, so id and getters cannot drift apart: faqSst gives the id
// "faqSstQuestion" and the getters faqSstQuestion() and faqSstAnswer().
#define KELVARA_FAQ(name)                                                                                              \
    {                                                                                                                  \
#name "Question", &AppLocalizations::name##Question, &AppLocalizations::name##Answer                           \
    }

const FaqKeys kFaq[] = {
    KELVARA_FAQ(faqInstruments),     KELVARA_FAQ(faqOffline),         KELVARA_FAQ(faqSst),
    KELVARA_FAQ(faqChlorophyll),     KELVARA_FAQ(faqMixedLayerDepth), KELVARA_FAQ(faqSeaSurfaceHeight),
    KELVARA_FAQ(faqAcronyms),        KELVARA_FAQ(faqMissingData),     KELVARA_FAQ(faqBestSource),
    KELVARA_FAQ(faqUpdateFrequency), KELVARA_FAQ(faqTimezone),        KELVARA_FAQ(faqBathymetry),
    KELVARA_FAQ(faqBoundaries),      KELVARA_FAQ(faqWeather),
};

#undef KELVARA_FAQ

} // namespace

QList<FaqItem> getFaqData(const AppLocalizations& texts)
{
    QList<FaqItem> items;
    items.reserve(std::size(kFaq));
    for (const FaqKeys& keys : kFaq)
        items.append({QString::fromLatin1(keys.id), (texts.*keys.question)(), (texts.*keys.answer)(), std::nullopt});
    return items;
}
