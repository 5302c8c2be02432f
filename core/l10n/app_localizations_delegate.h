#pragma once

#include "core/l10n/app_localizations.h"

// Connects the catalogue to the localization scope of the root view: the scope asks whether a
// resolved locale is supported, loads its catalogue and asks, when the delegate is replaced,
// whether to reload. Stateless; one constant instance serves the whole application.
class AppLocalizationsDelegate {
public:
    static const AppLocalizationsDelegate& instance();

    // True when the locale's canonical language is one of the catalogue's fifteen languages
    // (whose texts are built in); the script and country are not looked at.
    bool isSupported(const AppLocale& locale) const;

    // The catalogue of a resolved locale, at once (no waiting): lookupAppLocalizations(locale).
    AppLocalizationsLookup load(const AppLocale& locale) const;

    // Replacing the delegate never reloads the catalogue.
    bool shouldReload(const AppLocalizationsDelegate& old) const;
};
