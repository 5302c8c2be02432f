/*
 * Pins how SettingsViewModel turns stored preference texts into unit choices and back, and how it
 * writes numbers in those units. Apart from the static formatWithUnit, the tests build a model
 * over a MemoryPreferenceStore and a locale name. The store is the state that test and model
 * share: a test seeds it before construction, looks into it after a setter, or hands it to a
 * second model to prove the round trip. Tables of named rows carry most of the cases, and the row
 * is streamed into the failure text. The number and timing of `changed` signals are checked as
 * well as the values.
 */
#include "core/ui/settings/view_models/settings_view_model.h"

#include "core/data/storage/memory_preference_store.h"
#include "tests/support/qt_printers.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

using namespace std::chrono_literals;

namespace {

// The defaults are what a model shows for an empty store outside the US, so a row names only the
// fields that differ. Changing a default here changes the expectation of the rows that leave that
// field out.
struct Loaded {
    TempUnit temp = TempUnit::celsius;
    DepthUnit depth = DepthUnit::meters;
    DistanceUnit distance = DistanceUnit::nauticalMiles;
    SpeedUnit speed = SpeedUnit::knots;
    CoordinateFormat coordinates = CoordinateFormat::decimalDegrees;
    bool backgroundLocation = false;
    bool geoOutsideRange = false;
};

// What is in the store before the model exists, and what the model must then answer. Texts and
// switches are kept apart because the store writes them through different setters.
struct LoadCase {
    const char* name;
    const char* locale;
    std::map<QString, QString> texts;
    std::map<QString, bool> switches;
    Loaded expected;
};

} // namespace

// Each setting is decided by itself: under en_US a stored "C" gives Celsius while depth, with
// nothing stored, still falls to feet. An unknown text counts as nothing stored and falls back to
// the locale's default, so "K" under en_US gives Fahrenheit, not Celsius. Distance, speed and
// coordinate format have the same default in both kinds of locale.
TEST(SettingsViewModel, LoadsStoredValuesWithLocaleDefaults)
{
    // Matching is exact, case included: "KM", "DMS", "kmh" and the locale "en_us" are all unknown.
    // The region decides, not the language or the separator, so "es_US" and "en-US" get feet just
    // as "en_US" does. An unreadable locale gets the metric defaults.
    const LoadCase cases[] = {
        {"nothingStoredUs", "en_US", {}, {}, {.temp = TempUnit::fahrenheit, .depth = DepthUnit::feet}},
        {"nothingStoredUsDash", "en-US", {}, {}, {.temp = TempUnit::fahrenheit, .depth = DepthUnit::feet}},
        {"nothingStoredSpanishUs", "es_US", {}, {}, {.temp = TempUnit::fahrenheit, .depth = DepthUnit::feet}},
        {"nothingStoredGb", "en_GB", {}, {}, {}},
        {"unreadableLocale", "", {}, {}, {}},
        {"lowerCaseIsNotUs", "en_us", {}, {}, {}},
        {"storedCelsiusUnderUs", "en_US", {{"temp_units", "C"}}, {}, {.depth = DepthUnit::feet}},
        {"storedMetresUnderUs", "en_US", {{"depth_units", "m"}}, {}, {.temp = TempUnit::fahrenheit}},
        {"unknownTempUnderUs",
         "en_US",
         {{"temp_units", "K"}},
         {},
         {.temp = TempUnit::fahrenheit, .depth = DepthUnit::feet}},
        {"storedFahrenheitAndFathoms",
         "de_DE",
         {{"temp_units", "F"}, {"depth_units", "ftm"}},
         {},
         {.temp = TempUnit::fahrenheit, .depth = DepthUnit::fathoms}},
        {"storedFeet", "de_DE", {{"depth_units", "ft"}}, {}, {.depth = DepthUnit::feet}},
        {"storedKmAndKmh",
         "en_GB",
         {{"distance_units", "km"}, {"speed_units", "km/h"}},
         {},
         {.distance = DistanceUnit::kilometers, .speed = SpeedUnit::kmh}},
        {"storedMilesAndMph",
         "en_US",
         {{"distance_units", "mi"}, {"speed_units", "mph"}},
         {},
         {.temp = TempUnit::fahrenheit,
          .depth = DepthUnit::feet,
          .distance = DistanceUnit::miles,
          .speed = SpeedUnit::mph}},
        {"storedNauticalAndKnots", "en_GB", {{"distance_units", "nm"}, {"speed_units", "kn"}}, {}, {}},
        {"unknownDistanceAndSpeed", "en_GB", {{"distance_units", "KM"}, {"speed_units", "kmh"}}, {}, {}},
        {"storedDms",
         "en_GB",
         {{"coordinate_format", "dms"}},
         {},
         {.coordinates = CoordinateFormat::degreesMinutesSeconds}},
        {"upperCaseDmsIsUnknown", "en_GB", {{"coordinate_format", "DMS"}}, {}, {}},
        {"switchesOn",
         "en_GB",
         {},
         {{"background_location_enabled", true}, {"display_geo_outside_range", true}},
         {.backgroundLocation = true, .geoOutsideRange = true}},
    };
    for (const auto& c : cases) {
        // A fresh store for each row, so that keys of an earlier row cannot decide a later one.
        MemoryPreferenceStore store;
        for (const auto& [key, text] : c.texts)
            store.setString(key, text);
        for (const auto& [key, value] : c.switches)
            store.setBool(key, value);
        // No event loop runs between here and the checks, so the stored values must be in place by
        // the time the constructor returns.
        const SettingsViewModel model(store, QString::fromLatin1(c.locale));
        EXPECT_EQ(model.tempUnit(), c.expected.temp) << c.name;
        EXPECT_EQ(model.depthUnit(), c.expected.depth) << c.name;
        EXPECT_EQ(model.distanceUnit(), c.expected.distance) << c.name;
        EXPECT_EQ(model.speedUnit(), c.expected.speed) << c.name;
        EXPECT_EQ(model.coordinateFormat(), c.expected.coordinates) << c.name;
        EXPECT_EQ(model.backgroundLocationEnabled(), c.expected.backgroundLocation) << c.name;
        EXPECT_EQ(model.displayGeoOutsideRange(), c.expected.geoOutsideRange) << c.name;
    }
}

