/*
 * Turns points into text through the settings model and passes the model's change signal on as its
 * own.
 */
#include "core/ui/settings/view_models/settings_coordinate_formatter.h"

#include "core/ui/settings/view_models/settings_view_model.h"
#include "core/utils/number_text.h"

SettingsCoordinateFormatter::SettingsCoordinateFormatter(SettingsViewModel& settings, QObject* parent)
    : CoordinateFormatter(parent), _settings(&settings)
{
    connect(&settings, &SettingsViewModel::changed, this, &CoordinateFormatter::formatChanged);
}

QString SettingsCoordinateFormatter::format(GeoPoint point) const
{
    // The QPointer reads as null once the model is destroyed, so the formatter may outlive it.
    if (_settings)
        return _settings->formatCoordinates(point);
    return NumberText::fixed(point.lat, 4) + QStringLiteral(", ") + NumberText::fixed(point.lon, 4);
}
