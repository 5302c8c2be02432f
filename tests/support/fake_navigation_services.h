#pragma once

// Recording stand-ins for the services the navigation screen drives: own location (scripted
// answers, fixes sent by the test), breadcrumbs, the heads-up display switch, the AIS table and
// the team services.

#include "core/ui/navigation/view_models/navigation_services.h"
#include "tests/support/held_completion.h"

#include <QList>

#include <memory>
#include <optional>
#include <vector>

class FakeOwnLocation final : public OwnLocationFeed {
    Q_OBJECT
public:
    using OwnLocationFeed::OwnLocationFeed;

    std::optional<OwnPositionFix> last;
    std::optional<OwnPositionFix> current;
    std::optional<OwnPositionFix> lastKnown;
    bool backgroundAllowed = true;
    bool permission = true;
    bool instrumentActive = false;
    std::optional<GeoPoint> courseEnd;
    int startCalls = 0;
    int disposeCalls = 0;
    int permissionAsks = 0;
    QList<bool> backgroundRequests;

    std::optional<OwnPositionFix> lastPosition() const override { return last; }
    // While set, each current-position query waits until the test releases its gate.
    bool holdCurrent = false;
    std::vector<std::shared_ptr<HeldCompletion>> heldCurrent;

    QCoro::Task<std::optional<OwnPositionFix>> currentPosition() override
    {
        if (holdCurrent) {
            auto gate = std::make_shared<HeldCompletion>();
            heldCurrent.push_back(gate);
            co_await gate->wait();
        }
        co_return current;
    }
    QCoro::Task<std::optional<OwnPositionFix>> lastKnownPosition() override { co_return lastKnown; }
    void startPositionUpdates() override { ++startCalls; }
    QCoro::Task<bool> setBackgroundModeEnabled(bool enabled) override
    {
        backgroundRequests << enabled;
        co_return backgroundAllowed;
    }
    std::optional<GeoPoint> computeCourseDestination(std::optional<GeoPoint>, const OwnPositionFix&) const override
    {
        return courseEnd;
    }
    bool instrumentPositionActive() const override { return instrumentActive; }
    QCoro::Task<bool> ensureLocationPermission() override
    {
        ++permissionAsks;
        co_return permission;
    }
    void dispose() override { ++disposeCalls; }

    void send(const OwnPositionFix& fix) { emit positionReceived(fix); }
};

class FakeBreadcrumbs final : public BreadcrumbTrackFeed {
public:
    std::vector<std::vector<GeoPoint>> track;
    bool accept = false;
    QList<double> delays;

    QCoro::Task<> load() override { co_return; }
    bool tryAddPoint(const OwnPositionFix& fix, double delaySeconds) override
    {
        delays << delaySeconds;
        if (accept) {
            if (track.empty())
                track.emplace_back();
            track.back().push_back(fix.position);
        }
        return accept;
    }
    std::vector<std::vector<GeoPoint>> breadcrumbs() const override { return track; }
};

class FakeHud final : public HeadsUpDisplayFeed {
    Q_OBJECT
public:
    using HeadsUpDisplayFeed::HeadsUpDisplayFeed;
    bool enabled = false;
    int toggles = 0;
    bool isEnabled() const override { return enabled; }
    void toggleEnabled() override
    {
        ++toggles;
        set(!enabled);
    }
    void set(bool on)
    {
        enabled = on;
        emit changed();
    }
};

class FakeAis final : public AisVesselFeed {
    Q_OBJECT
public:
    using AisVesselFeed::AisVesselFeed;
    QList<VesselData> table;
    std::optional<int> selected;
    QList<QString> events;
    int disposeCalls = 0;

    QList<VesselData> vesselList() const override { return table; }
    std::optional<int> selectedMmsi() const override { return selected; }
    void selectVessel(int mmsi) override
    {
        selected = mmsi;
        events << QStringLiteral("select %1").arg(mmsi);
    }
    void clearSelection() override
    {
        selected.reset();
        events << QStringLiteral("clear");
    }
    void dispose() override { ++disposeCalls; }
    void publish(QList<VesselData> vessels)
    {
        table = std::move(vessels);
        emit changed();
    }
};

class FakeTeamSync final : public TeamSyncFeed {
public:
    bool share = true;
    int binds = 0;
    int syncs = 0;
    QCoro::Task<> bind(AnnotationViewModel&, RouteViewModel&) override
    {
        ++binds;
        co_return;
    }
    QCoro::Task<> sync() override
    {
        ++syncs;
        co_return;
    }
    bool canShare() const override { return share; }
};

class FakeTeamEvents final : public TeamEventsFeed {
public:
    int refreshes = 0;
    QCoro::Task<> refresh() override
    {
        ++refreshes;
        co_return;
    }
};