// A listener can only connect once the constructor has returned, so a signal sent during loading
// would reach nobody. The model therefore has to announce the load later, exactly once, from the
// event loop.
TEST(SettingsViewModel, ListenersHearOfTheLoadOnlyFromTheEventLoop)
{
    MemoryPreferenceStore store;
    SettingsViewModel model(store, QStringLiteral("en_US"));
    SignalRecorder spy(&model, &SettingsViewModel::changed);
    EXPECT_EQ(spy.count(), 0); // nothing during or straight after construction
    ASSERT_TRUE(spy.waitForCount(1));
    // The wait above is satisfied by the first signal; the extra time lets a second one show
    // itself before the count is checked again.
    processEventsFor(50ms);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(model.tempUnit(), TempUnit::fahrenheit);
}

// A setter writes first, then signals, and both happen before it returns. It does not filter out a
// value that is already set.
TEST(SettingsViewModel, SettersWriteTheStoredFormThenNotify)
{
    // A row fills either `text` or `flag`, matching the type its key is stored as; the empty one
    // skips its check. `holds` takes a const model so that it can also be asked of the reloaded
    // one.
    struct Case {
        const char* name;
        std::function<void(SettingsViewModel&)> set;
        const char* key;
        std::optional<QString> text;
        std::optional<bool> flag;
        std::function<bool(const SettingsViewModel&)> holds;
    };
    // Some rows set what an en_GB model already shows, such as Celsius, knots and decimal degrees.
    // They must write and signal like the others, since a default that was chosen has to be stored
    // to outlive a change of locale.
    const Case cases[] = {
        {"fahrenheit",
         [](auto& m) { m.setTempUnit(TempUnit::fahrenheit); },
         "temp_units",
         "F",
         {},
         [](const auto& m) { return m.tempUnit() == TempUnit::fahrenheit && m.tempLabel() == QStringLiteral("°F"); }},
        {"celsius",
         [](auto& m) { m.setTempUnit(TempUnit::celsius); },
         "temp_units",
         "C",
         {},
         [](const auto& m) { return m.tempLabel() == QStringLiteral("°C"); }},
        {"fathoms",
         [](auto& m) { m.setDepthUnit(DepthUnit::fathoms); },
         "depth_units",
         "ftm",
         {},
         [](const auto& m) { return m.depthUnit() == DepthUnit::fathoms && m.depthLabel() == QStringLiteral("ftm"); }},
        {"feet",
         [](auto& m) { m.setDepthUnit(DepthUnit::feet); },
         "depth_units",
         "ft",
         {},
         [](const auto& m) { return m.depthLabel() == QStringLiteral("ft"); }},
        {"miles",
         [](auto& m) { m.setDistanceUnit(DistanceUnit::miles); },
         "distance_units",
         "mi",
         {},
         [](const auto& m) { return m.distanceLabel() == QStringLiteral("mi"); }},
        {"kilometres",
         [](auto& m) { m.setDistanceUnit(DistanceUnit::kilometers); },
         "distance_units",
         "km",
         {},
         [](const auto& m) { return m.distanceLabel() == QStringLiteral("km"); }},
        {"kmh",
         [](auto& m) { m.setSpeedUnit(SpeedUnit::kmh); },
         "speed_units",
         "km/h",
         {},
         [](const auto& m) { return m.speedLabel() == QStringLiteral("km/h"); }},
        {"mph",
         [](auto& m) { m.setSpeedUnit(SpeedUnit::mph); },
         "speed_units",
         "mph",
         {},
         [](const auto& m) { return m.speedLabel() == QStringLiteral("mph"); }},
        {"knotsAgain",
         [](auto& m) { m.setSpeedUnit(SpeedUnit::knots); },
         "speed_units",
         "kn",
         {},
         [](const auto& m) { return m.speedLabel() == QStringLiteral("kn"); }},
        {"dms",
         [](auto& m) { m.setCoordinateFormat(CoordinateFormat::degreesMinutesSeconds); },
         "coordinate_format",
         "dms",
         {},
         [](const auto& m) { return m.coordinateFormat() == CoordinateFormat::degreesMinutesSeconds; }},
        {"dd",
         [](auto& m) { m.setCoordinateFormat(CoordinateFormat::decimalDegrees); },
         "coordinate_format",
         "dd",
         {},
         [](const auto& m) { return m.coordinateFormat() == CoordinateFormat::decimalDegrees; }},
        {"backgroundLocation",
         [](auto& m) { m.setBackgroundLocationEnabled(true); },
         "background_location_enabled",
         {},
         true,
         [](const auto& m) { return m.backgroundLocationEnabled(); }},
        {"geoOutsideRange",
         [](auto& m) { m.setDisplayGeoOutsideRange(true); },
         "display_geo_outside_range",
         {},
         true,
         [](const auto& m) { return m.displayGeoOutsideRange(); }},
    };
    for (const auto& c : cases) {
        MemoryPreferenceStore store;
        SettingsViewModel model(store, QStringLiteral("en_GB"));
        // The signal announcing the load is still waiting for the event loop, which this loop
        // never runs. The counts below therefore hold the setter's signals alone.
        SignalRecorder spy(&model, &SettingsViewModel::changed);
        // Listeners run after the write and see the value stored.
        bool storedWhenNotified = false;
        bool heldWhenNotified = false;
        // Samples store and model from inside the signal. Checks made after the setter has
        // returned could not tell a write before the signal from one after it.
        QObject::connect(&model, &SettingsViewModel::changed, &model, [&] {
            storedWhenNotified = store.contains(QString::fromLatin1(c.key));
            heldWhenNotified = c.holds(model);
        });

        c.set(model);
        EXPECT_EQ(spy.count(), 1) << c.name; // synchronously
        EXPECT_TRUE(heldWhenNotified) << c.name;
        EXPECT_TRUE(storedWhenNotified) << c.name;
        if (c.text) {
            EXPECT_EQ(store.getString(QString::fromLatin1(c.key)), c.text) << c.name;
        }
        if (c.flag) {
            EXPECT_EQ(store.getBool(QString::fromLatin1(c.key)), c.flag) << c.name;
        }

        // The same value again notifies and writes again.
        const int writes = store.writeCount();
        // The count is compared with the one taken just before, so exactly one write belongs to
        // this call, however many the first one made.
        c.set(model);
        EXPECT_EQ(spy.count(), 2) << c.name;
        EXPECT_EQ(store.writeCount(), writes + 1) << c.name;

        // A new model on the same store reads the value back.
        const SettingsViewModel reloaded(store, QStringLiteral("en_GB"));
        EXPECT_TRUE(c.holds(reloaded)) << c.name;
    }
}

