/*
 * Chooses the active locale by indexing the supported list under several keys, then walking the
 * preferred list once. Stronger matches return at once, while weaker ones are remembered as
 * candidates for later. supportedAppLocales() supplies a list limited to built catalogues, and its
 * order settles ties and the final fallback.
 */
#include "core/l10n/locale_resolution.h"

#include "core/l10n/catalogue_languages.h"

#include <QHash>

#include <optional>

namespace {

QString key(const QString& a, const QString& b = {}, const QString& c = {})
{
    // The separator keeps the fields apart, so a language with only a script and one with only a
    // country cannot share a key.
    return a + u'\x1f' + b + u'\x1f' + c;
}

} // namespace

AppLocale resolveAppLocale(const QList<AppLocale>& preferred, const QList<AppLocale>& supported)
{
    if (supported.isEmpty())
        return {};
    if (preferred.isEmpty())
        return supported.first();

    QHash<QString, AppLocale> all;
    QHash<QString, AppLocale> byLanguageAndScript;
    QHash<QString, AppLocale> byLanguageAndCountry;
    QHash<QString, AppLocale> byLanguage;
    QHash<QString, AppLocale> byCountry;
    for (const AppLocale& s : supported) {
        all.insert(key(s.languageCode(), s.scriptCode(), s.countryCode()), s);
        // The first entry wins each key.
        if (!byLanguageAndScript.contains(key(s.languageCode(), s.scriptCode())))
            byLanguageAndScript.insert(key(s.languageCode(), s.scriptCode()), s);
        if (!byLanguageAndCountry.contains(key(s.languageCode(), s.countryCode())))
            byLanguageAndCountry.insert(key(s.languageCode(), s.countryCode()), s);
        if (!byLanguage.contains(s.languageCode()))
            byLanguage.insert(s.languageCode(), s);
        if (!byCountry.contains(s.countryCode()))
            byCountry.insert(s.countryCode(), s);
    }

    std::optional<AppLocale> languageCandidate;
    std::optional<AppLocale> countryCandidate;
    for (qsizetype i = 0; i < preferred.size(); ++i) {
        const AppLocale& user = preferred[i];
        // The user's own locale is returned, not the supported entry, so a preferred "iw" stays
        // stored as "iw" when "he" is supported.
        if (all.contains(key(user.languageCode(), user.scriptCode(), user.countryCode())))
            return user;
        // Script is tried before country: zh_Hant_HK takes a supported zh_Hant ahead of a zh_HK.
        if (user.hasScript()) {
            const auto it = byLanguageAndScript.constFind(key(user.languageCode(), user.scriptCode()));
            if (it != byLanguageAndScript.constEnd())
                return *it;
        }
        if (user.hasCountry()) {
            const auto it = byLanguageAndCountry.constFind(key(user.languageCode(), user.countryCode()));
            if (it != byLanguageAndCountry.constEnd())
                return *it;
        }
        // The candidate comes from an earlier preference. With de and fr supported and sv, de_AT,
        // fr_CH preferred, de waits during de_AT and is taken here at fr_CH; a plain fr would have
        // matched exactly above and won.
        if (languageCandidate)
            return *languageCandidate;
        if (const auto it = byLanguage.constFind(user.languageCode()); it != byLanguage.constEnd()) {
            languageCandidate = *it;
            const bool nextHasSameLanguage = i + 1 < preferred.size()
                                             && preferred[i + 1].languageCode() == user.languageCode();
            // With pt and pt_BR supported, pt_PT followed by pt_BR must not settle for pt here,
            // because the next round finds pt_BR exactly.
            if (i == 0 && !nextHasSameLanguage)
                return *languageCandidate;
        }
        // Supported entries without a country are indexed under an empty code, so a user locale
        // without one must not be looked up.
        if (!countryCandidate && user.hasCountry()) {
            if (const auto it = byCountry.constFind(user.countryCode()); it != byCountry.constEnd())
                countryCandidate = *it;
        }
    }
    if (languageCandidate)
        return *languageCandidate;
    if (countryCandidate)
        return *countryCandidate;
    return supported.first();
}

QList<AppLocale> supportedAppLocales()
{
    // Catalogue file codes in the order of the supported list; "zh_Hant" reads as zh, script Hant.
    static const QStringView kOrder[] = {
        u"en",  u"es", u"ja", u"tr", u"ar", u"id", u"pt", u"fr",
        u"fil", u"th", u"he", u"it", u"ko", u"da", u"zh", u"zh_Hant",
    };
    QList<AppLocale> result;
    // Order matters: the first built entry is the last resort, and zh before zh_Hant makes zh the
    // language-only match for Chinese when both are built.
    for (QStringView code : kOrder) {
        if (isCatalogueBuilt(code))
            result.append(AppLocale::parse(code));
    }
    return result;
}
