/*
 * Checks the table that maps a data layer and an optional instrument to the spec describing its
 * tiles. Lookups go through the fixture's table, and each spec is then asked for its display,
 * readout and contour URLs, its ranges and flags, and its pixel decoder. The URLs are compared as
 * text and nothing is fetched. The tests share their base URLs, date and proxy address, so an
 * expected URL can be read off from those constants.
 */
#include "core/data/services/tiles/layers/raster_layer_table.h"

#include "core/utils/deployment_config.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Each field gets a host of its own, so a URL built from the wrong field shows up by its host
// name.
UpstreamTileUrls testUrls()
{
    UpstreamTileUrls u;
    u.sstTileBaseUrl = "https://sst.test";
    u.chlTileBaseUrl = "https://chl.test";
    u.aggregationTileBaseUrl = "https://agg.test";
    u.terrainDemBaseUrl = "https://dem.test";
    u.goesEastSstBaseUrl = "https://goes-east.test";
    u.goesWestSstBaseUrl = "https://goes-west.test";
    u.imageryTileBaseUrl = "https://imagery.test";
    u.contourApiBaseUrl = "https://contours.test";
    u.currentsTileBaseUrl = "https://currents.test";
    u.diveVisibilityTileBaseUrl = "https://vis.test";
    u.seaSurfaceHeightTileBaseUrl = "https://ssh.test";
    u.mixedLayerDepthTileBaseUrl = "https://mld.test";
    u.salinityTileBaseUrl = "https://sss.test";
    u.salinityRtofsTileBaseUrl = "https://sss-rtofs.test";
    u.dissolvedOxygenTileBaseUrl = "https://oxygen.test";
    return u;
}

// Midnight at one hour east of UTC is 23:00 UTC on the day before. This separates the two date
// rules: daily paths keep the date as given, 20260303, while hourly paths are converted to UTC,
// 2026030223.
const QDateTime kMarch3{QDate(2026, 3, 3), QTime(0, 0), QTimeZone(3600)};
// The per-species layer does not use the /tiles part: its URLs start with /productivity on the
// same host and port.
const QString kProxy = QStringLiteral("http://127.0.0.1:5555/tiles");

// Mask and habitat are left out by default, which stands for a user who has set neither.
LayerUrlArgs args(const QString& instrument, std::optional<ValueRange> mask = std::nullopt,
                  std::optional<HabitatEnvelope> habitat = std::nullopt)
{
    return {.date = kMarch3, .instrument = instrument, .proxyBaseUrl = kProxy, .rangeMask = mask, .habitat = habitat};
}

// Each test gets a new table built from the test URLs.
class RasterLayerTableTest : public ::testing::Test {
protected:
    RasterLayerTable table{testUrls()};

    // The layer must have an entry, because callers use the reference directly. gtest's ASSERT
    // macros need a function returning void, so this uses EXPECT and prints the layer's name. The
    // reference points into the fixture's table and must not outlive it.
    const RasterLayerSpec& spec(const QString& layer, const std::optional<QString>& instrument = std::nullopt)
    {
        const RasterLayerSpec* s = table.specFor(layer, instrument);
        EXPECT_NE(s, nullptr) << layer.toStdString();
        return *s;
    }
};

} // namespace

