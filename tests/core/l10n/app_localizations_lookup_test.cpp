/*
 * Follows a locale from its tag to a catalogue object: catalogueCodeFor() picks the catalogue,
 * lookupAppLocalizations() creates it or answers an error text, and AppLocalizationsDelegate
 * offers the same through isSupported() and load(). The table is checked in two steps, because the
 * choice of code can be tested for every row, while an object can be created only for languages
 * this build contains. Tests that need a particular language skip when it is not built.
 */
#include "core/l10n/app_localizations.h"
#include "core/l10n/app_localizations_delegate.h"
#include "core/l10n/app_localizations_en.h"

#include "tests/core/l10n/catalogue_test_support.h"

#include <gtest/gtest.h>

namespace {

struct LookupCase {
    const char* locale;
    const char* code; // catalogue language, "" for unsupported
};

// For Chinese the country can outweigh the script: "zh-Hans-TW" goes to zh_Hant although it names
// Hans, while "zh-Hans-CN" stays with zh. "tl" is not treated as "fil", and "ji" is read as "yi",
// which has no catalogue.
const LookupCase kLookupCases[] = {
    {"en", "en"},
    {"en-AU", "en"},
    {"in-ID", "id"},
    {"iw-IL", "he"},
    {"zh-Hant-TW", "zh_Hant"},
    {"zh-Hant-HK", "zh_Hant"},
    {"zh-TW", "zh_Hant"},
    {"zh-Hans-TW", "zh_Hant"},
    {"zh-Hans-CN", "zh"},
    {"zh-CN", "zh"},
    {"zh", "zh"},
    {"fil", "fil"},
    {"pt-BR", "pt"},
    {"ja-JP", "ja"},
    {"ar-EG", "ar"},
    {"th", "th"},
    {"tr", "tr"},
    {"da-DK", "da"},
    {"ko", "ko"},
    {"it", "it"},
    {"fr-CA", "fr"},
    {"es-419", "es"},
    {"de", ""},
    {"de-DE", ""},
    {"tl", ""},
    {"ji", ""},
    {"", ""},
};

TEST(AppLocalizationsLookup, MapsCanonicalLanguageScriptAndCountryToTheCatalogue)
{
    int built = 0;
    for (const auto& c : kLookupCases) {
        const AppLocale locale = AppLocale::parse(QString::fromUtf8(c.locale));
        EXPECT_EQ(catalogueCodeFor(locale).toStdString(), c.code) << c.locale;
        // The code has been compared by now; a row without a catalogue, or whose catalogue is not
        // in this build, has nothing to create.
        if (*c.code == '\0' || !isCatalogueBuilt(QString::fromUtf8(c.code)))
            continue;
        const AppLocalizationsLookup result = lookupAppLocalizations(locale);
        // Stops the test here, because the next line dereferences the catalogue.
        ASSERT_TRUE(result) << c.locale;
        EXPECT_EQ(result.value()->languageCode().toStdString(), c.code) << c.locale;
        EXPECT_TRUE(result.error().isEmpty());
        ++built;
    }
    // Guards against a loop that skips every row. The rows "en" and "en-AU" both reach the English
    // catalogue, so English alone brings the count to 2.
    EXPECT_GE(built, 2); // English is always built
}

TEST(AppLocalizationsLookup, EnglishIsTheEnglishClass)
{
    const AppLocalizationsLookup result = lookupAppLocalizations(AppLocale::parse(u"en-GB"));
    ASSERT_TRUE(result);
    // The cast gives null if the lookup answered an object of another class, even one with the
    // same texts.
    EXPECT_NE(dynamic_cast<const AppLocalizationsEn*>(result.value().get()), nullptr);
    EXPECT_EQ(result.value()->navSettings(), u"Settings");
}

TEST(AppLocalizationsLookup, UnsupportedLanguageAnswersTheErrorText)
{
    const AppLocalizationsLookup result = lookupAppLocalizations(AppLocale::parse(u"de-DE"));
    EXPECT_FALSE(result);
    // The message quotes the locale in its toString() form, so the tag "de-DE" appears as "de_DE".
    const QString prefix = QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"de_DE\". ");
    EXPECT_TRUE(result.error().startsWith(prefix)) << result.error().toStdString();
    EXPECT_GT(result.error().size(), prefix.size() + 10); // followed by the advice sentence
}

