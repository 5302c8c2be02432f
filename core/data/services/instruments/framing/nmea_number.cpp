#include "core/data/services/instruments/framing/nmea_number.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace NmeaNumber {

namespace {

// Trimmed, with a leading "+" dropped and the sign noted; none when nothing is left.
std::optional<QStringView> unsignedPart(QStringView text, bool& negative)
{
    QStringView t = text.trimmed();
    negative = false;
    if (!t.isEmpty() && (t.front() == u'+' || t.front() == u'-')) {
        negative = t.front() == u'-';
        t = t.mid(1);
    }
    if (t.isEmpty() || t.front() == u'+' || t.front() == u'-')
        return std::nullopt;
    return t;
}

} // namespace

std::optional<double> parseDecimal(QStringView text)
{
    bool negative = false;
    const std::optional<QStringView> digits = unsignedPart(text, negative);
    if (!digits)
        return std::nullopt;
    // Sentence fields are short; a longer text is copied whole.
    char small[48];
    std::string large;
    char* buffer = small;
    const qsizetype n = digits->size();
    if (n > qsizetype(sizeof small)) {
        large.resize(std::size_t(n));
        buffer = large.data();
    }
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = (*digits)[i].unicode();
        // Only what a decimal number can hold; this also keeps "inf" and "nan" out.
        if (!((u >= u'0' && u <= u'9') || u == u'.' || u == u'e' || u == u'E' || u == u'+' || u == u'-'))
            return std::nullopt;
        buffer[i] = char(u);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(buffer, buffer + n, value, std::chars_format::general);
    if (error != std::errc() || end != buffer + n || !std::isfinite(value))
        return std::nullopt;
    return negative ? -value : value;
}

std::optional<qint64> parseInt(QStringView text)
{
    // Fragment counts, numbers and fill bits: a few plain digits.
    if (!text.isEmpty() && text.size() <= 18) {
        qint64 value = 0;
        bool digitsOnly = true;
        for (QChar c : text) {
            const char16_t u = c.unicode();
            if (u < u'0' || u > u'9') {
                digitsOnly = false;
                break;
            }
            value = value * 10 + (u - u'0');
        }
        if (digitsOnly)
            return value;
    }
    bool negative = false;
    const std::optional<QStringView> digits = unsignedPart(text, negative);
    if (!digits)
        return std::nullopt;
    quint64 value = 0;
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    for (QChar c : *digits) {
        const char16_t u = c.unicode();
        if (u < u'0' || u > u'9')
            return std::nullopt;
        const quint64 digit = u - u'0';
        if (value > (limit - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    if (negative)
        return value == quint64(std::numeric_limits<qint64>::max()) + 1 ? std::numeric_limits<qint64>::min()
                                                                        : -qint64(value);
    return qint64(value);
}

std::optional<int> parseDigits(QStringView text)
{
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    int value = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < u'0' || u > u'9')
            return std::nullopt;
        value = value * 10 + (u - u'0');
    }
    return value;
}

} // namespace NmeaNumber
