#pragma once

#include "core/ui/navigation/view_models/navigation_services.h"

#include <QPointer>

class TeamEventsService;
class TeamShareService;

// The team services as the navigation screen drives them. Each holds its service weakly: the
// services may go before the screen when the application ends.
class TeamShareFeed final : public TeamSyncFeed {
public:
    explicit TeamShareFeed(TeamShareService& service);
    QCoro::Task<> bind(AnnotationViewModel& annotations, RouteViewModel& routes) override;
    QCoro::Task<> sync() override;
    bool canShare() const override;

private:
    QPointer<TeamShareService> _service;
};

class TeamEventsFeedOf final : public TeamEventsFeed {
public:
    explicit TeamEventsFeedOf(TeamEventsService& service);
    QCoro::Task<> refresh() override;

private:
    QPointer<TeamEventsService> _service;
};
