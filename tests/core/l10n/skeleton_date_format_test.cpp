// Dates from skeletons in the locale's own words, as ICU's pattern generator orders, punctuates
// and numbers them: a table of locales with ICU's output for Thursday 14 March 2024, 15:00.
#include "core/l10n/catalogue_languages.h"
#include "core/l10n/skeleton_date_format.h"
#include "core/utils/locale_date_format.h"
#include "core/utils/numbering_system.h"

#include "tests/support/scoped_time_zone.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

QString u(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Reads the system time zone when called, so a ScopedTimeZone has to be in place first. The wall
// clock then shows 15:00 in whichever zone the test has chosen.
QDateTime thursdayAfternoon()
{
    return QDateTime(QDate(2024, 3, 14), QTime(15, 0), QTimeZone::systemTimeZone());
}

TEST(SkeletonDateFormat, LocalesOrderPunctuateAndNumberTheFieldsTheirOwnWay)
{
    struct Case {
        const char* locale;
        const char* skeleton;
        QString expected;
    };
    const Case cases[] = {
        {"en_US", "Md", u("3/14")},
        {"en", "Md", u("3/14")},
        {"en_GB", "Md", u("14/03")},
        {"de", "Md", u("14.3.")},
        {"ja", "Md", u("3/14")},
        // Latin digits, as every other number on the screen, with the right-to-left mark the
        // locale's pattern carries.
        {"ar", "Md", u("14\u200f/3")},
        // Saudi Arabia counts in the Hijri calendar: 4 Ramadan.
        {"ar_SA", "Md", u("4\u200f/9")},
        {"he", "Md", u("14.3")},
        {"th", "Md", u("14/3")},
        {"ko", "Md", u("3. 14.")},
        {"zh_Hant_TW", "Md", u("3/14")},
        {"en_US", "ha", u("3\u202fPM")},
        {"ja", "ha", u("\u5348\u5f8c3\u6642")},
        {"ar", "ha", u("3 \u0645")},
        {"tr", "ha", u("\u00d6S\u202f3")},
        {"en_US", "MMMEd", u("Thu, Mar 14")},
        {"de", "MMMEd", u("Do., 14. M\u00e4rz")},
        {"ja", "MMMEd", u("3\u670814\u65e5(\u6728)")},
        {"th", "MMMEd", u("\u0e1e\u0e24. 14 \u0e21\u0e35.\u0e04.")},
    };
    // Set before the loop, because thursdayAfternoon() reads the zone on each call.
    const ScopedTimeZone zone(TestZones::kBerlin);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.skeleton);
        EXPECT_EQ(SkeletonDateFormat::format(thursdayAfternoon(), QString::fromLatin1(c.skeleton),
                                             QString::fromLatin1(c.locale)),
                  c.expected);
    }
}

TEST(SkeletonDateFormat, HourSlotsAreLowerCasedByTheLocalesRules)
{
    const ScopedTimeZone zone(TestZones::kUtc);
    EXPECT_EQ(SkeletonDateFormat::formatLower(thursdayAfternoon(), "ha", "en_US"), u("3\u202fpm"));
    // The Turkish day-period marker starts with Ö, so lowering ASCII letters alone would not be
    // enough.
    EXPECT_EQ(SkeletonDateFormat::formatLower(thursdayAfternoon(), "ha", "tr"), u("\u00f6s\u202f3"));
    // Japanese has no letter case, so the text equals the one from format().
    EXPECT_EQ(SkeletonDateFormat::formatLower(thursdayAfternoon(), "ha", "ja"), u("\u5348\u5f8c3\u6642"));
}

TEST(SkeletonDateFormat, EveryCatalogueLanguageHasItsOwnPatternsForTheThreeSkeletons)
{
    const ScopedTimeZone zone(TestZones::kUtc);
    const QDateTime date = thursdayAfternoon();
    // Runs over the language codes rather than the built catalogues, since date patterns need no
    // catalogue object.
    for (const QStringView code : allCatalogueLanguages()) {
        SCOPED_TRACE(code.toString().toStdString());
        for (const char* skeleton : {"Md", "ha", "MMMEd"}) {
            const QString pattern = SkeletonDateFormat::bestPattern(skeleton, code.toString());
            EXPECT_FALSE(pattern.isEmpty()) << skeleton;
            const QString text = SkeletonDateFormat::format(date, skeleton, code.toString());
            EXPECT_FALSE(text.isEmpty()) << skeleton;
            // The ISO form is what format() gives without a locale, so a different text shows that
            // a pattern was really applied.
            EXPECT_NE(text, date.toString(Qt::ISODate)) << skeleton;
        }
    }
}

