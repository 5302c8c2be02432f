// What the vessel sheet shows of a vessel, as texts in the English catalogue: the groups and rows
// of a position-only vessel and of a fully reported one, the units, the rate of turn, the ship
// type and navigational status tables, the age of the last message and the ETA.
#include "core/ui/instruments/view_models/vessel_details.h"

#include "core/data/storage/memory_preference_store.h"
#include "core/l10n/app_localizations.h"
#include "core/ui/settings/view_models/settings_view_model.h"

#include <gtest/gtest.h>

namespace {

using Row = VesselDetails::Row;
using Group = VesselDetails::Group;

// Passed in as the current time, so ages such as "12 sec ago" come out the same on any run.
const QDateTime kNow(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC);

// The catalogue is held by a unique_ptr, which cannot be copied, so the lookup is turned into an
// rvalue before value() hands it out.
std::unique_ptr<AppLocalizations> catalogue(const char16_t* code)
{
    AppLocalizationsLookup lookup = lookupAppLocalizations(AppLocale::parse(code));
    return std::move(lookup).value();
}

class VesselDetailsTest : public ::testing::Test {
protected:
    MemoryPreferenceStore store;
    // Built after the store it refers to, since members are built in declaration order. The store
    // starts empty and the first two tests set no unit, so their "10.0 kn" and "23 m" rest on the
    // defaults this model starts with.
    SettingsViewModel settings{store, QStringLiteral("en_GB")};
    std::unique_ptr<AppLocalizations> en = catalogue(u"en");
};

// The smallest vessel the tests use; the others add fields to it. Its last update lies 12 seconds
// before kNow, which gives the age "12 sec ago".
VesselData positionOnly()
{
    VesselData v;
    v.mmsi = 366123456;
    v.latitude = 25.5;
    v.longitude = -80.25;
    v.lastUpdated = kNow.addSecs(-12);
    return v;
}

} // namespace

TEST_F(VesselDetailsTest, APositionOnlyVesselShowsNavigationTheMmsiAndTheAge)
{
    const VesselDetails details = VesselDetails::of(positionOnly(), settings, *en, kNow);
    EXPECT_EQ(details.title, "MMSI 366123456");
    // Comparing the whole list checks the order and also what is absent: no Voyage or Dimensions
    // group, and no row for a speed, course or name that was never reported. Coordinates keep four
    // decimals, so 25.5 reads "25.5000".
    EXPECT_EQ(details.groups, (QList<Group>{
                                  {"Navigation", {{"Latitude", "25.5000"}, {"Longitude", "-80.2500"}}},
                                  {"Identification", {{"MMSI", "366123456"}}},
                              }));
    EXPECT_EQ(details.lastUpdated, (Row{"Updated", "12 sec ago"}));
}

TEST_F(VesselDetailsTest, AFullyReportedVesselShowsEveryGroupInOrder)
{
    VesselData v = positionOnly();
    v.name = QStringLiteral("NORDIC STAR");
    v.speedOverGround = 10.0;
    // Rounded to a whole degree, not cut: 181.6 is shown as "182°".
    v.courseOverGround = 181.6;
    v.heading = 179;
    // Zero is a real status here and gets its row, unlike ship type 0, which counts as missing.
    v.navigationStatus = 0;
    // Expected between the marks U+2066 and U+2069, which keep the sign in front of the number in
    // right-to-left text too.
    v.rateOfTurn = -4.5;
    v.shipType = 70;
    v.callSign = QStringLiteral("LAXY7");
    v.imoNumber = 9321483;
    v.destination = QStringLiteral("ROTTERDAM");
    v.eta = QDateTime(QDate(2025, 6, 3), QTime(14, 30), Qt::UTC);
    v.length = 23;
    v.beam = 7;
    v.draught = 4.5;
    const VesselDetails details = VesselDetails::of(v, settings, *en, kNow);
    EXPECT_EQ(details.title, "NORDIC STAR");
    EXPECT_EQ(details.groups, (QList<Group>{
                                  {"Navigation",
                                   {{"Latitude", "25.5000"},
                                    {"Longitude", "-80.2500"},
                                    {"Speed", "10.0 kn"},
                                    {"Course", "182°"},
                                    {"Heading", "179°"},
                                    {"Status", "Underway (engine)"},
                                    {"Turn Rate", QString::fromUtf16(u"\u2066-4.5\u2069°/min")}}},
                                  {"Identification",
                                   {{"Name", "NORDIC STAR"},
                                    {"Type", "Cargo"},
                                    {"Call Sign", "LAXY7"},
                                    {"MMSI", "366123456"},
                                    {"IMO", "9321483"}}},
                                  {"Voyage", {{"Destination", "ROTTERDAM"}, {"ETA", "Jun 3 14:30"}}},
                                  {"Dimensions", {{"Length", "23 m"}, {"Beam", "7 m"}, {"Draught", "4.5 m"}}},
                              }));
}

