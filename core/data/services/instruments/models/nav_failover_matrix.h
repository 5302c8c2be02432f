#pragma once

#include "core/data/services/instruments/models/nmea_enums.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

struct NmeaSourceConfig;

// For position, heading and speed separately: the source ids in the order the own-ship fusion
// prefers them, most preferred first. The platform's own position ("device_location") is
// never part of an order; the fusion always tries it last.
struct NavFailoverMatrix {
    static inline const QString kDeviceLocationId = QStringLiteral("device_location");

    QStringList positionOrder;
    QStringList headingOrder;
    QStringList speedOrder;

    // The order of a kind; empty for `ais`, which has none.
    QStringList orderFor(NmeaDataKind kind) const;
    // A copy with the order of `kind` replaced; unchanged for `ais`.
    NavFailoverMatrix withOrder(NmeaDataKind kind, QStringList order) const;

    // Fits the orders to the list of sources. Usable sources are those with a valid endpoint
    // (enabled or not, so a switched-off source keeps its place), ranked serial, then TCP, then
    // UDP, then by list position. An empty order takes every usable source providing the kind
    // in that ranking. Otherwise the stored order is kept without "device_location", unknown
    // or non-providing ids and repeats, and each missing source is inserted before the first
    // id of a higher transport rank (or at the end).
    NavFailoverMatrix ensureSources(const QList<NmeaSourceConfig>& sources) const;

    // {"positionOrder": [...], "headingOrder": [...], "speedOrder": [...]}. Reading keeps the
    // text elements of each list in order; anything else gives an empty list.
    static NavFailoverMatrix fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;

    bool operator==(const NavFailoverMatrix&) const = default;
};
