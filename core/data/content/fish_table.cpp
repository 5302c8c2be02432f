/*
 * Holds the species data and converts between a species, its identifier, its codes and its message
 * keys. Two tables run in parallel: one of texts, found by using the enum value as an index, and
 * one of biological limits, whose rows carry their own id. A lookup by name goes through the
 * identifier texts in both cases, and the localized list joins each row with texts fetched through
 * the caller's lookup. A new species needs an enumerator, a higher count and a row at the same
 * position in both tables.
 */
#include "core/data/content/fish_table.h"

namespace {

// The texts of one species. The table below has no id column, so a row's position alone ties it to
// its species. A row left out still compiles: the array fills up with empty texts at the end, and
// the rows after the gap answer for the wrong species.
struct FishIdText {
    QLatin1String name;
    // Three or four letters, such as "BET" and "ABFT", so a layout cannot count on a fixed width.
    QLatin1String readoutCode;
    // A key to look up, not text to show; the same holds for the description.
    QLatin1String nameKey;
    QLatin1String descriptionKey;
};

// Indexed by FishId.
constexpr std::array<FishIdText, kFishCount> kFishIdTexts{{
    {QLatin1String("bluefinAtlantic"), QLatin1String("ABFT"), QLatin1String("fishBluefinAtlanticName"),
     QLatin1String("fishBluefinAtlanticDescription")},
    {QLatin1String("bluefinPacific"), QLatin1String("PBFT"), QLatin1String("fishBluefinPacificName"),
     QLatin1String("fishBluefinPacificDescription")},
    {QLatin1String("bluefinSouthern"), QLatin1String("SBFT"), QLatin1String("fishBluefinSouthernName"),
     QLatin1String("fishBluefinSouthernDescription")},
    {QLatin1String("sailfish"), QLatin1String("SAIL"), QLatin1String("fishSailfishName"),
     QLatin1String("fishSailfishDescription")},
    {QLatin1String("bigeye"), QLatin1String("BET"), QLatin1String("fishBigeyeName"),
     QLatin1String("fishBigeyeDescription")},
    {QLatin1String("marlinBlue"), QLatin1String("BUM"), QLatin1String("fishMarlinBlueName"),
     QLatin1String("fishMarlinBlueDescription")},
    {QLatin1String("marlinBlack"), QLatin1String("BLM"), QLatin1String("fishMarlinBlackName"),
     QLatin1String("fishMarlinBlackDescription")},
    {QLatin1String("mahi"), QLatin1String("DOL"), QLatin1String("fishMahiName"), QLatin1String("fishMahiDescription")},
    {QLatin1String("marlinStriped"), QLatin1String("MLS"), QLatin1String("fishMarlinStripedName"),
     QLatin1String("fishMarlinStripedDescription")},
    {QLatin1String("marlinWhite"), QLatin1String("WHM"), QLatin1String("fishMarlinWhiteName"),
     QLatin1String("fishMarlinWhiteDescription")},
    {QLatin1String("swordfish"), QLatin1String("SWO"), QLatin1String("fishSwordfishName"),
     QLatin1String("fishSwordfishDescription")},
    {QLatin1String("wahoo"), QLatin1String("WAHO"), QLatin1String("fishWahooName"),
     QLatin1String("fishWahooDescription")},
    {QLatin1String("yellowfin"), QLatin1String("YFT"), QLatin1String("fishYellowfinName"),
     QLatin1String("fishYellowfinDescription")},
}};

// There is no range check, so `id` must be one of the enumerators and not a number cast without
// checking. FishId::bigeye has the value 4 and picks the fifth row. The reference stays valid for
// the whole run.
const FishIdText& textsOf(FishId id)
{
    return kFishIdTexts[static_cast<std::size_t>(id)];
}

} // namespace

