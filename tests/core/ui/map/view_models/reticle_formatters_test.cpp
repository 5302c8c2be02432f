/*
 * Checks the texts the reticle readout shows for depth, layer label and value. The tests build a
 * ReticleState by hand and pass it straight to the ReticleFormatters functions, so no tile lookup
 * is involved. Units come from a SettingsViewModel that the fixture rewrites between cases, and
 * labels come from catalogues looked up by language tag. The expected texts in the tables are
 * optional, and an empty one means that nothing is to be shown.
 */
#include "core/ui/map/view_models/reticle_formatters.h"

#include "core/data/storage/memory_preference_store.h"
#include "core/l10n/app_localizations.h"
#include "core/ui/map/view_models/reticle_view_model.h"
#include "core/ui/settings/view_models/settings_view_model.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Status = DataPointRangeStatus;

// The defaults let a table row write {} for Celsius, metres and knots, or name just the unit it is
// about.
struct Units {
    TempUnit temp = TempUnit::celsius;
    DepthUnit depth = DepthUnit::meters;
    SpeedUnit speed = SpeedUnit::knots;
};

class ReticleFormattersTest : public ::testing::Test {
protected:
    // Writes all three units on each call, so a unit set for one row does not leak into the next:
    // after {.temp = TempUnit::fahrenheit}, a row with {} is back in Celsius. The returned
    // reference is to the fixture's one settings object, so a later call also changes what an
    // earlier result reads.
    const SettingsViewModel& settingsWith(const Units& units)
    {
        settings.setTempUnit(units.temp);
        settings.setDepthUnit(units.depth);
        settings.setSpeedUnit(units.speed);
        return settings;
    }

    // The tag must have a catalogue, since the result is read without a check. The lookup is cast
    // to an rvalue so that the unique_ptr can be moved out of it; it cannot be copied.
    static std::unique_ptr<AppLocalizations> catalogue(const char* tag)
    {
        AppLocalizationsLookup lookup = lookupAppLocalizations(AppLocale::parse(QString::fromLatin1(tag)));
        return std::move(lookup).value();
    }

    // Declared before settings, which is constructed on it and so is destroyed first.
    MemoryPreferenceStore store;
    SettingsViewModel settings{store, QStringLiteral("en_GB")};
};

// Without the optional arguments the state is in range and has neither bound nor instrument. A
// null instrument leaves the field unset instead of storing an empty string.
ReticleState withValue(const char* layer, double value, Status status = Status::inRange,
                       std::optional<double> bound = std::nullopt, const char* instrument = nullptr)
{
    ReticleState state;
    state.layer = QString::fromUtf8(layer);
    if (instrument)
        state.instrument = QString::fromUtf8(instrument);
    state.value = value;
    state.rangeStatus = status;
    state.bound = bound;
    return state;
}

} // namespace

TEST_F(ReticleFormattersTest, DepthIsRoundedAndGroupedInTheDepthUnit)
{
    struct Case {
        std::optional<double> metres;
        DepthUnit unit;
        const char* locale;
        std::optional<QString> text;
    };
    // Rounding runs in steps, each on the result of the one before, and this shows in the text.
    // 502.6 taken straight to the nearest 10 would be 500, but by way of 505 it becomes 510.
    // Likewise 12,345 taken straight to the nearest 100 would be 12,300, while 12,350 goes up to
    // 12,400.
    const Case cases[] = {
        {std::nullopt, DepthUnit::meters, "en", std::nullopt},
        {0.8, DepthUnit::meters, "en", std::nullopt},
        {1.0, DepthUnit::meters, "en", std::nullopt}, // "not more than 1 m"
        {3, DepthUnit::meters, "en", "5 m"},
        {1250, DepthUnit::meters, "en", "1,250 m"},
        {1234, DepthUnit::feet, "en", "4,050 ft"},     // 4,048.6 ft → 4,050, already a multiple of 10
        {502.6, DepthUnit::meters, "en", "510 m"},     // 505, then above 500: nearest 10 (50.5 → 51)
        {6000, DepthUnit::fathoms, "en", "3,280 ftm"}, // 3,280.8 → 3,280
        {12345, DepthUnit::meters, "en", "12,400 m"},  // 12,345 → 12,350 → 12,350 → 12,400
        {12345, DepthUnit::meters, "de_DE", "12.400 m"},
        {12345, DepthUnit::meters, "ar", "12,400 m"}, // Latin digits, as the readout's other values
    };
    for (const Case& c : cases) {
        ReticleState state;
        state.depth = c.metres;
        EXPECT_EQ(ReticleFormatters::depth(state, settingsWith({.depth = c.unit}), QString::fromLatin1(c.locale)),
                  c.text)
            << c.metres.value_or(-1) << " " << c.locale;
    }
}

