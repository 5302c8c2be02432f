#pragma once

#include "core/l10n/app_locale.h"

#include <QList>

// Picks the active locale from the user's preferred locales (most preferred first) and the
// application's supported locales, by the standard rule: an exact match takes the preferred
// locale itself; else the first supported entry with the same language and script, else with
// the same language and country; a language-only match of the first preferred locale is taken
// at once unless the second preferred locale has the same language, otherwise it waits as a
// candidate that any later preferred locale without a better match takes. When the list is
// exhausted: the language candidate, else the first supported entry of a preferred country,
// else the first supported entry. Codes are compared in canonical form.
// An empty `supported` list gives a default locale (empty language).
AppLocale resolveAppLocale(const QList<AppLocale>& preferred, const QList<AppLocale>& supported);

// The application's supported locales, in order: en, es, ja, tr, ar, id, pt, fr, fil, th, he,
// it, ko, da, zh and zh with the script Hant; only those whose texts are built in.
QList<AppLocale> supportedAppLocales();