// A lookup tries the layer together with its instrument first and falls back to the layer alone.
// GOES-EAST has its own SST entry, while AVHRR-B gets the general one. A layer without either is
// answered with a null pointer.
TEST_F(RasterLayerTableTest, SpecForFallsBackFromInstrumentToDataType)
{
    // Adding or removing an entry changes this count, so it has to be updated together with the
    // table.
    EXPECT_EQ(table.keys().size(), 17);
    struct Case {
        QString layer;
        std::optional<QString> instrument;
        const char* expectedKey; // nullptr: no entry
    };
    const Case cases[] = {
        {"SST", std::nullopt, "SST"},
        {"SST", "AVHRR-B", "SST"},
        {"SST", "MODIS-A Day", "SST"},
        {"SST", "GOES-EAST", "SST::GOES-EAST"},
        {"Chl", "Smoothed", "Chl::Smoothed"},
        {"Productivity", "Aggregation", "Productivity::Aggregation"},
        {"Productivity", "bluefinAtlantic", "Productivity"},
        {"Bathymetry", std::nullopt, nullptr},
        {"", std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        const RasterLayerSpec* found = table.specFor(c.layer, c.instrument);
        if (!c.expectedKey) {
            EXPECT_EQ(found, nullptr) << c.layer.toStdString();
            continue;
        }
        const QString key = c.expectedKey;
        // The expected key is split at "::" and looked up again, so "SST::GOES-EAST" becomes the
        // pair SST and GOES-EAST. Comparing pointers shows that both lookups reach the very same
        // entry, not just an equal one.
        const RasterLayerSpec* expected = key.contains("::")
                                              ? table.specFor(key.section("::", 0, 0), key.section("::", 1))
                                              : table.specFor(key);
        EXPECT_EQ(found, expected) << c.layer.toStdString() << " / " << c.instrument.value_or("-").toStdString();
    }
    // Without this, a table that gave the general entry for GOES-EAST too would pass the loop,
    // since both sides of the comparison would be the same pointer.
    EXPECT_NE(table.specFor("SST"), table.specFor("SST", "GOES-EAST"));
}

// These are exact strings, so the order of the parameters and the number format (32.0, not 32) are
// part of what is checked.
TEST_F(RasterLayerTableTest, GoldenUrlsOfEachKind)
{
    // The inner query is percent-encoded, with %3D for = and %26 for &. Left bare, its & would end
    // the proxy's url parameter and turn date and format into parameters of the proxy. The {z},
    // {x} and {y} marks stay unencoded because they are filled in later.
    const QString gibsSstNight =
        "https://imagery.test/prod/tiles/{z}/{x}/{y}?"
        "layer%3DMODIS_Aqua_L2_Sea_Surface_Temp_Night%26date%3D2026-03-03%26format%3Dpng%26level%3D7";
    // A contour URL may be absent. The rows turn that into the text "none", so that it can be
    // compared like the others.
    struct Case {
        const char* name;
        QString actual;
        QString expected;
    };
    // Without a mask, a colorized layer sends its default range as maskMin and maskMax, such as
    // 32.0 and 90.0 for SST or -0.3 and 0.3 for sea surface height. A given mask replaces both
    // numbers. Readout URLs carry no mask, so a value hidden on the map can still be read.
    const Case cases[] = {
        // CPU-colorized: palette tiles recoloured for display, transcoded for the readout.
        {"SST display", spec("SST", "MODIS-A Night").mapboxDisplayUrl(args("MODIS-A Night")),
         kProxy + "/{z}/{x}/{y}.png?url=" + gibsSstNight + "&colorize=sst_f&maskMin=32.0&maskMax=90.0"},
        {"SST display masked", spec("SST").mapboxDisplayUrl(args("MODIS-A Night", ValueRange{68, 75.5})),
         kProxy + "/{z}/{x}/{y}.png?url=" + gibsSstNight + "&colorize=sst_f&maskMin=68.0&maskMax=75.5"},
        {"SST readout", spec("SST").readoutUrl(args("MODIS-A Night")),
         kProxy + "/{z}/{x}/{y}.png?url=" + gibsSstNight + "&decode=sst_f"},
        {"SST contours", spec("SST").contourUrl(kMarch3, "MODIS-A Night", kProxy).value_or("none"),
         kProxy
             + "/{z}/{x}/{y}.pbf?url=https://contours.test/prod/tiles/{z}/{x}/{y}?"
               "layer%3DMODIS_Aqua_L2_Sea_Surface_Temp_Night%26time%3D2026-03-03"},
        {"Chl display", spec("Chl").mapboxDisplayUrl(args("PACE")),
         kProxy
             + "/{z}/{x}/{y}.png?url=https://imagery.test/prod/tiles/{z}/{x}/{y}?"
               "layer%3DOCI_PACE_Chlorophyll_a%26date%3D2026-03-03%26format%3Dpng%26level%3D7"
               "&colorize=chl_log10&maskMin=0.001&maskMax=21.0"},
        // GPU-colorized: value tiles recoloured for display, read raw; contours fetched directly.
        {"NASA/JPL display", spec("SST", "NASA/JPL Composite").mapboxDisplayUrl(args("NASA/JPL Composite")),
         kProxy
             + "/{z}/{x}/{y}.png?url=https://sst.test/20260303/data/{z}/{x}/{y}.png"
               "&colorize=sst_uint16&maskMin=32.0&maskMax=90.0"},
        {"GOES-EAST readout", spec("SST", "GOES-EAST").readoutUrl(args("GOES-EAST")),
         kProxy + "/{z}/{x}/{y}.png?url=https://goes-east.test/2026030223/{z}/{x}/{y}.png"},
        {"Smoothed SST contours", spec("SST", "Smoothed").contourUrl(kMarch3, "Smoothed", kProxy).value_or("none"),
         "https://sst.test/20260303/contours/{z}/{x}/{y}.pbf"},
        {"NASA/JPL contours", spec("SST", "NASA/JPL Composite").contourUrl(kMarch3, "x", kProxy).value_or("none"),
         "https://sst.test/20260303/contours_snapshot/{z}/{x}/{y}.pbf"},
        {"SSH display", spec("Sea Surface Height").mapboxDisplayUrl(args("DUACS")),
         kProxy
             + "/{z}/{x}/{y}.png?url=https://ssh.test/20260303/data/{z}/{x}/"
               "{y}.png&colorize=sla&maskMin=-0.3&maskMax=0.3"},
        {"SSH display masked", spec("Sea Surface Height").mapboxDisplayUrl(args("DUACS", ValueRange{-1, 1})),
         kProxy
             + "/{z}/{x}/{y}.png?url=https://ssh.test/20260303/data/{z}/{x}/"
               "{y}.png&colorize=sla&maskMin=-1.0&maskMax=1.0"},
        {"SSS RTOFS readout", spec("SSS", "RTOFS").readoutUrl(args("RTOFS")),
         kProxy + "/{z}/{x}/{y}.png?url=https://sss-rtofs.test/20260303/data/{z}/{x}/{y}.png"},
        {"Currents RTOFS display", spec("Currents", "RTOFS").mapboxDisplayUrl(args("RTOFS")),
         kProxy
             + "/{z}/{x}/{y}.png?url=https://currents.test/rtofs/20260303/{z}/{x}/{y}.png"
               "&colorize=currents_speed&maskMin=0.0&maskMax=2.0"},
        {"Chl ACRI contours",
         spec("Chl", "ACRI-ST Composite").contourUrl(kMarch3, "ACRI-ST Composite", kProxy).value_or("none"),
         "https://chl.test/20260303/contours/{z}/{x}/{y}.pbf"},
        {"Chl smoothed contours", spec("Chl", "Smoothed").contourUrl(kMarch3, "Smoothed", kProxy).value_or("none"),
         "none"},
        // Pass-through: shown as fetched.
        {"True display ignores mask", spec("True").mapboxDisplayUrl(args("MODIS-T", ValueRange{1, 2})),
         kProxy
             + "/{z}/{x}/{y}.png?url=https://imagery.test/prod/tiles/{z}/{x}/{y}?"
               "layer%3DMODIS_Terra_CorrectedReflectance_TrueColor%26date%3D2026-03-03%26format%3Dpng%26level%3D7"},
        {"Visibility display", spec("Dive Visibility").mapboxDisplayUrl(args("Vorquellan Analysis", ValueRange{1, 2})),
         kProxy + "/{z}/{x}/{y}.png?url=https://vis.test/20260303/visual/{z}/{x}/{y}.png"},
        {"Visibility readout", spec("Dive Visibility").readoutUrl(args("Vorquellan Analysis")),
         kProxy + "/{z}/{x}/{y}.png?url=https://vis.test/20260303/data/{z}/{x}/{y}.png"},
        {"Visibility contours", spec("Dive Visibility").contourUrl(kMarch3, "", kProxy).value_or("none"),
         kProxy + "/{z}/{x}/{y}.pbf?url=https://vis.test/20260303/contours/{z}/{x}/{y}.pbf"},
        {"True contours", spec("True").contourUrl(kMarch3, "", kProxy).value_or("none"), "none"},
        {"Aggregation display", spec("Productivity", "Aggregation").mapboxDisplayUrl(args("Aggregation")),
         kProxy
             + "/{z}/{x}/{y}.png?url=https://agg.test/20260303/data/{z}/{x}/{y}.png"
               "&colorize=aggregation&maskMin=0.0&maskMax=1.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name;
}

// The species name goes into the URL as the fish parameter, and the habitat envelope is added only
// when there is one.
TEST_F(RasterLayerTableTest, PerSpeciesLayerCarriesTheEnvelopeOnlyWhenGiven)
{
    const RasterLayerSpec& productivity = spec("Productivity", "wahoo");
    // A mask is given here but not in the habitat call below. As that URL equals this one plus the
    // envelope, the mask leaves no trace in it.
    const QString plain = productivity.mapboxDisplayUrl(args("wahoo", ValueRange{0.2, 0.4}));
    EXPECT_TRUE(plain.startsWith("http://127.0.0.1:5555/productivity/{z}/{x}/{y}.png?sst=")) << plain.toStdString();
    EXPECT_TRUE(plain.endsWith("&fish=wahoo")) << plain.toStdString();

    const HabitatEnvelope envelope{19, 24, 28, 29, 0.05, 0.08, 0.18, 0.3, 100, 0.5, 0.7, 0.8};
    const QString withHabitat = productivity.mapboxDisplayUrl(args("wahoo", std::nullopt, envelope));
    // The envelope is appended as its cache key, so two different envelopes with different keys
    // give different URLs and are not mixed up by a cache that goes by URL.
    EXPECT_EQ(withHabitat, plain + "&" + envelope.cacheKey());
    // The readout differs from the display by mode=data, which stands before the envelope. Here
    // too the mask is ignored.
    EXPECT_EQ(productivity.readoutUrl(args("wahoo", ValueRange{0.2, 0.4}, envelope)),
              plain + "&mode=data&" + envelope.cacheKey());
    EXPECT_EQ(productivity.contourUrl(kMarch3, "wahoo", kProxy), std::nullopt);
}

// Each row pins what a spec says about itself apart from its URLs.
TEST_F(RasterLayerTableTest, RowsCarryTheirRangesFlagsAndZoomLimits)
{
    // The defaults describe the common case: neither logarithmic nor divergent, and tiles up to
    // zoom 7. Rows name these fields only where a layer differs, such as Dive Visibility with zoom
    // 8.
    struct Row {
        QString layer;
        std::optional<QString> instrument;
        RasterLayerSpec::Kind kind;
        // The default range is what a display uses without a mask, and the bounds are the wider or
        // equal limits around it. Currents start at 0 to 2 within 0 to 3. Pass-through layers have
        // neither, as they are shown as fetched.
        std::optional<ValueRange> defaultRange;
        std::optional<ValueRange> bounds;
        bool log = false;
        bool divergent = false;
        double maxZoom = 7;
    };
    using K = RasterLayerSpec::Kind;
    const Row rows[] = {
        {"Productivity", "mahi", K::passThrough, std::nullopt, std::nullopt},
        {"Productivity", "Aggregation", K::gpuColorized, ValueRange{0, 1}, ValueRange{0, 1}},
        {"Currents", "NEMO", K::gpuColorized, ValueRange{0, 2}, ValueRange{0, 3}},
        {"Dive Visibility", std::nullopt, K::passThrough, std::nullopt, std::nullopt, false, false, 8},
        {"Sea Surface Height", std::nullopt, K::gpuColorized, ValueRange{-0.3, 0.3}, ValueRange{-2, 2}, false, true},
        {"Mixed Layer Depth", std::nullopt, K::gpuColorized, ValueRange{5, 500}, ValueRange{5, 999}, true},
        {"SSS", std::nullopt, K::gpuColorized, ValueRange{28, 42}, ValueRange{28, 42}},
        {"Dissolved Oxygen", std::nullopt, K::gpuColorized, ValueRange{150, 400}, ValueRange{150, 400}},
        {"SST", std::nullopt, K::cpuColorized, ValueRange{32, 90}, ValueRange{32, 90}},
        {"SST", "GOES-WEST", K::gpuColorized, ValueRange{32, 90}, ValueRange{32, 90}},
        {"SST", "NASA/JPL Composite", K::gpuColorized, ValueRange{32, 90}, ValueRange{32, 90}, false, false, 8},
        {"SST", "Smoothed", K::gpuColorized, ValueRange{32, 90}, ValueRange{32, 90}, false, false, 8},
        {"Chl", std::nullopt, K::cpuColorized, ValueRange{0.001, 21}, ValueRange{0.001, 21}, true},
        {"Chl", "ACRI-ST Composite", K::gpuColorized, ValueRange{0.001, 21}, ValueRange{0.001, 21}, true},
        {"True", std::nullopt, K::passThrough, std::nullopt, std::nullopt},
    };
    for (const Row& r : rows) {
        const RasterLayerSpec& s = spec(r.layer, r.instrument);
        // Names the row in a failure message, with "-" where no instrument was given.
        const std::string name = r.layer.toStdString() + "/" + r.instrument.value_or("-").toStdString();
        EXPECT_EQ(s.kind(), r.kind) << name;
        EXPECT_EQ(s.defaultRange, r.defaultRange) << name;
        EXPECT_EQ(s.bounds, r.bounds) << name;
        EXPECT_EQ(s.isLogarithmic(), r.log) << name;
        EXPECT_EQ(s.isDivergent(), r.divergent) << name;
        EXPECT_EQ(s.rasterMaxZoom, r.maxZoom) << name;
    }
    EXPECT_TRUE(spec("True").isTrueColor());
    EXPECT_TRUE(spec("Dive Visibility").isClarity());
    EXPECT_FALSE(spec("SST").isTrueColor());
}

// One pixel at full scale is enough to tell the encodings apart: red and green together give
// 65535, which decodes to the top of the layer's encoding. For salinity that is 50, although its
// display range ends at 42.
TEST_F(RasterLayerTableTest, ReadoutDecodersOfEveryRow)
{
    struct Row {
        QString layer;
        std::optional<QString> instrument;
        std::optional<double> fullScale; // decoded value of (255, 255, 0, 255)
    };
    // The chlorophyll value is slightly above 21 because it is stored as a logarithm and raised
    // back. It is written out in full since the comparison below allows no difference for it.
    const Row rows[] = {
        {"Productivity", "mahi", 1},
        {"Productivity", "Aggregation", 1},
        {"Sea Surface Height", std::nullopt, 2},
        {"Mixed Layer Depth", std::nullopt, 1000},
        {"SSS", "NEMO", 50},
        {"Dissolved Oxygen", std::nullopt, 400},
        {"SST", std::nullopt, 90},
        {"SST", "GOES-EAST", 90},
        {"SST", "GOES-WEST", 90},
        {"SST", "NASA/JPL Composite", 90},
        {"SST", "Smoothed", 90},
        {"Chl", std::nullopt, 21.000000000000014},
        {"Chl", "ACRI-ST Composite", 21.000000000000014},
        {"Chl", "Smoothed", 21.000000000000014},
        {"True", std::nullopt, std::nullopt},
    };
    for (const Row& r : rows) {
        const RasterLayerSpec& s = spec(r.layer, r.instrument);
        const std::string name = r.layer.toStdString() + "/" + r.instrument.value_or("-").toStdString();
        const auto full = s.decoder(255, 255, 0, 255);
        ASSERT_EQ(full.has_value(), r.fullScale.has_value()) << name;
        if (full) {
            // Mixed layer depth goes through 10^x of a rounded log value: compare to 1e-9.
            EXPECT_NEAR(full->value, *r.fullScale, r.layer == "Mixed Layer Depth" ? 1e-9 : 0) << name;
            // The decoder reports inRange even at the very top of the scale. Marking a value as
            // above or below is a later step, done with withRange.
            EXPECT_EQ(full->status, DataPointRangeStatus::inRange) << name;
        }
        EXPECT_EQ(s.decoder(0, 0, 0, 0), std::nullopt) << name;
        // Blue takes no part in these encodings, so a set blue byte does not turn a pixel with
        // alpha 0 into data.
        EXPECT_EQ(s.decoder(0, 0, 255, 0), std::nullopt) << name;
    }
    // Currents: no data only when all four bytes are 0.
    const RasterLayerSpec& currents = spec("Currents");
    EXPECT_EQ(currents.decoder(0, 0, 0, 0), std::nullopt);
    ASSERT_TRUE(currents.decoder(0, 0, 255, 0).has_value());
    // Blue and alpha form the second component, here 0xFF00. As a half float that is NaN, which
    // reads as 0, so the pixel counts as data with a speed of 0.
    EXPECT_EQ(currents.decoder(0, 0, 255, 0)->value, 0);
}

// The representable range is what the encoding can hold, which need not match the display limits.
TEST_F(RasterLayerTableTest, RepresentableRangesForTheReadout)
{
    EXPECT_EQ(spec("SST").representableRange(), (ValueRange{32, 90}));
    const auto chl = spec("Chl").representableRange();
    ASSERT_TRUE(chl.has_value());
    // Both ends pass through a logarithm and back, so they are compared with a small tolerance
    // instead of exactly.
    EXPECT_DOUBLE_EQ(chl->min, 0.001);
    EXPECT_DOUBLE_EQ(chl->max, 21);
    EXPECT_EQ(spec("Sea Surface Height").representableRange(), (ValueRange{-2, 2}));
    const auto mld = spec("Mixed Layer Depth").representableRange();
    ASSERT_TRUE(mld.has_value());
    EXPECT_NEAR(mld->min, 5, 1e-12);
    // The encoding reaches 1000, one more than the 999 that bounds this layer's display range.
    EXPECT_EQ(mld->max, 1000);
    EXPECT_EQ(spec("True").representableRange(), std::nullopt);
    // The per-species layer has a decoder that reaches 1 at full scale, yet it states no range. A
    // caller must be ready for a layer that decodes values without one.
    EXPECT_EQ(spec("Productivity", "mahi").representableRange(), std::nullopt);
}

// Contours are normally cut to the same range as the colours, whichever way the layer is coloured:
// palette, value tiles and pass-through each have a row here.
TEST_F(RasterLayerTableTest, ContourFilterFollowsTheMaskUnlessTheColorizerSaturates)
{
    const ValueRange mask{60, 70};
    EXPECT_EQ(spec("SST").contourFilterRange(mask), mask);
    EXPECT_EQ(spec("SST", "Smoothed").contourFilterRange(mask), mask);
    EXPECT_EQ(spec("Dive Visibility").contourFilterRange(mask), mask);
    EXPECT_EQ(spec("Currents").contourFilterRange(mask), std::nullopt); // currents_speed saturates
    // With no mask there is nothing to filter by, and the layer's default range is not put in its
    // place.
    EXPECT_EQ(spec("SST").contourFilterRange(std::nullopt), std::nullopt);
}
