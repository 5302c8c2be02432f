#pragma once

#include "core/data/models/vessel_data.h"
#include "core/data/services/instruments/models/own_ship_nav_update.h"
#include "core/utils/clock.h"
#include "tests/fuzz/fuzz_support.h"

#include <cmath>
#include <optional>

namespace InstrumentsFuzzSupport {

// A clock that stands still at a fixed instant, so runs repeat exactly.
class StillClock final : public Clock {
public:
    qint64 nowMicros() const override { return 1'740'830'400'000'000; } // 2025-03-01 12:00 UTC
};

inline void checkFinite(const std::optional<double>& value, const char* what)
{
    if (value && !std::isfinite(*value))
        FuzzSupport::fail(what);
}

inline void checkUpdate(const OwnShipNavUpdate& u)
{
    checkFinite(u.latitude, "non-finite latitude");
    checkFinite(u.longitude, "non-finite longitude");
    checkFinite(u.heading, "non-finite heading");
    checkFinite(u.speedMps, "non-finite speed");
    if (u.hasPosition != (u.latitude && u.longitude))
        FuzzSupport::fail("position flag without both coordinates");
    if (u.latitude && std::abs(*u.latitude) > 90)
        FuzzSupport::fail("latitude off the globe");
    if (u.longitude && std::abs(*u.longitude) > 180)
        FuzzSupport::fail("longitude off the globe");
    if (!u.latitude && !u.longitude && !u.heading && !u.speedMps)
        FuzzSupport::fail("an update that says nothing");
}

inline void checkVessel(const VesselData& v)
{
    if (!std::isfinite(v.latitude) || !std::isfinite(v.longitude) || std::abs(v.latitude) > 90
        || std::abs(v.longitude) > 180)
        FuzzSupport::fail("vessel position off the globe");
    if (v.mmsi < 0 || v.mmsi >= (1 << 30))
        FuzzSupport::fail("MMSI wider than 30 bits");
    for (const auto* value :
         {&v.courseOverGround, &v.speedOverGround, &v.heading, &v.draught, &v.length, &v.beam, &v.rateOfTurn})
        checkFinite(*value, "non-finite vessel number");
    for (const auto* text : {&v.name, &v.destination})
        if (*text && (text->value().isEmpty() || text->value().size() > 20))
            FuzzSupport::fail("text field of impossible length");
    if (v.callSign && (v.callSign->isEmpty() || v.callSign->size() > 7))
        FuzzSupport::fail("call sign of impossible length");
    if (v.eta && !v.eta->isValid())
        FuzzSupport::fail("invalid ETA");
}

} // namespace InstrumentsFuzzSupport