TEST(SkeletonDateFormat, TheWallClockDayIsKeptAcrossZonesAndDaylightSavingChanges)
{
    struct Case {
        const char* zone;
        QDate day;
        QTime time;
        const char* md;
    };
    // The times lie close to midnight, where a detour through UTC would often show: 00:00 on 1
    // January in Kolkata is 18:30 UTC on 31 December, and 23:00 on 3 November in New York is 04:00
    // UTC on the 4th.
    const Case cases[] = {
        {TestZones::kNewYork, QDate(2024, 3, 10), QTime(0, 0), "3/10"}, // the night summer time starts
        {TestZones::kNewYork, QDate(2024, 11, 3), QTime(23, 0), "11/3"},
        {TestZones::kKolkata, QDate(2024, 1, 1), QTime(0, 0), "1/1"},
        {TestZones::kBerlin, QDate(2024, 12, 31), QTime(23, 59), "12/31"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.md);
        // Has to come before the date, which takes its zone from the system setting at
        // construction.
        const ScopedTimeZone zone(c.zone);
        const QDateTime date(c.day, c.time, QTimeZone::systemTimeZone());
        EXPECT_EQ(SkeletonDateFormat::format(date, "Md", "en_US"), QString::fromLatin1(c.md));
    }
}

TEST(SkeletonDateFormat, WithoutALocaleTheDateIsWrittenInIsoForm)
{
    // Needs no fixed zone: the expected text comes from the same date, so both sides shift
    // together.
    const QDateTime date(QDate(2024, 3, 14), QTime(15, 0));
    EXPECT_EQ(SkeletonDateFormat::format(date, "Md", ""), date.toString(Qt::ISODate));
}

} // namespace

namespace {

// Digits other than 0-9 in `text` (Arabic-Indic, Devanagari, full-width ...), as code points.
QString foreignDigits(const QString& text)
{
    // The digits themselves are returned rather than a yes or no, so a failed comparison with the
    // empty string prints the offenders.
    QString found;
    for (const QChar c : text) {
        if (c.isDigit() && (c < QLatin1Char('0') || c > QLatin1Char('9')))
            found.append(c);
    }
    return found;
}

// One numbering system on every screen: every locale-aware number (dates in the three date
// skeletons, a vessel's arrival time, the readout's grouped depth) is written in the Latin digits
// the catalogue and the plain number texts use, in each catalogue language and its regional forms.
TEST(NumberingSystem, EveryCatalogueLanguageWritesLocaleNumbersInLatinDigits)
{
    const ScopedTimeZone zone(TestZones::kUtc);
    const QDateTime date = thursdayAfternoon();
    QStringList locales;
    for (const QStringView code : allCatalogueLanguages())
        locales << code.toString();
    // Regional forms are added because a region can change the default digits: Egypt and Saudi
    // Arabia use Arabic-Indic ones by default.
    locales << QStringLiteral("ar_EG") << QStringLiteral("ar_SA") << QStringLiteral("he_IL");
    for (const QString& locale : locales) {
        SCOPED_TRACE(locale.toStdString());
        for (const char* skeleton : {"Md", "ha", "MMMEd"}) {
            const QString text = SkeletonDateFormat::format(date, skeleton, locale);
            EXPECT_EQ(foreignDigits(text), QString()) << skeleton << " " << text.toStdString();
        }
        // The arrival time is formatted in UTC, and the test zone is UTC as well, so the hour
        // stays 15.
        const QString eta = LocaleDateFormat::formatUtc(date, locale, {QStringLiteral("MMMd"), QStringLiteral("Hm")});
        EXPECT_EQ(foreignDigits(eta), QString()) << eta.toStdString();
        // An empty text would pass the digit check above; finding the hour proves that a time was
        // written.
        EXPECT_TRUE(eta.contains(QLatin1String("15"))) << eta.toStdString();
        const QString grouped = NumberingSystem::groupedInteger(12400, locale);
        EXPECT_EQ(foreignDigits(grouped), QString()) << grouped.toStdString();
        // Looks for the last group only, because the separator before it depends on the locale:
        // 12,400 or 12.400.
        EXPECT_TRUE(grouped.contains(QLatin1String("400"))) << grouped.toStdString();
    }
}

TEST(NumberingSystem, GroupingStaysTheLocales)
{
    // Latin digits do not mean English punctuation: German keeps its full stop between the groups.
    // A number below one thousand, such as -5, gets no separator.
    EXPECT_EQ(NumberingSystem::groupedInteger(12400, QStringLiteral("en")), QStringLiteral("12,400"));
    EXPECT_EQ(NumberingSystem::groupedInteger(12400, QStringLiteral("de_DE")), QStringLiteral("12.400"));
    EXPECT_EQ(NumberingSystem::groupedInteger(-5, QStringLiteral("en")), QStringLiteral("-5"));
}

} // namespace
