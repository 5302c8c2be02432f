#pragma once

#include <QString>
#include <QStringList>

// The marine forecast for a point: where it comes from, the forecast area, and its periods
// (period i is periodNames[i] with periodTexts[i]). Both lists are non-empty and equally long.
struct WeatherReport {
    QString source;          // "NOAA Marine Forecast" or "NOAA Forecast"
    QString areaDescription; // may be empty
    QStringList periodNames;
    QStringList periodTexts;

    bool operator==(const WeatherReport&) const = default;
};
