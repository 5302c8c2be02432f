/*
 * Keeps the user's display choices in memory, backed by the preference store, and formats values
 * by them. Construction reads each stored text back through a table of units, with a default for
 * what is absent or unknown. The setters share one path: write to the store, take the value if
 * that worked, emit changed. The formatting methods read only the members, so a listener that
 * formats again on changed gets the new units.
 */
#include "core/ui/settings/view_models/settings_view_model.h"

#include "core/data/storage/preference_store.h"
#include "core/utils/log_categories.h"
#include "core/utils/number_text.h"

#include <QLocale>
#include <QTimer>

#include <cmath>
#include <optional>

namespace {

// These names are the link to what users have already saved: under a renamed key the old entry is
// no longer found and the default comes back.
constexpr QLatin1String kTempKey("temp_units");
constexpr QLatin1String kDepthKey("depth_units");
constexpr QLatin1String kDistanceKey("distance_units");
constexpr QLatin1String kSpeedKey("speed_units");
constexpr QLatin1String kCoordinateKey("coordinate_format");
constexpr QLatin1String kBackgroundLocationKey("background_location_enabled");
constexpr QLatin1String kDisplayGeoKey("display_geo_outside_range");

// The stored form is written to the store and compared exactly when read, so changing it loses
// saved choices. The label is only shown and can change freely.
template <typename E>
struct UnitText {
    E value;
    const char16_t* stored;
    const char16_t* label;
};

// In this table and those below, the rows must stand in the order of the enum's members, because
// textsOf uses the member's value as the row index. A new member needs its row at the same
// position.
constexpr UnitText<TempUnit> kTempTexts[] = {
    {TempUnit::celsius, u"C", u"°C"},
    {TempUnit::fahrenheit, u"F", u"°F"},
};
constexpr UnitText<DepthUnit> kDepthTexts[] = {
    {DepthUnit::meters, u"m", u"m"},
    {DepthUnit::feet, u"ft", u"ft"},
    {DepthUnit::fathoms, u"ftm", u"ftm"},
};
constexpr UnitText<DistanceUnit> kDistanceTexts[] = {
    {DistanceUnit::kilometers, u"km", u"km"},
    {DistanceUnit::nauticalMiles, u"nm", u"nm"},
    {DistanceUnit::miles, u"mi", u"mi"},
};
constexpr UnitText<SpeedUnit> kSpeedTexts[] = {
    {SpeedUnit::kmh, u"km/h", u"km/h"},
    {SpeedUnit::knots, u"kn", u"kn"},
    {SpeedUnit::mph, u"mph", u"mph"},
};
constexpr UnitText<CoordinateFormat> kCoordinateTexts[] = {
    {CoordinateFormat::decimalDegrees, u"dd", u"DD"},
    {CoordinateFormat::degreesMinutesSeconds, u"dms", u"DMS"},
};

// Takes the table by reference to keep its size in the type. The index is not checked, so the
// value must be a declared member of the enum.
template <typename E, std::size_t N>
const UnitText<E>& textsOf(const UnitText<E> (&table)[N], E value)
{
    return table[static_cast<std::size_t>(value)];
}

template <typename E, std::size_t N>
QString storedFormOf(const UnitText<E> (&table)[N], E value)
{
    return QString::fromUtf16(textsOf(table, value).stored);
}

// The member whose stored form equals `text` exactly, else `fallback` (also for no entry).
template <typename E, std::size_t N>
E parse(const UnitText<E> (&table)[N], const std::optional<QString>& text, E fallback)
{
    if (text) {
        for (const auto& entry : table) {
            if (*text == QString::fromUtf16(entry.stored))
                return entry.value;
        }
    }
    return fallback;
}

// A rounded whole number as plain integer text; "-0" never appears.
QString wholeNumberText(double value)
{
    const double rounded = NumberText::roundHalfAwayFromZero(value);
    // Casting NaN, infinity or a number beyond qint64 is undefined, so those go to NumberText
    // instead. The bound lies just under 2^53 (about 9.007e15), up to which a double holds every
    // whole number exactly.
    if (!std::isfinite(rounded) || std::fabs(rounded) >= 9.0e15)
        return NumberText::fixed(value, 0);
    // The integer has no negative zero: -0.4 rounds to -0.0, which is cast to 0 and printed as
    // "0".
    return QString::number(static_cast<qint64>(rounded));
}

QString twoDigits(int value)
{
    // Pads to a width of two with zeros, so 8 gives "08".
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

QString unitLabel(TempUnit unit)
{
    return QString::fromUtf16(textsOf(kTempTexts, unit).label);
}

QString unitLabel(DepthUnit unit)
{
    return QString::fromUtf16(textsOf(kDepthTexts, unit).label);
}

QString unitLabel(DistanceUnit unit)
{
    return QString::fromUtf16(textsOf(kDistanceTexts, unit).label);
}

QString unitLabel(SpeedUnit unit)
{
    return QString::fromUtf16(textsOf(kSpeedTexts, unit).label);
}

QString optionLabel(CoordinateFormat format)
{
    return QString::fromUtf16(textsOf(kCoordinateTexts, format).label);
}

SettingsViewModel::SettingsViewModel(PreferenceStore& store, QObject* parent)
    : SettingsViewModel(store, QLocale::system().name(), parent)
{
}

SettingsViewModel::SettingsViewModel(PreferenceStore& store, const QString& localeName, QObject* parent)
    : QObject(parent), _store(store)
{
    load(isUsLocaleName(localeName));
    // The views draw the loaded values on their next frame; tell listeners from the event loop,
    // never synchronously inside construction.
    QTimer::singleShot(0, this, &SettingsViewModel::changed);
}

bool SettingsViewModel::isUsLocaleName(const QString& localeName)
{
    // The comparison is case-sensitive and looks at the end only: "es_US" matches too, while
    // "en_us" and "en_US.UTF-8" do not.
    return localeName.endsWith(QLatin1String("US"));
}

// Only temperature and depth depend on the locale. A default is not written back, so until the
// user chooses a unit, it follows the locale given at each start.
void SettingsViewModel::load(bool usLocale)
{
    _tempUnit = parse(kTempTexts, _store.getString(kTempKey), usLocale ? TempUnit::fahrenheit : TempUnit::celsius);
    _depthUnit = parse(kDepthTexts, _store.getString(kDepthKey), usLocale ? DepthUnit::feet : DepthUnit::meters);
    _distanceUnit = parse(kDistanceTexts, _store.getString(kDistanceKey), DistanceUnit::nauticalMiles);
    _speedUnit = parse(kSpeedTexts, _store.getString(kSpeedKey), SpeedUnit::knots);
    _coordinateFormat = parse(kCoordinateTexts, _store.getString(kCoordinateKey), CoordinateFormat::decimalDegrees);
    _backgroundLocationEnabled = _store.getBool(kBackgroundLocationKey).value_or(false);
    _displayGeoOutsideRange = _store.getBool(kDisplayGeoKey).value_or(false);
}

// The value is written first and taken only when the store kept it, so the screen never shows a
// value that is not stored. Listeners hear either way: a control that moved on its own moves back.
template <typename T>
void SettingsViewModel::storeAndNotify(T& member, T value, const QString& key, const QString& storedForm)
{
    if (_store.setString(key, storedForm))
        member = value;
    else
        qCWarning(lcSettings).noquote() << "Settings: could not save" << key << "; it stays as stored";
    emit changed();
}

// The switches have no text form, so this overload writes a bool; otherwise it keeps the same
// order and the same promise to listeners as the one above.
void SettingsViewModel::storeAndNotify(bool& member, bool value, const QString& key)
{
    if (_store.setBool(key, value))
        member = value;
    else
        qCWarning(lcSettings).noquote() << "Settings: could not save" << key << "; it stays as stored";
    emit changed();
}

void SettingsViewModel::setTempUnit(TempUnit unit)
{
    storeAndNotify(_tempUnit, unit, kTempKey, storedFormOf(kTempTexts, unit));
}

void SettingsViewModel::setDepthUnit(DepthUnit unit)
{
    storeAndNotify(_depthUnit, unit, kDepthKey, storedFormOf(kDepthTexts, unit));
}

void SettingsViewModel::setDistanceUnit(DistanceUnit unit)
{
    storeAndNotify(_distanceUnit, unit, kDistanceKey, storedFormOf(kDistanceTexts, unit));
}

void SettingsViewModel::setSpeedUnit(SpeedUnit unit)
{
    storeAndNotify(_speedUnit, unit, kSpeedKey, storedFormOf(kSpeedTexts, unit));
}

void SettingsViewModel::setCoordinateFormat(CoordinateFormat format)
{
    storeAndNotify(_coordinateFormat, format, kCoordinateKey, storedFormOf(kCoordinateTexts, format));
}

void SettingsViewModel::setBackgroundLocationEnabled(bool enabled)
{
    storeAndNotify(_backgroundLocationEnabled, enabled, kBackgroundLocationKey);
}

void SettingsViewModel::setDisplayGeoOutsideRange(bool enabled)
{
    storeAndNotify(_displayGeoOutsideRange, enabled, kDisplayGeoKey);
}

QString SettingsViewModel::formatWithUnit(const QString& value, const QString& unit)
{
    // Must come first: front() may not be called on an empty string.
    if (unit.isEmpty())
        return value;
    const char16_t first = unit.front().unicode();
    // "km" starts with a letter and gives "12.5 km"; "°C" starts with the degree sign and gives
    // "20°C".
    const bool asciiLetter = (first >= u'A' && first <= u'Z') || (first >= u'a' && first <= u'z');
    return asciiLetter ? value + u' ' + unit : value + unit;
}

QString SettingsViewModel::formatCoordinate(bool isLatitude, double value) const
{
    if (_coordinateFormat == CoordinateFormat::degreesMinutesSeconds)
        return toDms(isLatitude, value);
    return NumberText::fixed(value, 4);
}

QString SettingsViewModel::formatCoordinates(GeoPoint point) const
{
    // Latitude comes first in both formats. The hemisphere letter ends each DMS part, so a space
    // is enough between them; the decimal form needs its comma.
    if (_coordinateFormat == CoordinateFormat::degreesMinutesSeconds)
        return toDms(true, point.lat) + u' ' + toDms(false, point.lon);
    return NumberText::fixed(point.lat, 4) + QStringLiteral(", ") + NumberText::fixed(point.lon, 4);
}

QString SettingsViewModel::formatTempRange(double minimumC, double maximumC) const
{
    // Converts before rounding, so that the result is rounded once: 20.4°C is 68.72 and shows as
    // 69°F, where rounding first would give 68.
    const auto shown = [this](double celsius) {
        return _tempUnit == TempUnit::fahrenheit ? celsius * 9.0 / 5.0 + 32.0 : celsius;
    };
    return formatWithUnit(wholeNumberText(shown(minimumC)) + u'-' + wholeNumberText(shown(maximumC)), tempLabel());
}

// Splits the absolute value and turns the sign into the hemisphere letter. For latitude -33.8688:
// 33 degrees, 0.8688 * 60 = 52.128 so 52 minutes, 0.128 * 60 = 7.68 rounded to 8 seconds, giving
// 33°52'08"S.
QString SettingsViewModel::toDms(bool isLatitude, double value)
{
    // Not a coordinate: say so plainly rather than print garbage degrees.
    if (!std::isfinite(value))
        return NumberText::fixed(value, 4);
    const bool negative = value < 0; // negative zero is not negative
    const double a = std::fabs(value);
    // Stays a double, so even a huge finite value is never forced into an int.
    double degrees = std::floor(a);
    const double minutesExact = (a - degrees) * 60.0;
    int minutes = static_cast<int>(std::floor(minutesExact));
    int seconds = static_cast<int>(NumberText::roundHalfAwayFromZero((minutesExact - minutes) * 60.0));
    // Rounding can reach 60 seconds, so the carry runs upwards, seconds before minutes. 10.99999
    // splits into 10 degrees, 59 minutes and 59.964 seconds; that rounds to 60, makes the minutes
    // 60 in turn, and ends as 11°00'00".
    if (seconds >= 60) {
        seconds = 0;
        ++minutes;
    }
    if (minutes >= 60) {
        minutes = 0;
        degrees += 1;
    }
    // Zero counts as north or east. A tiny negative value keeps its side even when all its digits
    // round to zero: latitude -0.00001 gives 0°00'00"S.
    const QChar hemisphere = isLatitude ? (negative ? u'S' : u'N') : (negative ? u'W' : u'E');
    return QString::number(degrees, 'f', 0) + u'°' + twoDigits(minutes) + u'\'' + twoDigits(seconds) + u'"'
           + hemisphere;
}
