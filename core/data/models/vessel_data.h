#pragma once

#include "core/utils/geo/geo_point.h"

#include <QDateTime>
#include <QString>

#include <optional>

// One AIS vessel. Latitude and longitude 0 together mean the record carries no position
// (static and voyage reports). Two records are equal when they are of the same vessel.
struct VesselData {
    int mmsi = 0;
    std::optional<QString> name;
    double latitude = 0;
    double longitude = 0;
    // Degrees.
    std::optional<double> courseOverGround;
    // Knots.
    std::optional<double> speedOverGround;
    // True heading, degrees.
    std::optional<double> heading;
    // AIS navigational status 0-14.
    std::optional<int> navigationStatus;
    // AIS ship and cargo type 1-255.
    std::optional<int> shipType;
    std::optional<QString> callSign;
    std::optional<QString> destination;
    // Metres.
    std::optional<double> draught;
    // Bow to stern, metres.
    std::optional<double> length;
    // Port to starboard, metres.
    std::optional<double> beam;
    // When the message was decoded.
    QDateTime lastUpdated;
    std::optional<int> imoNumber;
    // Estimated time of arrival, UTC.
    std::optional<QDateTime> eta;
    // Degrees per minute, positive to starboard.
    std::optional<double> rateOfTurn;

    bool hasPosition() const { return latitude != 0 || longitude != 0; }
    GeoPoint position() const { return {latitude, longitude}; }

    // The newer record `newer` merged into this older one: position of the newer unless it
    // carries none, `lastUpdated` of the newer, every other field the newer's when it has one.
    // A static report so never erases a known position, nor a position report a known name.
    VesselData merge(const VesselData& newer) const;

    // Every field the same (equality of records compares the MMSI only).
    bool sameFields(const VesselData& other) const;
    bool operator==(const VesselData& other) const { return mmsi == other.mmsi; }
};
