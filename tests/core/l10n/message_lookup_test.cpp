/*
 * Checks the lookup of messages by key at run time and the fish table that depends on it.
 * messageLookup binds a catalogue into a callable from key to text, and getFishData calls it for
 * the species' names and descriptions, so passing another catalogue translates the same table. A
 * key that names no parameterless message gives an empty text instead of an error.
 */
#include "core/l10n/message_lookup.h"

#include "core/data/content/fish_table.h"
#include "core/l10n/app_localizations_en.h"

#include "tests/core/l10n/catalogue_test_support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(MessageLookup, AnswersPlainMessagesByKeyAndNothingElse)
{
    const AppLocalizationsEn en;
    const struct {
        const char* key;
        const char* expected;
    } cases[] = {
        {"navSettings", "Settings"},
        {"fishWahooName", "Wahoo"},
        {"fishGuideTitle", "PELAGIC HABITAT GUIDE"},
        {"pointDefaultName", ""}, // takes a parameter
        {"compassDirection", ""}, // a select message
        {"navsettings", ""},      // keys are case-sensitive
        {"noSuchMessage", ""},
        {"", ""},
    };
    const auto lookup = messageLookup(en);
    for (const auto& c : cases) {
        // Both entry points must agree: one is given the catalogue with each call, the other has
        // it bound.
        EXPECT_EQ(plainMessageText(en, QString::fromUtf8(c.key)).toStdString(), c.expected) << c.key;
        EXPECT_EQ(lookup(QString::fromUtf8(c.key)).toStdString(), c.expected) << c.key;
    }
}

TEST(MessageLookup, SpeciesTakeTheirNamesFromTheGivenCatalogue)
{
    const AppLocalizationsEn en;
    KELVARA_CATALOGUE_OR_SKIP(ja, "ja");
    const QList<FishInfo> english = getFishData(messageLookup(en));
    const QList<FishInfo> japanese = getFishData(messageLookup(*ja));
    // Asserted, since the fixed indexes below would otherwise run past the end.
    ASSERT_EQ(english.size(), kFishCount);
    ASSERT_EQ(japanese.size(), kFishCount);
    EXPECT_EQ(english[0].name, u"Atlantic Bluefin Tuna");
    EXPECT_EQ(japanese[0].name, QStringLiteral("タイセイヨウクロマグロ"));
    EXPECT_EQ(english[11].name, u"Wahoo");
    EXPECT_EQ(japanese[11].name, QStringLiteral("カマスサワラ"));
    EXPECT_EQ(english[5].description, en.fishMarlinBlueDescription());
    EXPECT_EQ(japanese[5].description, ja->fishMarlinBlueDescription());
    // Shows that the Japanese text is not the English one carried over.
    EXPECT_NE(japanese[5].description, english[5].description);
    for (int i = 0; i < kFishCount; ++i) {
        // The order does not depend on the language, so index i is the same species in both lists.
        EXPECT_EQ(english[i].baseData.id, japanese[i].baseData.id);
        EXPECT_NE(english[i].name, japanese[i].name) << i;
    }
}

TEST(MessageLookup, EverySpeciesHasANameAndADescriptionInEveryLanguage)
{
    for (const CatalogueLanguage& language : builtCatalogueLanguages()) {
        const auto catalogue = language.create();
        const std::string code = language.code.toString().toStdString();
        const QList<FishInfo> fish = getFishData(messageLookup(*catalogue));
        ASSERT_EQ(fish.size(), kFishCount) << code;
        for (const FishInfo& info : fish) {
            const std::string id = fishIdName(info.baseData.id).toStdString();
            EXPECT_FALSE(info.name.isEmpty()) << code << " " << id;
            // The strict comparison also catches a missing description: its size is 0, which is
            // greater than no name's size.
            EXPECT_GT(info.description.size(), info.name.size()) << code << " " << id;
        }
    }
}

} // namespace