// The screen never shows a value the store did not keep: after a refused write the model
// still answers the stored value, and listeners hear so that a control that moved moves back.
TEST(SettingsViewModel, FailedWriteKeepsTheStoredValue)
{
    MemoryPreferenceStore store;
    // Seeded while writes still succeed, and asserted because the distance checks rest on it.
    // Distance then has a stored value to keep, while depth and background location have no key
    // and must stay at their defaults.
    ASSERT_TRUE(store.setString(QStringLiteral("distance_units"), QStringLiteral("nm")));
    SettingsViewModel model(store, QStringLiteral("en_GB"));
    SignalRecorder spy(&model, &SettingsViewModel::changed);
    store.setFailWrites(true);
    model.setDistanceUnit(DistanceUnit::miles);
    model.setDepthUnit(DepthUnit::feet);
    model.setBackgroundLocationEnabled(true);
    EXPECT_EQ(model.distanceUnit(), DistanceUnit::nauticalMiles);
    EXPECT_EQ(model.distanceLabel(), QStringLiteral("nm"));
    EXPECT_EQ(model.depthUnit(), DepthUnit::meters);
    EXPECT_FALSE(model.backgroundLocationEnabled());
    // One signal for each of the three refused setters, sent synchronously; a setter that stayed
    // silent on failure would leave the moved control where it is.
    EXPECT_EQ(spy.count(), 3);
    EXPECT_EQ(store.getString(QStringLiteral("distance_units")), QStringLiteral("nm"));
    // A refused write leaves no key behind, so the next load still follows the locale.
    EXPECT_FALSE(store.contains(QStringLiteral("depth_units")));
}

