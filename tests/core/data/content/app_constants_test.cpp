/*
 * Pins the lookups of AppConstants to fixed expectations: catalogue order, product ids, date
 * settings per layer and the coverage of the geostationary satellites. Names are the keys
 * throughout, so renaming or reordering a catalogue entry shows up here. The tables also cover
 * what happens to unknown names, absent instruments and positions that are not numbers.
 */
#include "core/data/content/app_constants.h"

#include "tests/support/fake_clock.h"
#include "tests/support/qt_printers.h"
#include "tests/support/scoped_time_zone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace std::chrono;
using namespace TestZones;

namespace {

// An unknown data type gives an empty list, so a renamed type fails as a list mismatch instead of
// stopping the test.
QStringList instrumentsOf(const QString& dataType)
{
    for (const auto& type : AppConstants::dataLayers()) {
        if (type.name == dataType) {
            QStringList names;
            for (const auto& instrument : type.instruments)
                names.append(instrument.name);
            return names;
        }
    }
    return {};
}

} // namespace

TEST(AppConstants, CatalogueOrderOfDataTypesAndInstruments)
{
    QStringList types;
    for (const auto& type : AppConstants::dataLayers())
        types.append(type.name);
    // QStringList compares element by element, so a changed order fails just as a missing name
    // does.
    EXPECT_EQ(types, (QStringList{"Productivity", "Chl", "True", "SST", "Currents", "Dive Visibility",
                                  "Sea Surface Height", "Mixed Layer Depth", "SSS", "Dissolved Oxygen"}));
    EXPECT_EQ(instrumentsOf("Chl"),
              (QStringList{"PACE", "MODIS-T", "MODIS-A", "SNPP", "NOAA20", "NOAA21", "ACRI-ST Composite", "Smoothed"}));
    EXPECT_EQ(instrumentsOf("True"), (QStringList{"MODIS-T", "MODIS-A", "NOAA20", "SNPP"}));
    EXPECT_EQ(instrumentsOf("SST"),
              (QStringList{"GOES-EAST", "GOES-WEST", "AVHRR-B", "AVHRR-C", "MODIS-A Night", "MODIS-T Night",
                           "SNPP Night", "MODIS-A Day", "MODIS-T Day", "SNPP Day", "NASA/JPL Composite", "Smoothed"}));
    EXPECT_EQ(instrumentsOf("Productivity"),
              (QStringList{"Aggregation", "bluefinAtlantic", "bluefinPacific", "bluefinSouthern", "sailfish", "bigeye",
                           "marlinBlue", "marlinBlack", "mahi", "marlinStriped", "marlinWhite", "swordfish", "wahoo",
                           "yellowfin"}));
    EXPECT_EQ(AppConstants::productivityInstruments(), instrumentsOf("Productivity"));
}

