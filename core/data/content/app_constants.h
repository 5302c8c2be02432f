#pragma once

#include "core/utils/date_picker_config.h"
#include "core/utils/geo/geo_point.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The catalogue of data layers the map can show.
class AppConstants {
public:
    struct Instrument {
        QString name;
        QString productId;
    };
    struct DataType {
        QString name;
        QList<Instrument> instruments;
    };

    // Data types in display order, each with its instruments in display order.
    static const QList<DataType>& dataLayers();
    // The upstream product id of a data type's instrument, or nothing.
    static std::optional<QString> productId(const QString& dataType, const QString& instrument);
    // "Aggregation" followed by every species identifier in table order.
    static const QStringList& productivityInstruments();

    // Hourly over two days for the geostationary instruments, daily over 14 days otherwise.
    static const DatePickerConfig& dateConfigFor(const QString& dataType,
                                                 const std::optional<QString>& instrument = std::nullopt);
    static const DatePickerConfig& geostationaryDateConfig();
    static const DatePickerConfig& dailyDateConfig();

    static bool isGeostationary(const QString& instrument);
    // True for every non-geostationary instrument; for GOES-EAST/-WEST true when the point lies
    // within 6700 km of the sub-satellite point (false for NaN coordinates).
    static bool isInGoesRange(const QString& instrument, GeoPoint point);

    static constexpr double kGoesCoverageKm = 6700.0;
};