// The first character of the unit decides: an ASCII letter gets a space before it, anything else
// is attached directly. So "mg/m³" is spaced although it ends in a symbol, while "°C", "%" and
// "µg" are not. An empty unit leaves the value without a trailing space.
TEST(SettingsViewModel, FormatWithUnit)
{
    struct Case {
        const char* value;
        const char* unit;
        const char* text;
    };
    const Case cases[] = {
        {"12.5", "km", "12.5 km"}, {"20", "°C", "20°C"}, {"68", "°F", "68°F"}, {"0.3", "mg/m³", "0.3 mg/m³"},
        {"35", "PSU", "35 PSU"},   {"40", "%", "40%"},   {"9", "ft", "9 ft"},  {"7", "", "7"},
        {"3", "µg", "3µg"}, // not an ASCII letter
        {"4", "2x", "42x"},
    };
    for (const auto& c : cases) {
        // The texts hold characters outside ASCII, such as ° and µ, which take more than one byte
        // in UTF-8; reading them as Latin-1 would split each into several characters.
        EXPECT_EQ(SettingsViewModel::formatWithUnit(QString::fromUtf8(c.value), QString::fromUtf8(c.unit)),
                  QString::fromUtf8(c.text))
            << c.value << "|" << c.unit;
    }
}

// Decimal degrees keep the sign and four decimals. Degrees, minutes and seconds drop the sign for
// a hemisphere letter, chosen by `isLatitude` and by whether the value is below zero.
TEST(SettingsViewModel, CoordinateTexts)
{
    struct Case {
        const char* name;
        CoordinateFormat format;
        bool isLatitude;
        double value;
        const char* text;
    };
    // Values that are not finite have no degrees to split, so they come out as a bare word without
    // a hemisphere letter.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto dd = CoordinateFormat::decimalDegrees;
    constexpr auto dms = CoordinateFormat::degreesMinutesSeconds;
    // For -33.8688, 0.8688 × 60 = 52.128 minutes and 0.128 × 60 = 7.68 seconds, which rounds to
    // 08. Rounding can carry: 10.99999 gives 59 minutes and 59.964 seconds, which becomes 60
    // seconds, then 60 minutes, then 11°. The letter follows the value before rounding, so
    // -0.00001 is still S at 0°00'00", whereas -0.0 is not below zero and gives N or E.
    const Case cases[] = {
        {"ddFourDecimals", dd, true, -33.8688, "-33.8688"},
        {"ddZero", dd, true, 0.0, "0.0000"},
        {"ddRounds", dd, false, 151.20934, "151.2093"},
        {"ddKeepsTheSign", dd, true, -0.00001, "-0.0000"},
        {"dmsHalfDegree", dms, true, 36.5, "36°30'00\"N"},
        {"dmsWest", dms, false, -122.419416, "122°25'10\"W"}, // 9.8976 s
        {"dmsCarriesTwice", dms, true, 10.99999, "11°00'00\"N"},
        {"dmsCarriesIntoSixty", dms, true, 59.9999999, "60°00'00\"N"},
        {"dmsNegativeZeroLatitude", dms, true, -0.0, "0°00'00\"N"},
        {"dmsNegativeZeroLongitude", dms, false, -0.0, "0°00'00\"E"},
        {"dmsTinySouth", dms, true, -0.00001, "0°00'00\"S"},
        {"dmsSouth", dms, true, -33.8688, "33°52'08\"S"},
        {"dmsEast", dms, false, 151.2093, "151°12'33\"E"},
        {"dmsNotANumber", dms, true, nan, "NaN"},
        {"dmsInfinity", dms, false, std::numeric_limits<double>::infinity(), "Infinity"},
    };
    MemoryPreferenceStore store;
    SettingsViewModel model(store, QStringLiteral("en_GB"));
    for (const auto& c : cases) {
        model.setCoordinateFormat(c.format);
        EXPECT_EQ(model.formatCoordinate(c.isLatitude, c.value), QString::fromUtf8(c.text)) << c.name;
    }

    // A pair is latitude first. Decimal degrees are joined with a comma and a space, the other
    // format with a space alone.
    model.setCoordinateFormat(dd);
    EXPECT_EQ(model.formatCoordinates({.lat = -33.8688, .lon = 151.2093}), QStringLiteral("-33.8688, 151.2093"));
    model.setCoordinateFormat(dms);
    EXPECT_EQ(model.formatCoordinates({.lat = -33.8688, .lon = 151.2093}), QStringLiteral("33°52'08\"S 151°12'33\"E"));
}