TEST_F(ReticleFormattersTest, LabelsComeFromTheCatalogueOrTheFixedCodes)
{
    const auto en = catalogue("en");
    const auto fr = catalogue("fr");
    struct Case {
        std::optional<QString> layer;
        std::optional<QString> instrument;
        std::optional<QString> english;
    };
    // For Productivity the instrument decides the label, and the match is case-sensitive: "wahoo"
    // gives WAHO, while "Wahoo" falls back to HAB just as a missing instrument does. A layer
    // without a label, such as Bathymetry, gives no text instead of its own name.
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt},
        {"Productivity", "Aggregation", "AGG"},
        {"Productivity", "wahoo", "WAHO"},
        {"Productivity", "Wahoo", "HAB"}, // not a species id
        {"Productivity", std::nullopt, "HAB"},
        {"SST", "GOES-EAST", "SST"},
        {"Chl", "PACE", "Chl"},
        {"Currents", "NEMO", "Currents"},
        {"Dive Visibility", std::nullopt, "Dive Visibility"},
        {"Sea Surface Height", "DUACS", "SLA"},
        {"Mixed Layer Depth", "NEMO", "MLD"},
        {"SSS", "NEMO", "SSS"},
        {"Dissolved Oxygen", "NEMO-PISCES", "DO"},
        {"True", "MODIS-T", "True"},
        {"Bathymetry", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        ReticleState state;
        state.layer = c.layer;
        state.instrument = c.instrument;
        EXPECT_EQ(ReticleFormatters::dataLabel(*en, state), c.english) << c.layer.value_or("(none)").toStdString();
    }
    // Catalogue texts follow the language; the fixed codes do not.
    EXPECT_EQ(ReticleFormatters::dataLabel(*fr, withValue("SST", 1)), fr->layerSSTShort());
    // Guards the check above: if both catalogues had the same text, that check would pass even
    // with the English label.
    EXPECT_NE(fr->layerSSTShort(), en->layerSSTShort());
    EXPECT_EQ(ReticleFormatters::dataLabel(*fr, withValue("Mixed Layer Depth", 1)), QStringLiteral("MLD"));
}

// Conversion from the layer's own unit happens in the formatter. SST arrives in Fahrenheit, so 68
// reads (68 − 32) × 5/9 = 20.0°C; currents arrive in m/s, so 1 reads 3.6 km/h; sea level arrives
// in metres, so 0.123 reads +12 cm.
TEST_F(ReticleFormattersTest, ValuesInTheUsersUnitsWithTheRangePrefix)
{
    struct Case {
        const char* name;
        ReticleState state;
        Units units;
        std::optional<QString> text;
    };
    // Out of range, the bound is shown in place of the value: 95 above a bound of 90 reads
    // >32.2°C, and a bound that converts to a whole degree loses its decimals. Habitat is a share
    // of 1 raised to the next fifth: 0.61 × 5 = 3.05 gives 4, exactly 0.8 stays at 4, 0.81 gives
    // 5, and 1.7 is capped at 5.
    const Case cases[] = {
        {"sst above its range", withValue("SST", 95, Status::above, 90), {}, ">32.2°C"},
        {"sst below, whole", withValue("SST", 30, Status::below, 32), {}, "<0°C"},
        {"sst in range, celsius", withValue("SST", 68), {}, "20.0°C"},
        {"sst in range, fahrenheit", withValue("SST", 68), {.temp = TempUnit::fahrenheit}, "68.0°F"},
        {"sst exactly 0 is no data", withValue("SST", 0), {}, std::nullopt},
        {"a bound shows even for a 0 value", withValue("Chl", 0, Status::above, 21), {}, ">21.00 mg/m³"},
        {"chlorophyll", withValue("Chl", 0.456), {}, "0.46 mg/m³"},
        {"currents, knots", withValue("Currents", 1), {}, "1.9 kn"},
        {"currents, km/h", withValue("Currents", 1), {.speed = SpeedUnit::kmh}, "3.6 km/h"},
        {"currents, mph", withValue("Currents", 1), {.speed = SpeedUnit::mph}, "2.2 mph"},
        {"sea level up", withValue("Sea Surface Height", 0.123), {}, "+12 cm"},
        {"sea level down", withValue("Sea Surface Height", -0.05), {}, "-5 cm"},
        {"sea level exactly 0", withValue("Sea Surface Height", 0), {}, std::nullopt},
        {"mixed layer in feet", withValue("Mixed Layer Depth", 100), {.depth = DepthUnit::feet}, "328 ft"},
        {"salinity", withValue("SSS", 35.04), {}, "35.0 PSU"},
        {"oxygen", withValue("Dissolved Oxygen", 210.5), {}, "211 mmol/m³"},
        {"habitat 0.01", withValue("Productivity", 0.01), {}, "1/5"},
        {"habitat 0.61", withValue("Productivity", 0.61), {}, "4/5"},
        {"habitat 0.8", withValue("Productivity", 0.8), {}, "4/5"},
        {"habitat 0.81", withValue("Productivity", 0.81), {}, "5/5"},
        {"habitat beyond 1", withValue("Productivity", 1.7), {}, "5/5"},
        {"visibility 14.6 m", withValue("Dive Visibility", 14.6), {}, "15 m"},
        {"visibility 3.2 m", withValue("Dive Visibility", 3.2), {}, "4 m"},
        {"visibility 0.2 m", withValue("Dive Visibility", 0.2), {}, "2 m"},
        {"visibility 45 m", withValue("Dive Visibility", 45), {}, "50 m"},
        {"visibility 20 m in feet", withValue("Dive Visibility", 20), {.depth = DepthUnit::feet}, "60 ft"},
        {"no value", ReticleState{.layer = QStringLiteral("SST")}, {}, std::nullopt},
        {"unknown layer", withValue("Bathymetry", 12), {}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReticleFormatters::dataValue(c.state, settingsWith(c.units)), c.text) << c.name;
}
