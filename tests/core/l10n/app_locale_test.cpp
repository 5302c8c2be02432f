/*
 * Checks how AppLocale reads a language tag and which codes it then reports. parse() accepts
 * hyphens or underscores as separators, and the accessors, toString() and == all work from the
 * canonical form, so the way a tag was spelled no longer shows. Each case parses its own tag, so
 * no state passes between the tests.
 */
#include "core/l10n/app_locale.h"

#include <gtest/gtest.h>

namespace {

struct ParseCase {
    const char* tag;
    const char* language; // canonical
    const char* script;
    const char* country; // canonical
    const char* text;
};

TEST(AppLocale, ParsesTagsAndReadsCanonicalCodes)
{
    // Deprecated codes are replaced on both sides: "in" is read back as "id", and the country of
    // "de-DD" as "DE". Letter case is put right ("zh_hant_tw" gives zh, Hant, TW), and whatever
    // follows "." or "@", like the variant "posix", is left out of the text.
    const ParseCase cases[] = {
        {"en", "en", "", "", "en"},
        {"pt-BR", "pt", "", "BR", "pt_BR"},
        {"zh-Hant-TW", "zh", "Hant", "TW", "zh_Hant_TW"},
        {"zh_hant_tw", "zh", "Hant", "TW", "zh_Hant_TW"},
        {"en_US.UTF-8", "en", "", "US", "en_US"},
        {"de_DE@euro", "de", "", "DE", "de_DE"},
        {"es-419", "es", "", "419", "es_419"},
        {"in-ID", "id", "", "ID", "id_ID"},
        {"iw_IL", "he", "", "IL", "he_IL"},
        {"ji", "yi", "", "", "yi"},
        {"jw", "jv", "", "", "jv"},
        {"mo-MD", "ro", "", "MD", "ro_MD"},
        {"kzj", "dtp", "", "", "dtp"},
        {"my-BU", "my", "", "MM", "my_MM"},
        {"de-DD", "de", "", "DE", "de_DE"},
        {"fr-FX", "fr", "", "FR", "fr_FR"},
        {"pt-TP", "pt", "", "TL", "pt_TL"},
        {"ar-YD", "ar", "", "YE", "ar_YE"},
        {"fr-ZR", "fr", "", "CD", "fr_CD"},
        {"sr-Latn", "sr", "Latn", "", "sr_Latn"},
        {"en-US-posix", "en", "", "US", "en_US"},
    };
    for (const auto& c : cases) {
        const AppLocale locale = AppLocale::parse(QString::fromUtf8(c.tag));
        EXPECT_EQ(locale.languageCode().toStdString(), c.language) << c.tag;
        EXPECT_EQ(locale.scriptCode().toStdString(), c.script) << c.tag;
        EXPECT_EQ(locale.countryCode().toStdString(), c.country) << c.tag;
        EXPECT_EQ(locale.toString().toStdString(), c.text) << c.tag;
    }
}

TEST(AppLocale, MalformedTagsGiveNoLanguage)
{
    // "_US" names a country but still leaves the language empty; "e" is too short to be one and
    // "toolonglanguage" too long.
    for (const char* tag : {"", "-", "_US", "1234", "e", "en!", "toolonglanguage"})
        EXPECT_TRUE(AppLocale::parse(QString::fromUtf8(tag)).languageCode().isEmpty()) << tag;
}

TEST(AppLocale, EqualityComparesCanonicalLanguageAndCountryButExactScript)
{
    EXPECT_EQ(AppLocale::parse(u"in-ID"), AppLocale::parse(u"id-ID"));
    EXPECT_EQ(AppLocale::parse(u"iw"), AppLocale::parse(u"he"));
    EXPECT_EQ(AppLocale::parse(u"de-DD"), AppLocale::parse(u"de-DE"));
    // A script that is not given is not filled in, so "zh" equals neither script form.
    EXPECT_FALSE(AppLocale::parse(u"zh-Hant") == AppLocale::parse(u"zh"));
    EXPECT_FALSE(AppLocale::parse(u"zh-Hant") == AppLocale::parse(u"zh-Hans"));
    EXPECT_FALSE(AppLocale::parse(u"pt-BR") == AppLocale::parse(u"pt"));
}

} // namespace
