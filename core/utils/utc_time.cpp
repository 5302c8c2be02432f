#include "core/utils/utc_time.h"

#include <QDate>
#include <QRegularExpression>

namespace {

constexpr qint64 kMicrosPerSecond = 1'000'000;
constexpr qint64 kMicrosPerDay = 86'400 * kMicrosPerSecond;
// Julian day number of 1970-01-01.
constexpr qint64 kEpochJulianDay = 2'440'588;

qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

QString twoDigits(qint64 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

UtcTime UtcTime::fromDateTime(const QDateTime& instant)
{
    return UtcTime{instant.toMSecsSinceEpoch() * 1000};
}

QDateTime UtcTime::toDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(floorDiv(micros, 1000), Qt::UTC);
}

QString UtcTime::toIsoString() const
{
    const qint64 days = floorDiv(micros, kMicrosPerDay);
    const qint64 inDay = micros - days * kMicrosPerDay;
    const QDate date = QDate::fromJulianDay(kEpochJulianDay + days);
    const qint64 seconds = inDay / kMicrosPerSecond;
    const qint64 fraction = inDay % kMicrosPerSecond;
    QString text = QStringLiteral("%1-%2-%3T%4:%5:%6.%7")
                       .arg(date.year(), 4, 10, QLatin1Char('0'))
                       .arg(twoDigits(date.month()), twoDigits(date.day()), twoDigits(seconds / 3600),
                            twoDigits(seconds / 60 % 60), twoDigits(seconds % 60))
                       .arg(fraction / 1000, 3, 10, QLatin1Char('0'));
    if (fraction % 1000 != 0)
        text += QStringLiteral("%1").arg(fraction % 1000, 3, 10, QLatin1Char('0'));
    return text + QLatin1Char('Z');
}

std::optional<UtcTime> UtcTime::parseIso(const QString& text)
{
    static const QRegularExpression kPattern(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2}))"                             // date
                       R"((?:[Tt ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)?)" // time
                       R"((?:([Zz])|([+-])(\d{2})(?::?(\d{2}))?)?$)"));          // offset
    const QRegularExpressionMatch match = kPattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const bool hasTime = match.capturedLength(4) > 0;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    if (!hasTime && (match.capturedLength(8) > 0 || match.capturedLength(9) > 0))
        return std::nullopt; // an offset needs a time
    const int hour = match.captured(4).toInt();
    const int minute = match.captured(5).toInt();
    const int second = match.captured(6).toInt();
    if (hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const QString digits = match.captured(7).left(6).leftJustified(6, QLatin1Char('0'));
    const qint64 fraction = match.capturedLength(7) > 0 ? digits.toLongLong() : 0;

    qint64 offsetMinutes = 0;
    if (match.capturedLength(9) > 0) {
        const int offsetHours = match.captured(10).toInt();
        const int offsetMins = match.captured(11).toInt();
        if (offsetHours > 23 || offsetMins > 59)
            return std::nullopt;
        offsetMinutes = (offsetHours * 60 + offsetMins) * (match.captured(9) == QLatin1String("-") ? -1 : 1);
    }

    const qint64 days = date.toJulianDay() - kEpochJulianDay;
    const qint64 local = days * kMicrosPerDay + ((hour * 60 + minute) * 60 + second) * kMicrosPerSecond + fraction;
    return UtcTime{local - offsetMinutes * 60 * kMicrosPerSecond};
}