TEST_F(VesselDetailsTest, ValuesFollowTheUsersUnits)
{
    struct Case {
        const char* name;
        SpeedUnit speedUnit;
        DepthUnit depthUnit;
        QString speed;
        QString length;
        QString draught;
    };
    // 10 knots are 18.52 km/h or 11.51 mph, and a draught of 4.5 m is 14.76 ft or 2.46 fathoms,
    // each rounded to one decimal. A length of 23 m is 75.46 ft, rounded to a whole 75; it stays
    // in feet when depths are in fathoms.
    const Case cases[] = {
        {"knots, metres", SpeedUnit::knots, DepthUnit::meters, "10.0 kn", "23 m", "4.5 m"},
        {"km/h, feet", SpeedUnit::kmh, DepthUnit::feet, "18.5 km/h", "75 ft", "14.8 ft"},
        {"mph, fathoms", SpeedUnit::mph, DepthUnit::fathoms, "11.5 mph", "75 ft", "2.5 ftm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The settings are shared by all cases, so each case sets both units and takes nothing
        // over from the one before.
        settings.setSpeedUnit(c.speedUnit);
        settings.setDepthUnit(c.depthUnit);
        EXPECT_EQ(VesselDetails::speedText(10.0, settings), c.speed);
        EXPECT_EQ(VesselDetails::dimensionText(23, settings), c.length);
        EXPECT_EQ(VesselDetails::draughtText(4.5, settings), c.draught);
    }
}

TEST_F(VesselDetailsTest, RateOfTurnShipTypeStatusAndAgeTables)
{
    // Below 0.5 either way the vessel counts as steady, so -0.49 has no number while 0.5 already
    // has one. Positive rates carry a plus sign.
    const std::pair<double, QString> turns[] = {
        {0, "Steady"},
        {0.3, "Steady"},
        {-0.49, "Steady"},
        // The signed number stays whole, left to right, in any sentence.
        {0.5, QString::fromUtf16(u"\u2066+0.5\u2069°/min")},
        {12.0, QString::fromUtf16(u"\u2066+12.0\u2069°/min")},
        {-4.5, QString::fromUtf16(u"\u2066-4.5\u2069°/min")},
    };
    for (const auto& [rate, text] : turns)
        EXPECT_EQ(VesselDetails::rateOfTurnText(rate, *en), text) << rate;

    // Type 0 gives no text at all, which lets the caller leave the row out. Codes without a name,
    // such as 19 and 100, are shown by their number instead.
    const std::pair<int, std::optional<QString>> types[] = {
        {0, std::nullopt},      {20, "Wing in Ground"}, {30, "Fishing/Towing"},   {36, "Sailing Vessel"},
        {37, "Pleasure Craft"}, {38, "Reserved"},       {45, "High Speed Craft"}, {52, "Special Craft"},
        {60, "Passenger"},      {79, "Cargo"},          {80, "Tanker"},           {99, "Other"},
        {100, "Type 100"},      {19, "Type 19"},
    };
    for (const auto& [type, text] : types)
        EXPECT_EQ(VesselDetails::shipTypeText(type, *en), text) << type;

    // Statuses 9 and 13 lie inside the table and read "Reserved"; -1 and 16 lie outside it and
    // read "Unknown".
    const std::pair<int, QString> statuses[] = {
        {0, "Underway (engine)"}, {1, "At anchor"}, {7, "Fishing"},      {8, "Underway (sail)"}, {9, "Reserved"},
        {13, "Reserved"},         {14, "AIS-SART"}, {15, "Not defined"}, {-1, "Unknown"},        {16, "Unknown"},
    };
    for (const auto& [status, text] : statuses)
        EXPECT_EQ(VesselDetails::navigationStatusText(status, *en), text) << status;

    // Minutes are cut, not rounded: 3599 seconds are 59.98 minutes and read "59 min ago".
    const std::pair<int, QString> ages[] = {{0, "0 sec ago"},
                                            {59, "59 sec ago"},
                                            {61, "1 min ago"},
                                            {3599, "59 min ago"}};
    for (const auto& [seconds, text] : ages)
        EXPECT_EQ(VesselDetails::ageText(kNow.addSecs(-seconds), kNow, *en), text) << seconds;
}

TEST_F(VesselDetailsTest, ShipTypeZeroCountsAsMissingAndTheTitleFallsBackToTheMmsi)
{
    VesselData v = positionOnly();
    v.shipType = 0;
    // A null name must not give an empty title or an empty Name row.
    v.name = QString();
    const VesselDetails details = VesselDetails::of(v, settings, *en, kNow);
    EXPECT_EQ(details.title, "MMSI 366123456");
    // Stops the test here if a group is missing, because the next line indexes the second one.
    ASSERT_EQ(details.groups.size(), 2);
    // Neither the type 0 nor the null name leaves a row behind, so the MMSI stands alone.
    EXPECT_EQ(details.groups[1].rows, (QList<Row>{{"MMSI", "366123456"}}));
}

TEST_F(VesselDetailsTest, TheEtaIsItsUtcTimeInTheCataloguesLanguage)
{
    const QDateTime eta(QDate(2025, 12, 24), QTime(23, 45), Qt::UTC);
    EXPECT_EQ(VesselDetails::etaText(eta, *en), "Dec 24 23:45");
    // The temporary catalogue lives until the end of this full expression, long enough for the
    // call that reads it.
    const QString japanese = VesselDetails::etaText(eta, *catalogue(u"ja"));
    // Date and time are looked for separately, so the test does not fix what stands between them
    // in Japanese.
    EXPECT_TRUE(japanese.contains(QStringLiteral("12月24日"))) << japanese.toStdString();
    EXPECT_TRUE(japanese.contains(QStringLiteral("23:45"))) << japanese.toStdString();
}
