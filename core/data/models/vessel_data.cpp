#include "core/data/models/vessel_data.h"

namespace {

template <typename T>
void takeNewer(std::optional<T>& field, const std::optional<T>& newer)
{
    if (newer)
        field = newer;
}

} // namespace

VesselData VesselData::merge(const VesselData& newer) const
{
    VesselData merged = *this;
    if (newer.hasPosition()) {
        merged.latitude = newer.latitude;
        merged.longitude = newer.longitude;
    }
    merged.lastUpdated = newer.lastUpdated;
    takeNewer(merged.name, newer.name);
    takeNewer(merged.courseOverGround, newer.courseOverGround);
    takeNewer(merged.speedOverGround, newer.speedOverGround);
    takeNewer(merged.heading, newer.heading);
    takeNewer(merged.navigationStatus, newer.navigationStatus);
    takeNewer(merged.shipType, newer.shipType);
    takeNewer(merged.callSign, newer.callSign);
    takeNewer(merged.destination, newer.destination);
    takeNewer(merged.draught, newer.draught);
    takeNewer(merged.length, newer.length);
    takeNewer(merged.beam, newer.beam);
    takeNewer(merged.imoNumber, newer.imoNumber);
    takeNewer(merged.eta, newer.eta);
    takeNewer(merged.rateOfTurn, newer.rateOfTurn);
    return merged;
}

bool VesselData::sameFields(const VesselData& o) const
{
    return mmsi == o.mmsi && name == o.name && latitude == o.latitude && longitude == o.longitude
           && courseOverGround == o.courseOverGround && speedOverGround == o.speedOverGround && heading == o.heading
           && navigationStatus == o.navigationStatus && shipType == o.shipType && callSign == o.callSign
           && destination == o.destination && draught == o.draught && length == o.length && beam == o.beam
           && lastUpdated == o.lastUpdated && imoNumber == o.imoNumber && eta == o.eta && rateOfTurn == o.rateOfTurn;
}
