#pragma once

#include "core/ui/settings/view_models/settings_view_model.h"

#include <QString>

// The heads-up display's two readouts in the user's units: the number with exactly one decimal
// and the unit text. A value that is not a number reads "NaN".
class HeadsUpDisplayReadout {
public:
    struct Text {
        QString value;
        QString unit;
        bool operator==(const Text&) const = default;
    };

    // Metres per second as km/h (× 3.6), knots (× 1.94384) or mph (× 2.23694).
    static Text speed(double metersPerSecond, SpeedUnit unit);
    // Metres as km (÷ 1000), nautical miles (× 5.39957e-4) or miles (× 6.21371e-4).
    static Text distance(double meters, DistanceUnit unit);
};
