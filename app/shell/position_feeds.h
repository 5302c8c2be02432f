#pragma once

#include "core/ui/navigation/view_models/navigation_services.h"

class BreadcrumbDataService;
class OwnLocationService;
struct PositionFix;

// The own location service as the chart screen's OwnLocationFeed: its positions stream (device
// fixes, or the fused instrument fixes once those are attached) as positionReceived.
class OwnLocationFeedOf final : public OwnLocationFeed {
    Q_OBJECT
public:
    // Does not take ownership of `service`, which must outlive the feed.
    explicit OwnLocationFeedOf(OwnLocationService& service, QObject* parent = nullptr);

    std::optional<OwnPositionFix> lastPosition() const override;
    QCoro::Task<std::optional<OwnPositionFix>> currentPosition() override;
    QCoro::Task<std::optional<OwnPositionFix>> lastKnownPosition() override;
    void startPositionUpdates() override;
    QCoro::Task<bool> setBackgroundModeEnabled(bool enabled) override;
    std::optional<GeoPoint> computeCourseDestination(std::optional<GeoPoint> previousEnd,
                                                     const OwnPositionFix& fix) const override;
    bool instrumentPositionActive() const override;
    QCoro::Task<bool> ensureLocationPermission() override;
    void dispose() override;

    static OwnPositionFix toFeed(const PositionFix& fix);
    static PositionFix fromFeed(const OwnPositionFix& fix);

private:
    OwnLocationService& _service;
};

// The breadcrumb track as the chart screen's BreadcrumbTrackFeed.
class BreadcrumbTrackFeedOf final : public BreadcrumbTrackFeed {
public:
    // Does not take ownership of `track`, which must outlive the feed.
    explicit BreadcrumbTrackFeedOf(BreadcrumbDataService& track) : _track(track) {}

    QCoro::Task<> load() override;
    bool tryAddPoint(const OwnPositionFix& fix, double delaySeconds) override;
    std::vector<std::vector<GeoPoint>> breadcrumbs() const override;

private:
    BreadcrumbDataService& _track;
};
