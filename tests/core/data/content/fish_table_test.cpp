#include "core/data/content/fish_table.h"

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

namespace {

// What one row must say. The name is both the enumerator's spelling and the text the lookup
// functions take, so it is tested in both directions.
struct IdCase {
    FishId id;
    const char* name;
    const char* readoutCode;
    const char* scientificName;
};

// Identifiers, codes and names as the species table lists them, in table order.
const IdCase kIdCases[] = {
    {FishId::bluefinAtlantic, "bluefinAtlantic", "ABFT", "Thunnus thynnus"},
    {FishId::bluefinPacific, "bluefinPacific", "PBFT", "Thunnus orientalis"},
    {FishId::bluefinSouthern, "bluefinSouthern", "SBFT", "Thunnus maccoyii"},
    {FishId::sailfish, "sailfish", "SAIL", "Istiophorus platypterus"},
    {FishId::bigeye, "bigeye", "BET", "Thunnus obesus"},
    {FishId::marlinBlue, "marlinBlue", "BUM", "Makaira nigricans"},
    {FishId::marlinBlack, "marlinBlack", "BLM", "Istiompax indica"},
    {FishId::mahi, "mahi", "DOL", "Coryphaena hippurus"},
    {FishId::marlinStriped, "marlinStriped", "MLS", "Kajikia audax"},
    {FishId::marlinWhite, "marlinWhite", "WHM", "Kajikia albida"},
    {FishId::swordfish, "swordfish", "SWO", "Xiphias gladius"},
    {FishId::wahoo, "wahoo", "WAHO", "Acanthocybium solandri"},
    {FishId::yellowfin, "yellowfin", "YFT", "Thunnus albacares"},
};

} // namespace

// Walks both lists in step. A row added, dropped or moved breaks the comparison from that index
// on.
TEST(FishBaseData, TableOrderIdentifiersAndReadoutCodes)
{
    // Must stop the test on a mismatch: the loop runs to the table's size but also indexes
    // kIdCases, so a longer table would read past its end.
    ASSERT_EQ(std::size(kIdCases), kFishBaseData.size());
    for (std::size_t i = 0; i < kFishBaseData.size(); ++i) {
        const IdCase& c = kIdCases[i];
        const FishBaseData& row = kFishBaseData[i];
        EXPECT_EQ(row.id, c.id) << c.name;
        // Other code may index the table with the enum: mahi has the value 7 and must be row 7.
        EXPECT_EQ(static_cast<std::size_t>(c.id), i) << c.name;
        EXPECT_EQ(fishIdName(c.id).toStdString(), c.name);
        // With the line above, name and identifier must convert both ways without loss.
        EXPECT_EQ(fishIdFromName(QString::fromLatin1(c.name)), c.id) << c.name;
        EXPECT_EQ(fishReadoutCode(c.id).toStdString(), c.readoutCode) << c.name;
        EXPECT_EQ(QString(row.scientificName).toStdString(), c.scientificName) << c.name;
    }
}

// Two lookups are asked the same text and must agree: a null row goes with an empty optional.
TEST(FishBaseData, LookupByIdentifierIsExactAndCaseSensitive)
{
    struct Case {
        const char* text;
        std::optional<FishId> expected;
    };
    // The refused texts differ from a real name by a capital, a trailing space or a prefix, so
    // neither trimming, case folding nor a substring match can pass.
    const Case cases[] = {
        {"yellowfin", FishId::yellowfin},
        {"bluefinAtlantic", FishId::bluefinAtlantic},
        {"marlinStriped", FishId::marlinStriped},
        {"Yellowfin", std::nullopt},
        {"Aggregation", std::nullopt},
        {"", std::nullopt},
        {"yellowfin ", std::nullopt},
        {"productivity_wahoo", std::nullopt},
    };
    for (const auto& c : cases) {
        const FishBaseData* row = fishBaseDataById(QString::fromLatin1(c.text));
        EXPECT_EQ(row != nullptr, c.expected.has_value()) << "'" << c.text << "'";
        EXPECT_EQ(fishIdFromName(QString::fromLatin1(c.text)), c.expected) << "'" << c.text << "'";
        // Guards both dereferences, since the checks above carry on after a failure.
        if (row && c.expected) {
            EXPECT_EQ(row->id, *c.expected) << c.text;
        }
    }
    // The result points into the table and is not a copy; yellowfin is the last row, hence back().
    EXPECT_EQ(fishBaseDataById(QStringLiteral("yellowfin")), &kFishBaseData.back());
}

