#pragma once

#include "core/utils/geo/geo_point.h"

#include <QObject>
#include <QString>

class PreferenceStore;

// Member order is the order the settings screen offers the options in.
enum class TempUnit { celsius, fahrenheit };
enum class DepthUnit { meters, feet, fathoms };
enum class DistanceUnit { kilometers, nauticalMiles, miles };
enum class SpeedUnit { kmh, knots, mph };
enum class CoordinateFormat { decimalDegrees, degreesMinutesSeconds };

// Unit labels: "°C"/"°F", "m"/"ft"/"ftm", "km"/"nm"/"mi", "km/h"/"kn"/"mph".
QString unitLabel(TempUnit unit);
QString unitLabel(DepthUnit unit);
QString unitLabel(DistanceUnit unit);
QString unitLabel(SpeedUnit unit);
// The settings screen's option label: "DD", "DMS".
QString optionLabel(CoordinateFormat format);

// The user's display units, coordinate format and two switches, kept in the preference store,
// and the formatting of values in them. One instance for the whole application.
//
// The stored values are read while the model is built (the store answers synchronously), so
// the getters are right from the start and an early setter cannot be overwritten by a late
// load. Listeners still hear of the loaded values only from the event loop, after construction
// has returned, never from inside the constructor.
class SettingsViewModel final : public QObject {
    Q_OBJECT
public:
    // Uses the system locale's name to pick the defaults for a user who never chose.
    explicit SettingsViewModel(PreferenceStore& store, QObject* parent = nullptr);
    // `localeName` such as "en_US" or "en-US"; a name ending in "US" gives Fahrenheit and feet
    // when nothing is stored. The store must outlive the model.
    SettingsViewModel(PreferenceStore& store, const QString& localeName, QObject* parent = nullptr);

    TempUnit tempUnit() const { return _tempUnit; }
    DepthUnit depthUnit() const { return _depthUnit; }
    DistanceUnit distanceUnit() const { return _distanceUnit; }
    SpeedUnit speedUnit() const { return _speedUnit; }
    CoordinateFormat coordinateFormat() const { return _coordinateFormat; }
    // Keep recording the breadcrumb track while the application is in the background.
    bool backgroundLocationEnabled() const { return _backgroundLocationEnabled; }
    // Offer geostationary-satellite products outside their coverage.
    bool displayGeoOutsideRange() const { return _displayGeoOutsideRange; }

    QString tempLabel() const { return unitLabel(_tempUnit); }
    QString depthLabel() const { return unitLabel(_depthUnit); }
    QString distanceLabel() const { return unitLabel(_distanceUnit); }
    QString speedLabel() const { return unitLabel(_speedUnit); }

    // Each setter writes the stored form, takes the value when the store kept it, then notifies.
    // Setting the current value again writes and notifies again. After a failed write (logged;
    // the store tells its failure listener) the value stays as stored, and listeners still hear,
    // so the screen shows what is stored.
    void setTempUnit(TempUnit unit);
    void setDepthUnit(DepthUnit unit);
    void setDistanceUnit(DistanceUnit unit);
    void setSpeedUnit(SpeedUnit unit);
    void setCoordinateFormat(CoordinateFormat format);
    void setBackgroundLocationEnabled(bool enabled);
    void setDisplayGeoOutsideRange(bool enabled);

    // "12.5 km", "20°C": a space only when the unit starts with an ASCII letter; the value
    // alone for an empty unit.
    static QString formatWithUnit(const QString& value, const QString& unit);
    // "-33.8688" or "33°52'08\"S".
    QString formatCoordinate(bool isLatitude, double value) const;
    // "-33.8688, 151.2093" or "33°52'08\"S 151°12'33\"E".
    QString formatCoordinates(GeoPoint point) const;
    // Bounds in °C, shown rounded in the chosen unit: "20-25°C", "68-77°F".
    QString formatTempRange(double minimumC, double maximumC) const;

    static bool isUsLocaleName(const QString& localeName);

signals:
    // After every change, and once from the event loop after the stored values were read.
    void changed();

private:
    void load(bool usLocale);
    template <typename T>
    void storeAndNotify(T& member, T value, const QString& key, const QString& storedForm);
    void storeAndNotify(bool& member, bool value, const QString& key);
    static QString toDms(bool isLatitude, double value);

    PreferenceStore& _store;
    TempUnit _tempUnit = TempUnit::celsius;
    DepthUnit _depthUnit = DepthUnit::meters;
    DistanceUnit _distanceUnit = DistanceUnit::nauticalMiles;
    SpeedUnit _speedUnit = SpeedUnit::knots;
    CoordinateFormat _coordinateFormat = CoordinateFormat::decimalDegrees;
    bool _backgroundLocationEnabled = false;
    bool _displayGeoOutsideRange = false;
};
