/*
 * Answers the scope's questions about a locale by forwarding to the catalogue lookup, keeping no
 * state of its own.
 */
#include "core/l10n/app_localizations_delegate.h"

#include "core/l10n/catalogue_languages.h"

const AppLocalizationsDelegate& AppLocalizationsDelegate::instance()
{
    static const AppLocalizationsDelegate kDelegate;
    return kDelegate;
}

bool AppLocalizationsDelegate::isSupported(const AppLocale& locale) const
{
    // Only the language decides: zh-TW is supported as soon as Chinese is.
    const QString code = catalogueCodeFor(AppLocale(locale.languageCode()));
    // Both tests are needed: the first recognises the language, the second confirms that its texts
    // are in this build.
    return !code.isEmpty() && isCatalogueBuilt(code);
}

AppLocalizationsLookup AppLocalizationsDelegate::load(const AppLocale& locale) const
{
    return lookupAppLocalizations(locale);
}

bool AppLocalizationsDelegate::shouldReload(const AppLocalizationsDelegate&) const
{
    return false;
}