// clang-format off
const std::array<FishBaseData, kFishCount> kFishBaseData{{
    //                                                      SST typical   SST ideal     Chl typical   Chl ideal     bottom
    {FishId::bluefinAtlantic, QLatin1String("Thunnus thynnus"),         10, 24,  17, 21,     0.05, 1.75,  0.1, 0.35,   25},
    {FishId::bluefinPacific,  QLatin1String("Thunnus orientalis"),      12, 23,  17, 20.25,  0.05, 0.5,   0.08, 0.25,  30},
    {FishId::bluefinSouthern, QLatin1String("Thunnus maccoyii"),         6, 22,  14, 19,     0.1,  1.0,   0.12, 0.35,  30},
    {FishId::sailfish,        QLatin1String("Istiophorus platypterus"), 23, 30,  25, 28,     0.08, 0.8,   0.15, 0.5,   15},
    {FishId::bigeye,          QLatin1String("Thunnus obesus"),          17, 29,  22, 28,     0.05, 0.4,   0.08, 0.25, 200},
    {FishId::marlinBlue,      QLatin1String("Makaira nigricans"),       21, 31,  24, 29,     0.03, 0.6,   0.06, 0.4,  200},
    {FishId::marlinBlack,     QLatin1String("Istiompax indica"),        22, 30,  23, 28,     0.08, 0.7,   0.12, 0.45,  50},
    {FishId::mahi,            QLatin1String("Coryphaena hippurus"),     19, 30,  24, 28,     0.05, 0.5,   0.06, 0.25,  30},
    {FishId::marlinStriped,   QLatin1String("Kajikia audax"),           17, 28,  21, 25,     0.05, 0.7,   0.08, 0.35, 100},
    {FishId::marlinWhite,     QLatin1String("Kajikia albida"),          22, 29,  25, 28,     0.05, 0.4,   0.08, 0.25,  50},
    {FishId::swordfish,       QLatin1String("Xiphias gladius"),         13, 30,  16, 26,     0.08, 0.5,   0.12, 0.35, 200},
    {FishId::wahoo,           QLatin1String("Acanthocybium solandri"),  19, 29,  24, 28,     0.05, 0.3,   0.08, 0.18, 100},
    {FishId::yellowfin,       QLatin1String("Thunnus albacares"),       18, 31,  23, 30,     0.08, 0.5,   0.1, 0.3,    30},
}};
// clang-format on

QString fishIdName(FishId id)
{
    return textsOf(id).name;
}

std::optional<FishId> fishIdFromName(const QString& name)
{
    for (int i = 0; i < kFishCount; ++i) {
        // The position found is cast straight back to the enum: "mahi" matches at index 7, which
        // is FishId::mahi. "Mahi" and an empty text match nothing.
        if (name == kFishIdTexts[static_cast<std::size_t>(i)].name)
            return static_cast<FishId>(i);
    }
    return std::nullopt;
}

QString fishReadoutCode(FishId id)
{
    return textsOf(id).readoutCode;
}

QString fishNameMessageKey(FishId id)
{
    return textsOf(id).nameKey;
}

QString fishDescriptionMessageKey(FishId id)
{
    return textsOf(id).descriptionKey;
}

// Returns a pointer into the static table, so it stays valid and must not be deleted. Callers have
// to check for null, since the productivity instruments include "Aggregation", which has no row.
const FishBaseData* fishBaseDataById(const QString& name)
{
    for (const FishBaseData& row : kFishBaseData) {
        // Compares through the row's own id, so this search does not depend on the order of the
        // rows.
        if (fishIdName(row.id) == name)
            return &row;
    }
    return nullptr;
}

// Calls `lookup` twice for each species, 26 times in all, and caches nothing, so a change of
// language shows on the next call. An empty std::function would throw std::bad_function_call on
// the first row.
QList<FishInfo> getFishData(const FishMessageLookup& lookup)
{
    QList<FishInfo> result;
    result.reserve(kFishCount);
    for (const FishBaseData& row : kFishBaseData)
        result.append(FishInfo{row, lookup(fishNameMessageKey(row.id)), lookup(fishDescriptionMessageKey(row.id))});
    return result;
}
