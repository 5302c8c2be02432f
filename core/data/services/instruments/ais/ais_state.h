#pragma once

#include "core/data/models/nmea_enums.h"
#include "core/data/models/vessel_table.h"

// What the AIS service publishes: the links' aggregate status and the vessel table. Each
// change makes a new state; a table once published is never changed.
struct AisState {
    NmeaLinkStatus status = NmeaLinkStatus::disconnected;
    VesselTable vessels;

    bool operator==(const AisState&) const = default;
};
