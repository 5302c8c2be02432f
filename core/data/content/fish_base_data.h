#pragma once

#include <QLatin1String>
#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <optional>

// The thirteen pelagic species the app knows. The order is fixed and meaningful: it is the
// order of the table, the fish guide and the layer picker, and the index of each species'
// message keys and readout code.
enum class FishId {
    bluefinAtlantic,
    bluefinPacific,
    bluefinSouthern,
    sailfish,
    bigeye,
    marlinBlue,
    marlinBlack,
    mahi,
    marlinStriped,
    marlinWhite,
    swordfish,
    wahoo,
    yellowfin,
};

inline constexpr int kFishCount = 13;

// The species identifier used outside the program ("bluefinAtlantic"): layer ids, the tile
// proxy's "fish=" parameter, preference keys, telemetry.
QString fishIdName(FishId id);
// Exact, case-sensitive inverse of fishIdName; nothing for any other text.
std::optional<FishId> fishIdFromName(const QString& name);
// Short code shown in the crosshair readout and on the layer picker ("ABFT"); the same in
// every language.
QString fishReadoutCode(FishId id);
// Message keys of the species' localized name and description ("fishBluefinAtlanticName").
QString fishNameMessageKey(FishId id);
QString fishDescriptionMessageKey(FishId id);

// One immutable row of the species table. Temperatures are always degrees Celsius,
// chlorophyll mg/m³, depth metres.
struct FishBaseData {
    FishId id;
    QLatin1String scientificName;
    double sstTypicalMinC;
    double sstTypicalMaxC;
    double sstIdealMinC;
    double sstIdealMaxC;
    double chlTypicalMin;
    double chlTypicalMax;
    double chlIdealMin;
    double chlIdealMax;
    double bottomDepthMinM;

    // "0.05-1.75 mg/m³": each bound in its shortest round-trip form, always with a decimal
    // ("1.0", never "1"), a dot whatever the language.
    QString typicalChl() const;
    QString idealChl() const;
};

// The species table, in FishId order.
extern const std::array<FishBaseData, kFishCount> kFishBaseData;

// The row whose species identifier equals `name` exactly; nothing for "Aggregation",
// unknown or differently cased texts.
const FishBaseData* fishBaseDataById(const QString& name);

// A row joined with the user's language. Built fresh on every use.
struct FishInfo {
    FishBaseData baseData;
    QString name;
    QString description;

    QString typicalChl() const { return baseData.typicalChl(); }
    QString idealChl() const { return baseData.idealChl(); }
};

// Looks a message key up in the user's message catalogue. This table sits below the catalogue
// and cannot include it: messageLookup(catalogue) in core/l10n/message_lookup.h makes one.
using FishMessageLookup = std::function<QString(const QString& messageKey)>;

// One FishInfo per table row, in table order, with each species' name and description from
// `lookup` (fishNameMessageKey, fishDescriptionMessageKey): getFishData(messageLookup(catalogue)).
QList<FishInfo> getFishData(const FishMessageLookup& lookup);
