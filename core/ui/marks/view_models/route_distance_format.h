#pragma once

#include "core/ui/settings/view_models/settings_view_model.h"

#include <QString>

// A route or leg length in the user's distance unit, as the route sheet and the leg labels show
// it: kilometres (÷ 1000), nautical miles (× 0.000539957) or statute miles (× 0.000621371);
// "0" below 0.1, one decimal below 10, none from 10; then a space and "km", "nm" or "mi".
// 4,321 m → "4.3 km"; 9,960 m → "10.0 km"; 37,040 m in nautical miles → "20 nm".
QString formatDistance(double metres, DistanceUnit unit);
