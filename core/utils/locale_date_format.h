#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// Dates in a locale's own patterns, by ICU skeletons ("MMMd", "Hm", "MMMEd" ...): the locale's
// best pattern for each skeleton, the parts joined by one space, in Latin digits (NumberingSystem).
class LocaleDateFormat {
public:
    // `when` as its UTC date and time (no conversion to local time). `localeCode` as the
    // catalogue names a language ("en", "pt_BR", "zh_Hant"); an unknown one falls back to ICU's
    // root patterns. An invalid time gives the empty text.
    static QString formatUtc(const QDateTime& when, const QString& localeCode, const QStringList& skeletons);
};
