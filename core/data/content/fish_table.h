#pragma once

// The built-in species table: the thirteen rows, their identifiers, readout codes and message
// keys, and each row joined with the user's language.

#include "core/data/models/fish_base_data.h"

#include <QLatin1String>
#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <optional>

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
