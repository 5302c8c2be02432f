/*
 * Puts the points and the routes view models behind the access interfaces that team sharing is
 * given. Reads and external changes go straight through to the view model, while hooks travel the
 * other way: the service hands over a bundle and the adapter moves each callback into the view
 * model's slot. The adapters keep no state but a reference, and the service takes them over as
 * owned objects.
 */
#include "core/ui/marks/view_models/team_share_binding.h"

#include "core/data/services/team/team_share_service.h"
#include "core/ui/marks/view_models/annotation_view_model.h"
#include "core/ui/marks/view_models/route_view_model.h"

#include <memory>
#include <utility>

namespace {

class AnnotationShareAccess final : public SharedPointsAccess {
public:
    explicit AnnotationShareAccess(AnnotationViewModel& points) : _points(points) {}

    QStringList pointIds() const override { return _points.annotations().keys(); }
    std::optional<MapAnnotation> point(const QString& id) const override { return _points.annotation(id); }
    void upsertExternal(const std::vector<MapAnnotation>& points) override { _points.upsertExternalAll(points); }
    void removeExternal(const QStringList& ids) override { _points.removeExternalAll(ids); }
    // Overwrites the hooks set before, so a second call replaces the first set and does not add to
    // it.
    void installHooks(SharedPointHooks hooks) override
    {
        _points.onPersisted = std::move(hooks.persisted);
        _points.onRemoved = std::move(hooks.removed);
        _points.onDeleted = std::move(hooks.deleted);
        _points.onRelocated = std::move(hooks.relocated);
    }

private:
    // Not owned, so the view model has to outlive this adapter, which lives as long as its new
    // owner keeps it.
    AnnotationViewModel& _points;
};

class RouteShareAccess final : public SharedRoutesAccess {
public:
    explicit RouteShareAccess(RouteViewModel& routes) : _routes(routes) {}

    QStringList routeIds() const override { return _routes.routes().keys(); }
    std::optional<MapRoute> route(const QString& id) const override { return _routes.route(id); }
    void upsertExternal(const MapRoute& route) override { _routes.upsertExternal(route); }
    void removeExternal(const QString& id) override { _routes.removeExternal(id); }
    void installHooks(SharedRouteHooks hooks) override
    {
        _routes.onPersisted = std::move(hooks.persisted);
        _routes.onRemoved = std::move(hooks.removed);
        _routes.onDeleted = std::move(hooks.deleted);
    }

private:
    RouteViewModel& _routes;
};

} // namespace

void bindTeamSharing(TeamShareService& service, AnnotationViewModel& points, RouteViewModel& routes)
{
    service.bind(std::make_unique<AnnotationShareAccess>(points), std::make_unique<RouteShareAccess>(routes));
}