TEST(AppConstants, ProductIds)
{
    struct Case {
        const char* dataType;
        const char* instrument;
        // The id belongs to the pair, not to the instrument: "Smoothed" gives Smoothed_Chlorophyll
        // under Chl but MUR_L4_Smoothed under SST. No id comes back for an instrument of another
        // type (PACE under True), for different case (Wahoo) or for an unknown type (Wind).
        std::optional<QString> productId;
    };
    const Case cases[] = {
        {"Productivity", "Aggregation", "pelagic_predator_aggregation"},
        {"Productivity", "wahoo", "productivity_wahoo"},
        {"Productivity", "bluefinAtlantic", "productivity_bluefinAtlantic"},
        {"Chl", "NOAA20", "VIIRS_NOAA20_Chlorophyll_a"},
        {"Chl", "Smoothed", "Smoothed_Chlorophyll"},
        {"SST", "Smoothed", "MUR_L4_Smoothed"},
        {"SST", "GOES-WEST", "GOES18_Hourly_SST"},
        {"True", "SNPP", "VIIRS_SNPP_CorrectedReflectance_TrueColor"},
        {"Currents", "RTOFS", "rtofs_ocean_currents_speed"},
        {"Dive Visibility", "Vorquellan Analysis", "secchi_depth"},
        {"Sea Surface Height", "DUACS", "sea_surface_height"},
        {"Mixed Layer Depth", "NEMO", "ocean_mixed_layer"},
        {"SSS", "RTOFS", "rtofs_sea_surface_salinity"},
        {"Dissolved Oxygen", "NEMO-PISCES", "dissolved_oxygen"},
        {"True", "PACE", std::nullopt},
        {"Productivity", "Wahoo", std::nullopt},
        {"Wind", "NEMO", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppConstants::productId(c.dataType, c.instrument), c.productId)
            << c.dataType << " / " << c.instrument;
}

TEST(AppConstants, DateConfigPerLayer)
{
    // The two settings differ in their first and last values: 48 hours and 1 hour here, 336 hours
    // (14 days) and 24 hours for the daily one. Only the hourly one must report isSubDaily().
    const DatePickerConfig hourly(hours(48), microseconds(0), hours(1));
    const DatePickerConfig daily(hours(14 * 24), microseconds(0), hours(24));
    struct Case {
        const char* dataType;
        // Without an instrument the daily setting applies, even for SST, which has geostationary
        // instruments; an unknown data type gets it as well.
        std::optional<QString> instrument;
        bool geostationary;
    };
    const Case cases[] = {
        {"SST", "GOES-WEST", true},           {"SST", "GOES-EAST", true},
        {"Chl", "GOES-EAST", true}, // the instrument decides, whatever the data type
        {"SST", "NASA/JPL Composite", false}, {"Productivity", "wahoo", false},
        {"Wind", std::nullopt, false},        {"SST", std::nullopt, false},
    };
    for (const auto& c : cases) {
        const DatePickerConfig& config = AppConstants::dateConfigFor(c.dataType, c.instrument);
        EXPECT_EQ(config, c.geostationary ? hourly : daily)
            << c.dataType << " / " << c.instrument.value_or("-").toStdString();
        EXPECT_EQ(config.isSubDaily(), c.geostationary) << c.dataType;
    }
}

// The limit lies between 6,672 and 6,783 km along the surface, which is 60 and 61 degrees of
// latitude at about 111.2 km each. Longitude counts too: from -135, the point at -75.2, 60 is
// about 75 degrees of arc away, roughly 8,390 km, and so out of reach for GOES-WEST.
TEST(AppConstants, GeostationaryCoverage)
{
    struct Case {
        const char* instrument;
        double longitude;
        double latitude;
        bool inRange;
    };
    // A position that is not a number must count as outside for the two satellites. Other
    // instruments have no such limit, so for them even two NaN coordinates are in range.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"GOES-EAST", -75.2, 60.0, true},  // 6,672 km from the sub-satellite point
        {"GOES-EAST", -75.2, 61.0, false}, // 6,783 km
        {"GOES-EAST", -75.2, -60.0, true},  {"GOES-EAST", -75.2, 0.0, true}, {"GOES-WEST", -135.0, 60.0, true},
        {"GOES-WEST", -75.2, 60.0, false}, // GOES-WEST sits at -135°
        {"GOES-WEST", -135.0, 61.0, false}, {"GOES-EAST", nan, 0.0, false},  {"GOES-WEST", -135.0, nan, false},
        {"MODIS-A Day", 10.0, 80.0, true},  {"MODIS-A Day", nan, nan, true},
    };
    // The rows give longitude first while the position starts with latitude; naming .lat and .lon
    // keeps the two from being swapped.
    for (const auto& c : cases)
        EXPECT_EQ(AppConstants::isInGoesRange(c.instrument, {.lat = c.latitude, .lon = c.longitude}), c.inRange)
            << c.instrument << " " << c.longitude << " " << c.latitude;
}