TEST(SettingsViewModel, TemperatureRanges)
{
    struct Case {
        const char* name;
        TempUnit unit;
        double minimum;
        double maximum;
        const char* text;
    };
    const Case cases[] = {
        {"celsius", TempUnit::celsius, 20, 25, "20-25°C"},
        {"fahrenheit", TempUnit::fahrenheit, 20, 25, "68-77°F"},
        {"negativeBound", TempUnit::celsius, -2, 5, "-2-5°C"},
        {"halvesAwayFromZero", TempUnit::celsius, -0.5, 0.5, "-1-1°C"},
        {"noNegativeZero", TempUnit::celsius, -0.4, 0.4, "0-0°C"},
        {"fahrenheitRounded", TempUnit::fahrenheit, 17, 20.25, "63-68°F"}, // 62.6 and 68.45
        {"bothNegative", TempUnit::fahrenheit, -40, -30, "-40--22°F"},
    };
    MemoryPreferenceStore store;
    SettingsViewModel model(store, QStringLiteral("en_GB"));
    for (const auto& c : cases) {
        // The formatter reads the model's current unit, so it must be set before each row is
        // formatted.
        model.setTempUnit(c.unit);
        EXPECT_EQ(model.formatTempRange(c.minimum, c.maximum), QString::fromUtf8(c.text)) << c.name;
    }
}
