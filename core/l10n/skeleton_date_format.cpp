/*
 * Turns a date and a skeleton into text by way of ICU: the skeleton becomes a pattern for the
 * locale, the date becomes an instant, and a formatter joins the two. The date's fields are
 * written into a GMT calendar and read back by a GMT formatter, so both ends must keep the same
 * zone. ICU failures travel as an empty optional, which format() answers with the ISO text.
 */
#include "core/l10n/skeleton_date_format.h"

#include "core/utils/numbering_system.h"

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>
#include <optional>

namespace {

icu::UnicodeString toIcu(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
}

QString fromIcu(const icu::UnicodeString& text)
{
    // ICU's buffer need not end in a null character, so the length has to go with it.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// The locale's calendar and patterns in the one numbering system of every screen.
icu::Locale icuLocale(const QString& locale)
{
    return NumberingSystem::icuLocale(locale);
}

std::optional<icu::UnicodeString> pattern(const QString& skeleton, const icu::Locale& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    // ICU reports failure through the status, and a later call does nothing when handed a failed
    // one; the generator is tested before it is used.
    if (U_FAILURE(status) || !generator)
        return std::nullopt;
    icu::UnicodeString best = generator->getBestPattern(toIcu(skeleton), status);
    if (U_FAILURE(status) || best.isEmpty())
        return std::nullopt;
    return best;
}

// The instant whose GMT fields are the date's wall-clock fields.
std::optional<UDate> wallClockInstant(const QDateTime& date)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(*icu::TimeZone::getGMT(), status);
    if (U_FAILURE(status))
        return std::nullopt;
    // A new calendar holds the current time. Without clearing, its milliseconds would stay in the
    // instant, since set() below stops at seconds.
    calendar.clear();
    const QDate d = date.date();
    const QTime t = date.time();
    // ICU counts months from 0 and Qt from 1: 14 March goes in as month 2.
    calendar.set(d.year(), d.month() - 1, d.day(), t.hour(), t.minute(), t.second());
    const UDate instant = calendar.getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return instant;
}

} // namespace

QString SkeletonDateFormat::bestPattern(const QString& skeleton, const QString& locale)
{
    const std::optional<icu::UnicodeString> best = pattern(skeleton, icuLocale(locale));
    return best ? fromIcu(*best) : QString();
}

QString SkeletonDateFormat::format(const QDateTime& date, const QString& skeleton, const QString& locale)
{
    const QString fallback = date.toString(Qt::ISODate);
    if (!date.isValid() || locale.isEmpty())
        return fallback;
    const icu::Locale icu = icuLocale(locale);
    const std::optional<icu::UnicodeString> best = pattern(skeleton, icu);
    // Midnight on 14 March becomes 00:00 GMT on that day, whatever the zone of `date`.
    const std::optional<UDate> instant = wallClockInstant(date);
    if (!best || !instant)
        return fallback;
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat formatter(*best, icu, status);
    if (U_FAILURE(status))
        return fallback;
    // The formatter's calendar (Gregorian, Buddhist, Hijri ... as the locale says) reads the
    // instant in GMT, where its fields are the wall-clock fields.
    formatter.setTimeZone(*icu::TimeZone::getGMT());
    icu::UnicodeString out;
    formatter.format(*instant, out);
    return out.isEmpty() ? fallback : fromIcu(out);
}

QString SkeletonDateFormat::formatLower(const QDateTime& date, const QString& skeleton, const QString& locale)
{
    icu::UnicodeString text = toIcu(format(date, skeleton, locale));
    // The locale matters here: Turkish lowers a plain "I" to a dotless "ı", where English gives
    // "i".
    text.toLower(icuLocale(locale));
    return fromIcu(text);
}
