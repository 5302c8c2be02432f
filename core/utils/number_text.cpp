#include "core/utils/number_text.h"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace NumberText {

namespace {

QString nonFinite(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    return value < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
}

} // namespace

QString plain(double value)
{
    if (!std::isfinite(value))
        return nonFinite(value);
    if (value == 0)
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");

    // Shortest round-trip digits in scientific form, e.g. "-1.2345e+02".
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    const bool negative = sci[0] == '-';
    if (negative)
        sci.erase(0, 1);
    const auto ePos = sci.find('e');
    const int exponent = std::stoi(sci.substr(ePos + 1));
    std::string digits;
    for (char c : sci.substr(0, ePos)) {
        if (c != '.')
            digits.push_back(c);
    }

    std::string out;
    const double magnitude = std::fabs(value);
    if (magnitude >= 1e21 || magnitude < 1e-6) {
        out = digits.substr(0, 1);
        if (digits.size() > 1) {
            // Appended piecewise: `"." + std::string` trips a false -Wrestrict in g++ 12 -O2.
            out += '.';
            out.append(digits, 1);
        }
        out += exponent >= 0 ? "e+" : "e-";
        out += std::to_string(std::abs(exponent));
    } else if (exponent >= 0) {
        const std::size_t intLen = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= intLen) {
            out = digits + std::string(intLen - digits.size(), '0') + ".0";
        } else {
            out.assign(digits, 0, intLen);
            out += '.';
            out.append(digits, intLen);
        }
    } else {
        out = "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    }
    if (negative)
        out.insert(out.begin(), '-');
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

QString fixed(double value, int decimals)
{
    if (!std::isfinite(value))
        return nonFinite(value);
    if (decimals < 0)
        decimals = 0;

    // A double's exact decimal expansion always terminates (at most 1074 fractional digits),
    // so print it whole and round the text: this avoids both binary rounding surprises and
    // the ties-to-even rule of printf.
    static constexpr int kExactDigits = 1100;
    std::string buf(1500, '\0');
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, kExactDigits);
    std::string exact(buf.data(), res.ptr);
    bool negative = false;
    if (!exact.empty() && exact[0] == '-') {
        negative = true;
        exact.erase(0, 1);
    }
    const auto dot = exact.find('.');
    std::string intPart = exact.substr(0, dot);
    std::string frac = exact.substr(dot + 1);
    const bool roundUp = frac[static_cast<std::size_t>(decimals)] >= '5';
    std::string kept = intPart + frac.substr(0, static_cast<std::size_t>(decimals));
    if (roundUp) {
        int i = static_cast<int>(kept.size()) - 1;
        while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9') {
            kept[static_cast<std::size_t>(i)] = '0';
            --i;
        }
        if (i < 0)
            kept.insert(kept.begin(), '1');
        else
            ++kept[static_cast<std::size_t>(i)];
    }
    const std::size_t newIntLen = kept.size() - static_cast<std::size_t>(decimals);
    std::string out = kept.substr(0, newIntLen);
    if (decimals > 0) {
        out += '.';
        out.append(kept, newIntLen);
    }
    // "-0.00" stays signed only when the value itself was not zero after rounding is moot:
    // a negative value that rounds to zero keeps its sign, as Number.toFixed does.
    if (negative && value != 0)
        out.insert(out.begin(), '-');
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

double roundHalfAwayFromZero(double value)
{
    return std::round(value);
}

std::optional<double> parseDecimal(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    if (bytes.size() != text.size() || bytes.isEmpty())
        return std::nullopt;
    const char* p = bytes.constData();
    const char* end = p + bytes.size();
    const char* start = p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
        start = p;
    }
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const char* q = p;
    int intDigits = 0;
    while (q < end && isDigit(*q)) {
        ++q;
        ++intDigits;
    }
    int fracDigits = 0;
    if (q < end && *q == '.') {
        ++q;
        while (q < end && isDigit(*q)) {
            ++q;
            ++fracDigits;
        }
    }
    if (intDigits + fracDigits == 0)
        return std::nullopt;
    if (q < end && (*q == 'e' || *q == 'E')) {
        ++q;
        if (q < end && (*q == '+' || *q == '-'))
            ++q;
        int expDigits = 0;
        while (q < end && isDigit(*q)) {
            ++q;
            ++expDigits;
        }
        if (expDigits == 0)
            return std::nullopt;
    }
    if (q != end)
        return std::nullopt;
    double result = 0;
    const auto res = std::from_chars(start, end, result, std::chars_format::general);
    if (res.ptr != end && res.ec != std::errc::result_out_of_range)
        return std::nullopt;
    if (res.ec == std::errc::result_out_of_range)
        return std::nullopt;
    return negative ? -result : result;
}

} // namespace NumberText
