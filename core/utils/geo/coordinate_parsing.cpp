#include "core/utils/geo/coordinate_parsing.h"

#include "core/utils/number_text.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace {

// One coordinate: degrees ° minutes ' seconds[.fraction] " then blanks and a hemisphere
// letter. No blanks inside the numbers part; minutes and seconds may exceed 59.
const QString kDms = QStringLiteral("([0-9]+)\u00B0([0-9]+)'([0-9]+(?:\\.[0-9]+)?)\"\\s*");

bool inRange(double value, double limit)
{
    return !std::isnan(value) && value >= -limit && value <= limit;
}

// Whole degrees or minutes; a run of digits too long for an integer counts as 0.
double integerOrZero(const QString& digits)
{
    bool ok = false;
    const qlonglong value = digits.toLongLong(&ok);
    return ok ? static_cast<double>(value) : 0.0;
}

double dmsValue(const QRegularExpressionMatch& match, int first, QChar hemisphere)
{
    const double degrees = integerOrZero(match.captured(first));
    const double minutes = integerOrZero(match.captured(first + 1));
    const double seconds = match.captured(first + 2).toDouble();
    const double value = degrees + minutes / 60.0 + seconds / 3600.0;
    const QChar letter = hemisphere.toUpper();
    return letter == u'S' || letter == u'W' ? -value : value;
}

std::optional<double> decimal(const QString& text)
{
    return NumberText::parseDecimal(text.trimmed());
}

} // namespace

std::optional<GeoPoint> CoordinateParsing::parsePair(const QString& text)
{
    const QString trimmed = text.trimmed();

    const QStringList parts = trimmed.split(QLatin1Char(','));
    if (parts.size() == 2) {
        const std::optional<double> lat = decimal(parts[0]);
        const std::optional<double> lon = decimal(parts[1]);
        if (lat && lon && inRange(*lat, 90) && inRange(*lon, 180))
            return GeoPoint{*lat, *lon};
    }

    static const QRegularExpression kPair(kDms + QStringLiteral("([NSns])\\s*") + kDms + QStringLiteral("([EWew])"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = kPair.match(trimmed);
    if (match.hasMatch()) {
        const double lat = dmsValue(match, 1, match.captured(4).at(0));
        const double lon = dmsValue(match, 5, match.captured(8).at(0));
        if (inRange(lat, 90) && inRange(lon, 180))
            return GeoPoint{lat, lon};
    }
    return std::nullopt;
}

std::optional<double> CoordinateParsing::parseSingle(const QString& text, bool isLatitude)
{
    const QString trimmed = text.trimmed();
    const double limit = isLatitude ? 90 : 180;
    if (const std::optional<double> value = decimal(trimmed)) {
        if (inRange(*value, limit))
            return value;
        return std::nullopt;
    }
    static const QRegularExpression kLatitude(kDms + QStringLiteral("([NSns])"),
                                              QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression kLongitude(kDms + QStringLiteral("([EWew])"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = (isLatitude ? kLatitude : kLongitude).match(trimmed);
    if (!match.hasMatch())
        return std::nullopt;
    const double value = dmsValue(match, 1, match.captured(4).at(0));
    if (!inRange(value, limit))
        return std::nullopt;
    return value;
}
