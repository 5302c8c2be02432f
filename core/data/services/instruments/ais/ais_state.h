#pragma once

#include "core/data/services/instruments/models/nmea_enums.h"
#include "core/data/services/instruments/models/vessel_table.h"

// What the AIS service publishes: the links' aggregate status and the vessel table. Each
// change makes a new state; a table once published is never changed.
struct AisState {
    NmeaLinkStatus status = NmeaLinkStatus::disconnected;
    VesselTable vessels;

    bool operator==(const AisState&) const = default;
};
