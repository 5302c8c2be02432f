#pragma once

#include "core/ui/navigation/view_models/navigation_services.h"

#include <vector>

// Quiet position services for the chart where no platform location is wanted (the gallery, tests
// that do not look at positions): no own position (or one fixed position) and a track that keeps
// nothing. The gallery
// builds these files too.
class StandInOwnLocation final : public OwnLocationFeed {
    Q_OBJECT
public:
    using OwnLocationFeed::OwnLocationFeed;
    // The position every query answers; none by default.
    std::optional<OwnPositionFix> fixed;
    std::optional<OwnPositionFix> lastPosition() const override { return fixed; }
    QCoro::Task<std::optional<OwnPositionFix>> currentPosition() override;
    QCoro::Task<std::optional<OwnPositionFix>> lastKnownPosition() override;
    void startPositionUpdates() override {}
    QCoro::Task<bool> setBackgroundModeEnabled(bool enabled) override;
    std::optional<GeoPoint> computeCourseDestination(std::optional<GeoPoint>, const OwnPositionFix&) const override
    {
        return std::nullopt;
    }
    bool instrumentPositionActive() const override { return false; }
    QCoro::Task<bool> ensureLocationPermission() override;
    void dispose() override {}
};

class StandInBreadcrumbs final : public BreadcrumbTrackFeed {
public:
    QCoro::Task<> load() override;
    bool tryAddPoint(const OwnPositionFix&, double) override { return false; }
    std::vector<std::vector<GeoPoint>> breadcrumbs() const override { return {}; }
};

// An AIS vessel table that stays empty, with nothing to select.
class StandInAisVessels final : public AisVesselFeed {
    Q_OBJECT
public:
    using AisVesselFeed::AisVesselFeed;
    QList<VesselData> vesselList() const override { return {}; }
    std::optional<int> selectedMmsi() const override { return std::nullopt; }
    void selectVessel(int) override {}
    void clearSelection() override {}
    void dispose() override {}
};