// Numbers are written as short as they go but with at least one decimal: 1.0 stays "1.0", 0.5 does
// not grow to "0.50", and 1.75 keeps both digits.
TEST(FishBaseData, ChlorophyllBandTextsKeepADecimalOnWholeNumbers)
{
    struct Case {
        FishId id;
        const char* typical;
        const char* ideal;
    };
    const Case cases[] = {
        {FishId::bluefinAtlantic, "0.05-1.75 mg/m³", "0.1-0.35 mg/m³"},
        {FishId::bluefinPacific, "0.05-0.5 mg/m³", "0.08-0.25 mg/m³"},
        {FishId::bluefinSouthern, "0.1-1.0 mg/m³", "0.12-0.35 mg/m³"},
        {FishId::wahoo, "0.05-0.3 mg/m³", "0.08-0.18 mg/m³"},
    };
    for (const auto& c : cases) {
        const FishBaseData& row = kFishBaseData[static_cast<std::size_t>(c.id)];
        // The expected texts are UTF-8 and the superscript three takes two bytes, which fromLatin1
        // would turn into two characters.
        EXPECT_EQ(row.typicalChl(), QString::fromUtf8(c.typical)) << fishIdName(c.id).toStdString();
        EXPECT_EQ(row.idealChl(), QString::fromUtf8(c.ideal)) << fishIdName(c.id).toStdString();
    }
}

// The outer comparisons allow equality, so an ideal band may touch its typical band's edge. The
// inner ones are strict, so an ideal band of no width fails.
TEST(FishBaseData, IdealBandsLieInsideTypicalBands)
{
    for (const FishBaseData& row : kFishBaseData) {
        const std::string name = fishIdName(row.id).toStdString();
        EXPECT_LE(row.sstTypicalMinC, row.sstIdealMinC) << name;
        EXPECT_LT(row.sstIdealMinC, row.sstIdealMaxC) << name;
        EXPECT_LE(row.sstIdealMaxC, row.sstTypicalMaxC) << name;
        EXPECT_LE(row.chlTypicalMin, row.chlIdealMin) << name;
        EXPECT_LT(row.chlIdealMin, row.chlIdealMax) << name;
        EXPECT_LE(row.chlIdealMax, row.chlTypicalMax) << name;
        EXPECT_GT(row.bottomDepthMinM, 0) << name;
    }
}

// Exact comparison of doubles works here because the same decimal literal gives the same double,
// even for 0.15, which binary cannot hold exactly.
TEST(FishBaseData, SpotRowsMatchTheTable)
{
    const FishBaseData& pacific = kFishBaseData[1];
    EXPECT_EQ(pacific.sstIdealMaxC, 20.25);
    EXPECT_EQ(pacific.bottomDepthMinM, 30.0);
    const FishBaseData& bigeye = kFishBaseData[4];
    EXPECT_EQ(bigeye.sstTypicalMinC, 17.0);
    EXPECT_EQ(bigeye.sstTypicalMaxC, 29.0);
    EXPECT_EQ(bigeye.bottomDepthMinM, 200.0);
    const FishBaseData& sailfish = kFishBaseData[3];
    EXPECT_EQ(sailfish.bottomDepthMinM, 15.0);
    EXPECT_EQ(sailfish.chlIdealMin, 0.15);
}

TEST(FishBaseData, FishDataJoinsEveryRowWithItsMessagesInTableOrder)
{
    QStringList asked;
    // The echo in angle brackets makes the requested key visible in the result, so the checks
    // below see which key went to which field.
    const QList<FishInfo> fish = getFishData([&asked](const QString& key) {
        asked.append(key);
        return QStringLiteral("<%1>").arg(key);
    });
    ASSERT_EQ(fish.size(), kFishCount);
    // Two requests for each fish, one for the name and one for the description.
    EXPECT_EQ(asked.size(), 2 * kFishCount);
    for (int i = 0; i < kFishCount; ++i) {
        EXPECT_EQ(fish[i].baseData.id, kIdCases[i].id);
        EXPECT_EQ(fish[i].typicalChl(), kFishBaseData[i].typicalChl());
    }
    // The key is "fish", the identifier with its first letter raised, then "Name" or
    // "Description": bluefinAtlantic gives fishBluefinAtlanticName.
    EXPECT_EQ(fish[0].name, QStringLiteral("<fishBluefinAtlanticName>"));
    EXPECT_EQ(fish[0].description, QStringLiteral("<fishBluefinAtlanticDescription>"));
    EXPECT_EQ(fish[7].name, QStringLiteral("<fishMahiName>"));
    EXPECT_EQ(fish[12].description, QStringLiteral("<fishYellowfinDescription>"));
    EXPECT_EQ(fish[1].idealChl(), QStringLiteral("0.08-0.25 mg/m³"));
}
