// The built-in questions: fourteen, in their fixed order, named by their question keys in every
// language, each answer in the language of the catalogue.
#include "app/shell/faq_data.h"
#include "core/l10n/catalogue_languages.h"

#include <gtest/gtest.h>

namespace {

TEST(FaqData, FourteenQuestionsInOrderWithTheSameIdsInEveryLanguage)
{
    const QStringList ids{"faqInstrumentsQuestion",     "faqOfflineQuestion",         "faqSstQuestion",
                          "faqChlorophyllQuestion",     "faqMixedLayerDepthQuestion", "faqSeaSurfaceHeightQuestion",
                          "faqAcronymsQuestion",        "faqMissingDataQuestion",     "faqBestSourceQuestion",
                          "faqUpdateFrequencyQuestion", "faqTimezoneQuestion",        "faqBathymetryQuestion",
                          "faqBoundariesQuestion",      "faqWeatherQuestion"};
    const QList<FaqItem> english = getFaqData(*createCatalogue(u"en"));
    ASSERT_EQ(english.size(), 14);
    EXPECT_EQ(english[0].question, "How do I connect ship instruments?");
    EXPECT_EQ(english[13].question, "How accurate are marine weather reports?");
    EXPECT_TRUE(english[2].answer.startsWith("Sea Surface Temperature (SST)"));
    for (const CatalogueLanguage& language : builtCatalogueLanguages()) {
        SCOPED_TRACE(language.code.toString().toStdString());
        const QList<FaqItem> items = getFaqData(*language.create());
        QStringList got;
        for (const FaqItem& item : items) {
            got << item.id;
            EXPECT_FALSE(item.question.isEmpty());
            EXPECT_FALSE(item.answer.isEmpty());
            EXPECT_FALSE(item.icon.has_value());
        }
        EXPECT_EQ(got, ids);
        // The instruments answer names the product; the missing-data answer keeps its paragraphs.
        EXPECT_TRUE(items[0].answer.contains("Kelvara"));
        EXPECT_EQ(items[7].answer.count("\n\n"), 1);
    }
}

} // namespace
