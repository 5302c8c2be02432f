#pragma once

// The typed message catalogue. The class AppLocalizations, with one member per message key, and
// its language classes AppLocalizationsEn ... AppLocalizationsZhTw are generated at build time
// from core/l10n/app_<code>.json (see core/cmake/l10n.cmake).
#include "core/l10n/app_localizations_messages.h"

#include "core/l10n/app_locale.h"

#include "core/utils/outcome.h"

#include <QString>

#include <memory>

// The result of a catalogue lookup: a new catalogue, or the unsupported-locale error text.
using AppLocalizationsLookup = Outcome<std::unique_ptr<AppLocalizations>>;

// The catalogue for a resolved locale, by canonical codes: Chinese with the script Hant or the
// country TW gives the Traditional catalogue; otherwise the language alone picks the class.
// Any other language answers the error "AppLocalizations.delegate failed to load unsupported
// locale "<locale>". ..." and no catalogue.
AppLocalizationsLookup lookupAppLocalizations(const AppLocale& locale);

// The file code of the catalogue language a locale maps to ("zh_Hant" for zh-Hant and zh-TW),
// or an empty text when the language is not one of the catalogue's.
QString catalogueCodeFor(const AppLocale& locale);
