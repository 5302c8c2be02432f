/*
 * Converts to the chosen unit before picking the decimals, so the thresholds apply to the
 * converted value: 185 m gives "0.2 km", but 0.0999 nautical miles, hence "0 nm".
 */
#include "core/ui/marks/view_models/route_distance_format.h"

#include "core/utils/number_text.h"

QString formatDistance(double metres, DistanceUnit unit)
{
    double value = metres / 1000.0;
    if (unit == DistanceUnit::nauticalMiles)
        value = metres * 0.000539957;
    else if (unit == DistanceUnit::miles)
        value = metres * 0.000621371;

    QString number;
    if (value < 0.1)
        number = QStringLiteral("0");
    else
        number = NumberText::fixed(value, value < 10 ? 1 : 0);
    return SettingsViewModel::formatWithUnit(number, unitLabel(unit));
}
