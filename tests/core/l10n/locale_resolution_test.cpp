/*
 * Feeds lists of preferred locales to resolveAppLocale together with a supported list and compares
 * the chosen entry through toString(), so that a failure prints a readable code. Most cases use
 * hand-written supported lists and therefore hold whichever catalogues the build contains. The
 * last test alone looks at the real list from supportedAppLocales() and ties it to the built
 * catalogues.
 */
#include "core/l10n/locale_resolution.h"

#include "core/l10n/catalogue_languages.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// The application's supported list, in its order.
QList<AppLocale> applicationList()
{
    // en has to stay first: an empty or wholly unmatched preferred list resolves to the first
    // entry.
    QList<AppLocale> list;
    for (const char* tag :
         {"en", "es", "ja", "tr", "ar", "id", "pt", "fr", "fil", "th", "he", "it", "ko", "da", "zh", "zh-Hant"})
        list.append(AppLocale::parse(QString::fromUtf8(tag)));
    return list;
}

QList<AppLocale> locales(const QStringList& tags)
{
    QList<AppLocale> list;
    for (const QString& tag : tags)
        list.append(AppLocale::parse(tag));
    return list;
}

struct ResolveCase {
    const char* name;
    QStringList preferred;
    const char* resolved; // AppLocale::toString()
};

TEST(LocaleResolution, PicksTheSupportedEntryByTheStandardRule)
{
    // A language match is held back while the next preferred locale has the same language. zh-CN
    // alone gives zh, but followed by zh-Hant-TW it gives zh_Hant; pt-BR followed by zh-Hant-TW
    // gives pt at once.
    const ResolveCase cases[] = {
        {"exactMatch", {"ja"}, "ja"},
        {"countryOfSupportedLanguage", {"pt-BR"}, "pt"},
        {"englishVariant", {"en-AU"}, "en"},
        {"traditionalTaiwan", {"zh-Hant-TW"}, "zh_Hant"},
        {"traditionalHongKong", {"zh-Hant-HK"}, "zh_Hant"},
        {"simplifiedChina", {"zh-CN"}, "zh"},
        {"simplifiedScriptChina", {"zh-Hans-CN"}, "zh"},
        {"unsupportedFallsBackToEnglish", {"de-DE"}, "en"},
        {"laterPreferredLanguage", {"de-DE", "fr-FR"}, "fr"},
        {"firstLanguageMatchTakenAtOnce", {"pt-BR", "zh-Hant-TW"}, "pt"},
        {"sameLanguageNextWaitsForBetterMatch", {"zh-CN", "zh-Hant-TW"}, "zh_Hant"},
        {"candidateTakenByLaterLocale", {"fr-CA", "fr-BE", "de-DE"}, "fr"},
        {"deprecatedIndonesian", {"in-ID"}, "id"},
        {"deprecatedHebrew", {"iw-IL"}, "he"},
        {"filipino", {"fil-PH"}, "fil"},
        {"emptyListTakesFirst", {}, "en"},
        {"unknownEverywhere", {"xx", "yy-ZZ"}, "en"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolveAppLocale(locales(c.preferred), applicationList()).toString().toStdString(), c.resolved)
            << c.name;
}

TEST(LocaleResolution, ExactMatchAnswersThePreferredLocaleItself)
{
    // Parsing turns the deprecated code in into id on both sides, so the two match exactly and the
    // answer keeps its region.
    const QList<AppLocale> supported = locales({"en", "in-ID"});
    const AppLocale resolved = resolveAppLocale(locales({"in-ID"}), supported);
    EXPECT_EQ(resolved.toString(), u"id_ID");
}

TEST(LocaleResolution, CountryCandidateWhenNoLanguageMatches)
{
    const QList<AppLocale> supported = locales({"en", "pt-BR", "es-MX"});
    // No entry speaks German, so the shared country BR selects pt-BR.
    EXPECT_EQ(resolveAppLocale(locales({"de-BR"}), supported).toString(), u"pt_BR");
    // The first preferred country that matches is kept.
    EXPECT_EQ(resolveAppLocale(locales({"de-MX", "nl-BR"}), supported).toString(), u"es_MX");
    // A later language match wins over an earlier country candidate.
    EXPECT_EQ(resolveAppLocale(locales({"de-MX", "pt"}), supported).toString(), u"pt_BR");
}

TEST(LocaleResolution, SupportedListFollowsTheApplicationOrderAndTheBuiltLanguages)
{
    const QList<AppLocale> list = supportedAppLocales();
    // Asserted, because first() must not be called on an empty list.
    ASSERT_FALSE(list.isEmpty());
    EXPECT_EQ(list.first().toString(), u"en");
    QStringList built;
    for (const AppLocale& locale : list)
        built.append(locale.toString());
    // Filtering the full list by what is built keeps its order and lets the test pass in a build
    // with fewer languages.
    QStringList expected;
    for (const AppLocale& locale : applicationList()) {
        const QString code = locale.toString();
        if (isCatalogueBuilt(code))
            expected.append(code);
    }
    EXPECT_EQ(built, expected);
    // Catches a built catalogue that neither list names, which the comparison above cannot see.
    EXPECT_EQ(list.size(), qsizetype(builtCatalogueLanguages().size()));
}

} // namespace
