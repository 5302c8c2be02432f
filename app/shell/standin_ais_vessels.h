#pragma once

#include "core/ui/navigation/view_models/navigation_services.h"

// The AIS vessel table as the chart shows it until the instruments' AIS service feeds it: empty,
// nothing to select.
class StandInAisVessels final : public AisVesselFeed {
    Q_OBJECT
public:
    using AisVesselFeed::AisVesselFeed;
    QList<VesselData> vessels() const override { return {}; }
    std::optional<int> selectedMmsi() const override { return std::nullopt; }
    void selectVessel(int) override {}
    void clearSelection() override {}
    void dispose() override {}
};
