#pragma once

#include <QLatin1String>
#include <QString>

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
