/*
 * Converts metres and metres per second to the chosen unit and formats the result with one
 * decimal; both conversions share oneDecimal.
 */
#include "core/ui/navigation/view_models/heads_up_display_readout.h"

#include <cmath>

namespace {

QString oneDecimal(double value)
{
    // Handled first because QString::number would write "nan" and "inf".
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    QString text = QString::number(value, 'f', 1);
    // Small negative values round to a signed zero: -0.04 becomes "-0.0" and is shown as "0.0".
    if (text == QLatin1String("-0.0"))
        text = QStringLiteral("0.0");
    return text;
}

} // namespace

HeadsUpDisplayReadout::Text HeadsUpDisplayReadout::speed(double metersPerSecond, SpeedUnit unit)
{
    // The preset covers a unit outside the cases. In knots, 5 m/s is 9.7192 and reads "9.7".
    double factor = 1.94384;
    switch (unit) {
    case SpeedUnit::kmh:
        factor = 3.6;
        break;
    case SpeedUnit::knots:
        factor = 1.94384;
        break;
    case SpeedUnit::mph:
        factor = 2.23694;
        break;
    }
    return {oneDecimal(metersPerSecond * factor), unitLabel(unit)};
}

HeadsUpDisplayReadout::Text HeadsUpDisplayReadout::distance(double meters, DistanceUnit unit)
{
    double value = meters * 5.39957e-4;
    switch (unit) {
    case DistanceUnit::kilometers:
        value = meters / 1000;
        break;
    case DistanceUnit::nauticalMiles:
        value = meters * 5.39957e-4;
        break;
    case DistanceUnit::miles:
        value = meters * 6.21371e-4;
        break;
    }
    return {oneDecimal(value), unitLabel(unit)};
}
