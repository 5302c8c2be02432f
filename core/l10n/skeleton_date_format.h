#pragma once

#include <QDateTime>
#include <QString>

// Dates in a locale's own words, from a pattern skeleton: "Md" (numeric month and day), "ha"
// (hour and day period), "MMMEd" (short weekday, short month, day). A skeleton names the fields
// only; the locale's data (ICU's pattern generator, fed by CLDR) orders and punctuates them and
// picks the calendar, so German gives "14.3.", Japanese "3/14", Arabic "14‏/3" and Saudi Arabic
// the Hijri month and day. The digits are Latin in every language (NumberingSystem).
//
// The wall-clock fields of the date are formatted as they stand: no time-zone conversion, so a
// local midnight stays on its calendar day whatever zone ICU would assume.
class SkeletonDateFormat {
public:
    // `locale` as ICU reads it ("en_US", "zh_Hant_TW", "ar"). An empty text or a skeleton ICU
    // cannot use gives the date in ISO form, never an empty text.
    static QString format(const QDateTime& date, const QString& skeleton, const QString& locale);
    // The pattern ICU picks for a skeleton in a locale ("d.M." for "Md" in German).
    static QString bestPattern(const QString& skeleton, const QString& locale);
    // format() in lower case by the locale's own rules ("3 pm").
    static QString formatLower(const QDateTime& date, const QString& skeleton, const QString& locale);
};
