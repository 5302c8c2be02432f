/*
 * Maps a locale to a catalogue file code and creates the catalogue for it, or answers an error
 * text naming the locale.
 */
#include "core/l10n/app_localizations.h"

#include "core/l10n/catalogue_languages.h"

namespace {

const QStringView kLanguageCodes[] = {
    u"ar", u"da", u"en", u"es", u"fil", u"fr", u"he", u"id", u"it", u"ja", u"ko", u"pt", u"th", u"tr", u"zh",
};

} // namespace

QString catalogueCodeFor(const AppLocale& locale)
{
    const QString language = locale.languageCode();
    // Tested before the list, where plain "zh" would match first. Either condition is enough, so
    // zh_Hans_TW also gives "zh_Hant".
    if (language == u"zh" && (locale.scriptCode() == u"Hant" || locale.countryCode() == u"TW"))
        return QStringLiteral("zh_Hant");
    for (QStringView code : kLanguageCodes) {
        if (code == language)
            return language;
    }
    return {};
}

AppLocalizationsLookup lookupAppLocalizations(const AppLocale& locale)
{
    const QString code = catalogueCodeFor(locale);
    // An unknown language and a known one whose catalogue is not built both leave this pointer
    // null and reach the same error.
    if (std::unique_ptr<AppLocalizations> catalogue = code.isEmpty() ? nullptr : createCatalogue(code))
        return catalogue;
    return Failure{QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"") + locale.toString()
                   + QStringLiteral("\". This is a fault of the application's language set-up; please "
                                    "report it to the Kelvara team together with your system language.")};
}
