#pragma once

#include <cmath>

// Maps between data values and the domain a tile encodes them in. Plain function pointers so
// that converters stay trivially copyable and comparable.
namespace EncodingDomain {

using Function = double (*)(double);

inline double identity(double x)
{
    return x;
}

// Natural logarithm over ln 10 written out, not std::log10: the tables' range ends were made
// with this form (ln(0.001) / ln 10 is -2.9999999999999996, one step above -3).
inline double log10(double x)
{
    return std::log(x) / 2.302585092994046;
}

inline double pow10(double x)
{
    return std::pow(10.0, x);
}

} // namespace EncodingDomain
