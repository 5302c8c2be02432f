#pragma once

#include <QString>

#include <optional>

// Locale-independent number texts used in URLs, cache keys, stored values and file formats.
namespace NumberText {

// Shortest decimal text that reads back as the same double; whole numbers keep one decimal
// ("32.0", "-0.3", "-0.0"); exponent form only below 1e-6 or from 1e21 in magnitude
// ("1e-7", "1.5e+21"); "NaN", "Infinity", "-Infinity".
QString plain(double value);

// `decimals` fixed decimals with a dot, rounded half away from zero on the double's exact
// value ("-33.8688", "0.0000"). NaN and infinities give "NaN", "Infinity", "-Infinity".
QString fixed(double value, int decimals);

// Rounds half away from zero to a whole number (2.5 → 3, −2.5 → −3).
double roundHalfAwayFromZero(double value);

// Strict decimal reader: optional sign, digits with an optional fraction, optional exponent.
// No spaces, no "nan"/"inf", no hex, no empty parts (".5" and "5." are accepted, "." is not).
std::optional<double> parseDecimal(const QString& text);

} // namespace NumberText
