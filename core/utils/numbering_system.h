#pragma once

#include <QString>

#include <unicode/locid.h>

// The digits every number on every screen is written in, decided here once: Latin digits
// (0–9) in every language.
//
// Why: the catalogue writes its numbers in Latin digits in all sixteen languages (the Arabic
// texts say "50 م" and "25-28°C"), and most numbers on a screen are ours, not the locale's: the
// readout's temperature, the heads-up display's speed, coordinates, distances and the sheets'
// values are plain decimal texts. A locale's default numbering system (Arabic-Indic for "ar")
// would put a second set of digits beside them on the same screen, so every locale-aware
// formatter (ICU dates, grouped numbers) is asked for Latin digits through this function.
namespace NumberingSystem {

// The ICU locale for `localeName` ("ar", "zh_Hant_TW", "en_US") with the numbering system
// above, whatever the locale's own default; its calendar and patterns stay the locale's.
icu::Locale icuLocale(const QString& localeName);

// `value` with the locale's grouping ("1,250" in English, "1.250" in German, "1,250" in
// Arabic), in Latin digits.
QString groupedInteger(qint64 value, const QString& localeName);

} // namespace NumberingSystem
