#pragma once

#include <QStringView>

#include <optional>

// Lenient readers for the numbers in sentence fields: surrounding white space and a leading
// "+" are allowed, the text must otherwise be one whole number. A field that does not read
// counts as missing. Not-a-number, infinities and overflowing values never read, so no
// reader of a sentence passes on a non-finite number.
namespace NmeaNumber {

// Decimal with an optional fraction and exponent: "022.4", "-5", ".5", "1e3".
std::optional<double> parseDecimal(QStringView text);
// Decimal digits with an optional sign; none when the value does not fit 64 bits.
std::optional<qint64> parseInt(QStringView text);
// Only the digits 0-9, at least one, nothing else (no sign, no space).
std::optional<int> parseDigits(QStringView text);

} // namespace NmeaNumber