TEST(AppLocalizationsLookup, EachLookupCreatesANewCatalogue)
{
    const AppLocalizationsLookup a = lookupAppLocalizations(AppLocale::parse(u"en"));
    const AppLocalizationsLookup b = lookupAppLocalizations(AppLocale::parse(u"en"));
    ASSERT_TRUE(a && b);
    // Both results are still held here, so equal addresses could only mean one shared object.
    EXPECT_NE(a.value().get(), b.value().get());
}

TEST(AppLocalizationsDelegate, SupportsTheCatalogueLanguagesOnly)
{
    const AppLocalizationsDelegate& delegate = AppLocalizationsDelegate::instance();
    EXPECT_TRUE(delegate.isSupported(AppLocale::parse(u"en")));
    EXPECT_TRUE(delegate.isSupported(AppLocale::parse(u"en-Latn-ZZ"))); // script, country ignored
    EXPECT_FALSE(delegate.isSupported(AppLocale::parse(u"de")));
    EXPECT_FALSE(delegate.isSupported(AppLocale::parse(u"de-DE")));
    // A default-constructed locale counts as unsupported.
    EXPECT_FALSE(delegate.isSupported(AppLocale()));
    // The loaded catalogue is there at once.
    const AppLocalizationsLookup loaded = delegate.load(AppLocale::parse(u"en-US"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded.value()->languageCode(), u"en");
}

TEST(AppLocalizationsDelegate, SupportsDeprecatedCodesAndFilipino)
{
    const AppLocalizationsDelegate& delegate = AppLocalizationsDelegate::instance();
    // All three catalogues have to be there before the checks start, since the load() results
    // below are dereferenced without a test of their own.
    for (const char* code : {"id", "he", "fil"}) {
        if (!isCatalogueBuilt(QString::fromUtf8(code)))
            GTEST_SKIP() << "texts of " << code << " not supplied yet";
    }
    EXPECT_TRUE(delegate.isSupported(AppLocale::parse(u"in-ID")));
    EXPECT_TRUE(delegate.isSupported(AppLocale::parse(u"iw-IL")));
    EXPECT_TRUE(delegate.isSupported(AppLocale::parse(u"fil")));
    EXPECT_EQ(delegate.load(AppLocale::parse(u"in-ID")).value()->languageCode(), u"id");
    EXPECT_EQ(delegate.load(AppLocale::parse(u"iw-IL")).value()->languageCode(), u"he");
}

TEST(AppLocalizationsDelegate, NeverReloads)
{
    // A separate instance and the delegate itself must both answer false.
    const AppLocalizationsDelegate other;
    EXPECT_FALSE(AppLocalizationsDelegate::instance().shouldReload(other));
    EXPECT_FALSE(AppLocalizationsDelegate::instance().shouldReload(AppLocalizationsDelegate::instance()));
}

TEST(AppLocalizationsLookup, TraditionalChineseRefinesSimplified)
{
    // The macro declares the variable and may leave the test from inside, so it has to stand
    // directly in the test body. After it the pointer is not null.
    KELVARA_CATALOGUE_OR_SKIP(simplified, "zh");
    KELVARA_CATALOGUE_OR_SKIP(traditional, "zh_Hant");
    EXPECT_EQ(simplified->layerChlorophyllShort(), QStringLiteral("叶绿素"));
    EXPECT_EQ(traditional->layerChlorophyllShort(), QStringLiteral("葉綠素"));
    // Texts the same in both scripts come from the simplified class.
    EXPECT_EQ(traditional->layerTrueColorShort(), QStringLiteral("真彩色"));
    EXPECT_EQ(simplified->layerTrueColorShort(), QStringLiteral("真彩色"));
}

} // namespace
