#include "app/shell/team_feeds.h"

#include "core/data/services/team/team_events_service.h"
#include "core/data/services/team/team_share_service.h"
#include "core/ui/marks/view_models/team_share_binding.h"

TeamShareFeed::TeamShareFeed(TeamShareService& service) : _service(&service) {}

QCoro::Task<> TeamShareFeed::bind(AnnotationViewModel& annotations, RouteViewModel& routes)
{
    if (_service)
        bindTeamSharing(*_service, annotations, routes);
    co_return;
}

QCoro::Task<> TeamShareFeed::sync()
{
    if (QPointer<TeamShareService> service = _service)
        co_await service->sync();
}

bool TeamShareFeed::canShare() const
{
    return _service && _service->canShare();
}

TeamEventsFeedOf::TeamEventsFeedOf(TeamEventsService& service) : _service(&service) {}

QCoro::Task<> TeamEventsFeedOf::refresh()
{
    if (QPointer<TeamEventsService> service = _service)
        co_await service->refresh();
}
