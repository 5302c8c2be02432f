#include "core/data/services/team/team_share_service.h"

#include "core/data/models/shared_artifacts.h"
#include "core/data/services/account/auth_service.h"
#include "core/data/services/account/device_id_service.h"
#include "core/data/services/team/team_api_client.h"
#include "core/data/services/team/team_membership_service.h"
#include "core/utils/async/await_started.h"
#include "core/utils/async/detach.h"
#include "core/utils/async/next_turn.h"
#include "core/utils/async/turn_budget.h"
#include "core/utils/log_categories.h"
#include "core/utils/one_event.h"
#include "core/utils/uuid.h"

#include <QCoreApplication>
#include <QHash>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <exception>
#include <utility>

namespace {

// Items a loop over the team's items handles in one event-loop turn (a pull of thousands of
// points is applied this many at a time, with the window's events handled in between).
constexpr int kItemsPerTurn = 200;

bool isTeamPoint(const QString& id)
{
    return id.startsWith(TeamShareService::kTeamPointPrefix);
}

bool isTeamRoute(const QString& id)
{
    return id.startsWith(TeamShareService::kTeamRoutePrefix);
}

// The backend's status when it refused the call; 0 otherwise.
int statusOf(const TeamApiOutcome<>& outcome)
{
    const TeamApiException* refused = outcome.typedError();
    return refused ? refused->statusCode : 0;
}

std::optional<ShareRecord> take(ShareTable& table, const QString& localId)
{
    const ShareRecord* found = table.find(localId);
    if (!found)
        return std::nullopt;
    ShareRecord record = *found;
    table.remove(localId);
    return record;
}

using WriteCall = std::function<QCoro::Task<TeamApiOutcome<>>()>;

// A write still queued when the service goes is not sent.
QCoro::Task<> runWrite(QPointer<TeamShareService> service, WriteCall call, std::shared_ptr<TeamApiOutcome<>> result)
{
    if (!service) {
        *result = Failure{QStringLiteral("team sharing stopped")};
        co_return;
    }
    *result = co_await call();
}

QCoro::Task<TeamApiOutcome<>> sendAsUser(const AuthService* auth, std::optional<QString> userId, WriteCall call)
{
    if (!userId || auth->userId() != userId)
        co_return Failure{QStringLiteral("queued for another user")};
    co_return co_await call();
}

// A queued write goes out only while the user it was queued for is signed in: another user's
// token never carries it.
WriteCall asUser(const AuthService& auth, std::optional<QString> userId, WriteCall call)
{
    return
        [auth = &auth, userId = std::move(userId), call = std::move(call)] { return sendAsUser(auth, userId, call); };
}

// The hooks call the service through these, so a hook that outlives the service does nothing.
QCoro::Task<> forwardPointPersisted(QPointer<TeamShareService> service, MapAnnotation point)
{
    if (service)
        co_await service->handleAnnotationPersisted(std::move(point));
}

QCoro::Task<> forwardPointRemoved(QPointer<TeamShareService> service, QString id)
{
    if (service)
        co_await service->handleAnnotationRemoved(std::move(id));
}

QCoro::Task<> forwardPointRelocated(QPointer<TeamShareService> service, QString oldId, MapAnnotation point)
{
    if (service)
        co_await service->handleAnnotationRelocated(std::move(oldId), std::move(point));
}

QCoro::Task<> forwardRoutePersisted(QPointer<TeamShareService> service, MapRoute route)
{
    if (service)
        co_await service->handleRoutePersisted(std::move(route));
}

QCoro::Task<> forwardRouteRemoved(QPointer<TeamShareService> service, QString id)
{
    if (service)
        co_await service->handleRouteRemoved(std::move(id));
}

} // namespace

// Counts a hook (or a removal reconciled at binding) as running while it lives.
class TeamShareService::HookScope {
public:
    explicit HookScope(TeamShareService* service) : _service(service) { ++service->_hooksInFlight; }
    ~HookScope()
    {
        if (_service && --_service->_hooksInFlight == 0)
            _service->notifyHooksIdle();
    }
    HookScope(const HookScope&) = delete;
    HookScope& operator=(const HookScope&) = delete;

private:
    QPointer<TeamShareService> _service;
};

TeamShareService::TeamShareService(TeamApiClient& client, AuthService& auth, DeviceIdService& deviceIds,
                                   TeamMembershipService& memberships, PreferenceStore& preferences, const Clock& clock,
                                   QObject* parent)
    : QObject(parent)
    , _client(client)
    , _memberships(memberships)
    , _auth(auth)
    , _deviceIds(deviceIds)
    , _clock(clock)
    , _state(preferences, clock)
{
}

TeamShareService::~TeamShareService()
{
    // Callers waiting for a follow-up pass are let go.
    if (std::shared_ptr<OneEvent> waiting = std::exchange(_followUp, nullptr))
        waiting->fire();
}

void TeamShareService::bind(std::unique_ptr<SharedPointsAccess> points, std::unique_ptr<SharedRoutesAccess> routes)
{
    if (isBound() || !points || !routes) {
        qCWarning(lcTeam) << "Team sharing is bound once, to both the points and the routes";
        return;
    }
    _points = std::move(points);
    _routes = std::move(routes);
    const QPointer<TeamShareService> self(this);
    _points->installHooks(SharedPointHooks{
        .persisted = [self](MapAnnotation point) { return forwardPointPersisted(self, std::move(point)); },
        .removed = [self](QString id) { return forwardPointRemoved(self, std::move(id)); },
        .deleted =
            [self](const QString& id) {
                if (self)
                    self->recordDeletion(OutboxKind::deleteAnnotation, id);
            },
        .relocated =
            [self](QString oldId, MapAnnotation point) {
                return forwardPointRelocated(self, std::move(oldId), std::move(point));
            },
    });
    _routes->installHooks(SharedRouteHooks{
        .persisted = [self](MapRoute route) { return forwardRoutePersisted(self, std::move(route)); },
        .removed = [self](QString id) { return forwardRouteRemoved(self, std::move(id)); },
        .deleted =
            [self](const QString& id) {
                if (self)
                    self->recordDeletion(OutboxKind::deleteRoute, id);
            },
    });
    _state.ensureLoaded();
    reconcileAtBinding();
}

std::optional<QString> TeamShareService::activeOrgId() const
{
    const std::optional<Membership> active = _memberships.activeMembership();
    if (!active || !active->active)
        return std::nullopt;
    return active->orgId;
}

bool TeamShareService::canShare() const
{
    return _client.isConfigured() && _auth.isSignedIn() && activeOrgId().has_value();
}

std::optional<ShareRecord> TeamShareService::pointRecord(const QString& localId) const
{
    const ShareRecord* found = _state.points().find(localId);
    return found ? std::optional<ShareRecord>(*found) : std::nullopt;
}

std::optional<ShareRecord> TeamShareService::routeRecord(const QString& localId) const
{
    const ShareRecord* found = _state.routes().find(localId);
    return found ? std::optional<ShareRecord>(*found) : std::nullopt;
}

QString TeamShareService::routeTitle(const MapRoute& route, const SharedPointsAccess& points)
{
    QStringList titles;
    for (const QString& id : route.waypointIds) {
        const std::optional<MapAnnotation> point = points.point(id);
        if (point && !point->title.trimmed().isEmpty())
            titles << point->title;
    }
    if (titles.isEmpty())
        return QStringLiteral("Route");
    if (titles.size() == 1)
        return titles.first();
    return titles.first() + QStringLiteral(" → ") + titles.last();
}

// --- sync passes -------------------------------------------------------------------------------

QCoro::Task<> TeamShareService::sync()
{
    if (!isBound())
        co_return;
    if (_syncing) {
        // Coalesced: every request made during a pass is answered by one more pass after it.
        if (!_followUp)
            _followUp = std::make_shared<OneEvent>();
        const std::shared_ptr<OneEvent> waiter = _followUp;
        co_await waiter->wait();
        co_return;
    }
    const QPointer<TeamShareService> self(this);
    _syncing = true;
    co_await runGuardedPass();
    if (!self)
        co_return;
    if (_followUp)
        detach(runFollowUpPasses(), QStringLiteral("team sync follow-up pass"));
    else
        _syncing = false;
}

QCoro::Task<> TeamShareService::runFollowUpPasses()
{
    const QPointer<TeamShareService> self(this);
    while (std::shared_ptr<OneEvent> answering = std::exchange(_followUp, nullptr)) {
        co_await runGuardedPass();
        answering->fire();
        if (!self)
            co_return;
    }
    _syncing = false;
}

QCoro::Task<> TeamShareService::runGuardedPass()
{
    try {
        co_await runPass();
    } catch (...) {
        Async::logEscapedError(QStringLiteral("team sync pass"), std::current_exception());
    }
}

QCoro::Task<> TeamShareService::runPass()
{
    const QPointer<TeamShareService> self(this);
    _state.ensureLoaded();
    if (!canShare()) {
        // Team items go only once it is known that there is no team to show them for: nobody is
        // signed in, or the backend answered that the user has no team in force. A membership
        // fetch that failed or has not answered yet says nothing, so they stay.
        if (!_memberships.isSettled())
            co_return;
        co_await clearTeamArtifacts();
        if (!self)
            co_return;
        _seeded = false;
        _dirtyPoints.clear();
        _dirtyRoutes.clear();
        co_return;
    }
    const QString orgId = *activeOrgId();
    if (_state.syncedOrgId() != orgId) {
        co_await clearTeamArtifacts();
        if (!self)
            co_return;
        _seeded = false;
        _state.setSyncedOrgId(orgId);
    }
    if (!_seeded) {
        seedLocalDirty();
        _seeded = true;
    }
    co_await flushOutbox();
    if (!self)
        co_return;
    const bool pulled = co_await pull();
    if (!self || !pulled)
        co_return;
    co_await pushDirty();
}

QCoro::Task<> TeamShareService::clearTeamArtifacts()
{
    const QPointer<TeamShareService> self(this);
    QStringList pointIds;
    for (const auto& [id, record] : _state.points()) {
        if (isTeamPoint(id))
            pointIds << id;
    }
    // A batch at a time, each gone from the records and the points together.
    for (qsizetype at = 0; at < pointIds.size(); at += kItemsPerTurn) {
        const QStringList batch = pointIds.mid(at, kItemsPerTurn);
        _state.points().removeAll(QSet<QString>(batch.begin(), batch.end()));
        _state.persistMeta();
        _points->removeExternal(batch);
        if (at + kItemsPerTurn < pointIds.size()) {
            Async::NextTurn turn;
            co_await turn;
            if (!self)
                co_return;
        }
    }
    bool removed = !pointIds.isEmpty();
    const QStringList routeIds = _state.routes().keys();
    for (const QString& id : routeIds) {
        if (!isTeamRoute(id) || !_state.routes().remove(id))
            continue;
        removed = true;
        _routes->removeExternal(id);
    }
    if (removed) {
        _state.persistMeta();
        emit changed();
    }
}

void TeamShareService::seedLocalDirty()
{
    for (const QString& id : _points->pointIds()) {
        if (!isTeamPoint(id))
            _dirtyPoints.insert(id);
    }
    for (const QString& id : _routes->routeIds()) {
        if (!isTeamRoute(id))
            _dirtyRoutes.insert(id);
    }
}

QCoro::Task<> TeamShareService::flushOutbox()
{
    if (_state.outbox().isEmpty() || !canShare())
        co_return;
    const QPointer<TeamShareService> self(this);
    // Asked first so that the user id below belongs to the token held now.
    co_await _auth.validIdToken();
    if (!self)
        co_return;
    const std::optional<QString> me = _auth.userId();
    if (!me)
        co_return;
    const QString deviceId = _deviceIds.getOrCreate();
    const QList<OutboxOperation> snapshot = _state.outbox();
    const auto drop = [this](const OutboxOperation& op) {
        _state.removeOperations([&op](const OutboxOperation& queued) { return queued == op; });
    };

    Async::TurnBudget budget(kItemsPerTurn);
    for (const OutboxOperation& op : snapshot) {
        if (budget.spend()) {
            Async::NextTurn turn;
            co_await turn;
            budget.startTurn();
            if (!self)
                co_return;
        }
        // Signed out or another user: the rest waits for its user.
        if (!canShare() || _auth.userId() != me)
            co_return;
        // Replaced by a newer write of the same item, or settled, while the flush ran.
        if (!_state.containsOperation(op))
            continue;
        // Another user's writes wait for that user; a write nobody can be named for is dropped.
        if (!op.userId) {
            qCInfo(lcTeam).noquote() << "Queued" << outboxKindName(op.kind)
                                     << "names no user; dropped rather than sent with the current user's token";
            drop(op);
            continue;
        }
        if (*op.userId != *me)
            continue;
        TeamApiOutcome<> sent;
        switch (op.kind) {
        case OutboxKind::upsertAnnotation: {
            const std::optional<MapAnnotation> point = op.localId ? _points->point(*op.localId) : std::nullopt;
            const ShareRecord* record = op.localId ? _state.points().find(*op.localId) : nullptr;
            // The point is gone, or another item holds its id now: nothing left to write.
            if (!point || !record || record->cloudId != op.cloudId) {
                drop(op);
                continue;
            }
            WriteCall call = [&client = _client, op, deviceId, title = point->title, at = point->point] {
                return client.upsertSharedAnnotation(op.cloudId, deviceId, op.orgId, title, op.updatedAt, at);
            };
            sent = co_await write(op.cloudId, asUser(_auth, op.userId, std::move(call)));
            break;
        }
        case OutboxKind::upsertRoute: {
            const QStringList waypoints = op.waypointCloudIds.value_or(QStringList());
            bool gone = false;
            if (op.localId) {
                const ShareRecord* record = _state.routes().find(*op.localId);
                gone = !_routes->route(*op.localId) || !record || record->cloudId != op.cloudId;
            }
            if (waypoints.size() < 2 || gone) {
                drop(op);
                continue;
            }
            const QString title = op.title.value_or(QString());
            WriteCall call = [&client = _client, op, deviceId, title, waypoints] {
                return client.upsertSharedRoute(deviceId, op.orgId, op.cloudId, title, op.updatedAt, waypoints);
            };
            sent = co_await write(op.cloudId, asUser(_auth, op.userId, std::move(call)));
            break;
        }
        case OutboxKind::deleteAnnotation: {
            WriteCall call = [&client = _client, op, deviceId] {
                return client.deleteSharedAnnotation(op.cloudId, deviceId, op.orgId);
            };
            sent = co_await write(op.cloudId, asUser(_auth, op.userId, std::move(call)));
            break;
        }
        case OutboxKind::deleteRoute: {
            WriteCall call = [&client = _client, op, deviceId] {
                return client.deleteSharedRoute(deviceId, op.orgId, op.cloudId);
            };
            sent = co_await write(op.cloudId, asUser(_auth, op.userId, std::move(call)));
            break;
        }
        }
        if (!self)
            co_return;

        const int status = statusOf(sent);
        if (sent.ok()) {
            const bool stillQueued = _state.containsOperation(op);
            drop(op);
            if (stillQueued && op.localId) {
                if (op.kind == OutboxKind::upsertAnnotation)
                    _dirtyPoints.remove(*op.localId);
                else if (op.kind == OutboxKind::upsertRoute)
                    _dirtyRoutes.remove(*op.localId);
            }
        } else if (status == 404 || status == 409) {
            drop(op);
        } else {
            qCDebug(lcTeam).noquote() << "Queued" << outboxKindName(op.kind) << "stays queued:" << sent.error();
        }
    }
}

QCoro::Task<bool> TeamShareService::pull()
{
    if (!isBound())
        co_return true;
    const std::optional<QString> active = activeOrgId();
    if (!active)
        co_return true;
    const QPointer<TeamShareService> self(this);
    const QString orgId = *active;
    // Asked first so that the user id below belongs to the token held now.
    co_await _auth.validIdToken();
    if (!self)
        co_return false;
    const QString deviceId = _deviceIds.getOrCreate();
    // The answer may not show what is being written now nor what is written from now on.
    _touchedSinceFetch.clear();
    for (auto it = _writesInFlight.cbegin(); it != _writesInFlight.cend(); ++it)
        _touchedSinceFetch.insert(it.key());
    const TeamApiOutcome<SharedArtifacts> fetched = co_await _client.fetchShared(orgId, deviceId);
    if (!self)
        co_return false;
    if (!fetched) {
        qCInfo(lcTeam).noquote() << "Pulling the team's shared items failed:" << fetched.error();
        co_return false;
    }
    const SharedArtifacts& shared = fetched.value();
    if (!shared.annotationsListed || !shared.routesListed) {
        qCWarning(lcTeam) << "The team backend's answer does not list both points and routes; nothing merged";
        co_return false;
    }
    // Every local change made so far has reached the share records before the merge reads them.
    co_await untilHooksIdle();
    if (!self)
        co_return false;
    // Signed out or switched teams while the answer was on its way: the next pass starts over.
    if (!canShare() || activeOrgId() != orgId)
        co_return false;

    const std::optional<QString> me = _auth.userId();
    QHash<QString, QString> pointIndex;
    bool merged = co_await mergePoints(shared, orgId, me, pointIndex);
    if (!self)
        co_return false;
    if (merged) {
        merged = co_await mergeRoutes(shared, orgId, me, pointIndex);
        if (!self)
            co_return false;
    }
    _state.persistMeta();
    emit changed();
    co_return merged;
}

bool TeamShareService::isStillSharing(const QString& orgId) const
{
    return canShare() && activeOrgId() == orgId;
}

QCoro::Task<bool> TeamShareService::mergePoints(const SharedArtifacts& shared, const QString& orgId,
                                                const std::optional<QString>& me, QHash<QString, QString>& pointIndex)
{
    const QPointer<TeamShareService> self(this);
    for (const auto& [localId, record] : _state.points())
        pointIndex.insert(record.cloudId, localId);

    // Pulled points reach the points a batch at a time: one change of the points (and so one
    // redraw of the map) per batch, never one per point. A batch is applied before the records
    // written with it are stored and before the event loop runs.
    std::vector<MapAnnotation> batch;
    QSet<QString> batchIds;
    const auto applyBatch = [this, &batch, &batchIds] {
        _points->upsertExternal(batch);
        _state.persistMeta();
        batch.clear();
        batchIds.clear();
    };
    Async::TurnBudget budget(kItemsPerTurn);
    QSet<QString> seen;
    for (const SharedAnnotationRemote& remote : shared.annotations) {
        if (budget.spend()) {
            applyBatch();
            Async::NextTurn turn;
            co_await turn;
            budget.startTurn();
            if (!self)
                co_return false;
            // Signed out or switched teams meanwhile: the rest of the answer is not wanted.
            if (!isStillSharing(orgId))
                co_return false;
        }
        seen.insert(remote.id);
        // Deleted here and the backend may not know yet, or written here after the answer was
        // made: what is here is newer.
        if (_touchedSinceFetch.contains(remote.id) || isDeletePending(OutboxKind::deleteAnnotation, remote.id))
            continue;
        QString localId = pointIndex.value(remote.id);
        if (localId.isEmpty()) {
            localId = me && remote.ownerUserId == *me ? MapAnnotation::idFor(GeoPoint{remote.lat, remote.lng})
                                                      : kTeamPointPrefix + remote.id;
        }
        // A second answer for a point of this batch: the first is applied before it is weighed.
        if (batchIds.contains(localId))
            applyBatch();
        const ShareRecord* record = _state.points().find(localId);
        const std::optional<MapAnnotation> local = _points->point(localId);
        // An own point deleted or moved here whose hook has not run yet: the hook settles it.
        if (!local && record && !isTeamPoint(localId)) {
            pointIndex.insert(remote.id, localId);
            continue;
        }
        const bool pulledWins = !record || remote.updatedAt >= record->updatedAt;
        // A local item that wins keeps its own time (and goes out with it).
        const UtcTime keptTime = pulledWins ? remote.updatedAt : record->updatedAt;
        if (!local || pulledWins) {
            const QString title = remote.title.isEmpty() ? localId : remote.title;
            batch.push_back(MapAnnotation{localId, title, GeoPoint{remote.lat, remote.lng}});
            batchIds.insert(localId);
        }
        _state.points().put(localId, ShareRecord{remote.id, orgId, keptTime, remote.ownerUserId});
        pointIndex.insert(remote.id, localId);
        // The backend is behind an own point (a write that arrived late, or was lost): send it again.
        if (!pulledWins && !isTeamPoint(localId))
            _dirtyPoints.insert(localId);
    }
    applyBatch();

    // Points the team no longer shares go, a batch at a time too.
    QStringList gone;
    for (const auto& [id, record] : _state.points()) {
        // Kept: still shared, changed here and not yet sent, or written after the answer was made.
        if (record.orgId != orgId || seen.contains(record.cloudId) || _dirtyPoints.contains(id)
            || _touchedSinceFetch.contains(record.cloudId))
            continue;
        const QString cloudId = record.cloudId;
        const bool queued = std::any_of(_state.outbox().begin(), _state.outbox().end(),
                                        [&cloudId](const OutboxOperation& op) {
                                            return op.kind == OutboxKind::upsertAnnotation && op.cloudId == cloudId;
                                        });
        if (!queued)
            gone << id;
    }
    for (qsizetype at = 0; at < gone.size(); at += kItemsPerTurn) {
        const QStringList removed = gone.mid(at, kItemsPerTurn);
        _state.points().removeAll(QSet<QString>(removed.begin(), removed.end()));
        _state.persistMeta();
        _points->removeExternal(removed);
        if (at + kItemsPerTurn < gone.size()) {
            Async::NextTurn turn;
            co_await turn;
            if (!self)
                co_return false;
            if (!isStillSharing(orgId))
                co_return false;
        }
    }
    co_return true;
}

QCoro::Task<bool> TeamShareService::mergeRoutes(const SharedArtifacts& shared, const QString& orgId,
                                                const std::optional<QString>& me,
                                                const QHash<QString, QString>& pointIndex)
{
    const QPointer<TeamShareService> self(this);
    Async::TurnBudget budget(kItemsPerTurn);
    QHash<QString, QString> routeIndex;
    for (const auto& [localId, record] : _state.routes())
        routeIndex.insert(record.cloudId, localId);
    const auto upsertQueued = [this](const QString& cloudId) {
        return std::any_of(_state.outbox().begin(), _state.outbox().end(), [&cloudId](const OutboxOperation& op) {
            return op.kind == OutboxKind::upsertRoute && op.cloudId == cloudId;
        });
    };

    QSet<QString> seen;
    for (const SharedRouteRemote& remote : shared.routes) {
        if (budget.spend()) {
            _state.persistMeta();
            Async::NextTurn turn;
            co_await turn;
            budget.startTurn();
            if (!self)
                co_return false;
            if (!isStillSharing(orgId))
                co_return false;
        }
        seen.insert(remote.id);
        if (_touchedSinceFetch.contains(remote.id) || isDeletePending(OutboxKind::deleteRoute, remote.id))
            continue;
        QStringList resolved;
        bool allKnown = true;
        for (const QString& waypointCloudId : remote.waypointIds) {
            const auto found = pointIndex.constFind(waypointCloudId);
            if (found == pointIndex.constEnd()) {
                allKnown = false;
                break;
            }
            resolved << *found;
        }
        if (!allKnown || resolved.size() < 2)
            continue;

        QString localId = routeIndex.value(remote.id);
        if (localId.isEmpty()) {
            localId = me && remote.ownerUserId == *me ? MapRoute::kRoutePrefix + remote.id
                                                      : kTeamRoutePrefix + remote.id;
        }
        const ShareRecord* record = _state.routes().find(localId);
        const std::optional<MapRoute> local = _routes->route(localId);
        // An own route deleted here whose hook has not run yet: the hook settles it.
        if (!local && record && !isTeamRoute(localId))
            continue;
        const bool pulledNotOlder = record && remote.updatedAt >= record->updatedAt;
        // A local change that has not reached the backend yet is not replaced by an older copy.
        const bool localPending = _dirtyRoutes.contains(localId) || (record && upsertQueued(record->cloudId));
        const bool differs = local && local->waypointIds != resolved;
        const bool apply = !local || !record || pulledNotOlder || (differs && !localPending);
        if (apply)
            _routes->upsertExternal(MapRoute{localId, resolved});
        const UtcTime keptTime = apply ? remote.updatedAt : record->updatedAt;
        _state.routes().put(localId, ShareRecord{remote.id, orgId, keptTime, remote.ownerUserId});
        routeIndex.insert(remote.id, localId);
        if (!apply && !isTeamRoute(localId))
            _dirtyRoutes.insert(localId);
    }

    const QStringList ids = _state.routes().keys();
    for (const QString& id : ids) {
        const ShareRecord* record = _state.routes().find(id);
        if (!record || record->orgId != orgId || seen.contains(record->cloudId) || _dirtyRoutes.contains(id)
            || upsertQueued(record->cloudId) || _touchedSinceFetch.contains(record->cloudId))
            continue;
        _state.routes().remove(id);
        _routes->removeExternal(id);
    }
    co_return true;
}

QCoro::Task<> TeamShareService::pushDirty()
{
    if (!isBound() || !canShare())
        co_return;
    const QPointer<TeamShareService> self(this);
    const QString orgId = *activeOrgId();
    // A push that fails at once (signed out, say) completes without the event loop running: the
    // loop gives it a turn now and then, and stops as soon as sharing ends.
    Async::TurnBudget budget(kItemsPerTurn);

    // Table order, so a pass pushes in the order the user made things.
    const QStringList pointIds = _points->pointIds();
    for (const QString& id : pointIds) {
        if (!_dirtyPoints.contains(id))
            continue;
        if (budget.spend()) {
            Async::NextTurn turn;
            co_await turn;
            budget.startTurn();
            if (!self)
                co_return;
        }
        if (!isStillSharing(orgId))
            co_return;
        const std::optional<MapAnnotation> point = _points->point(id);
        if (isTeamPoint(id) || !point) {
            _dirtyPoints.remove(id);
            continue;
        }
        const ShareRecord record = ensureRecord(_state.points(), id);
        co_await pushAnnotation(id, *point, record);
        if (!self)
            co_return;
    }
    // Marks of points that are gone.
    const QSet<QString> stalePoints = _dirtyPoints;
    for (const QString& id : stalePoints) {
        if (isTeamPoint(id) || !_points->point(id))
            _dirtyPoints.remove(id);
    }

    const QStringList routeIds = _routes->routeIds();
    for (const QString& id : routeIds) {
        if (!_dirtyRoutes.contains(id))
            continue;
        if (budget.spend()) {
            Async::NextTurn turn;
            co_await turn;
            budget.startTurn();
            if (!self)
                co_return;
        }
        if (!isStillSharing(orgId))
            co_return;
        const std::optional<MapRoute> route = _routes->route(id);
        if (isTeamRoute(id) || !route) {
            _dirtyRoutes.remove(id);
            continue;
        }
        co_await ensureWaypointsShared(*route);
        if (!self)
            co_return;
        const std::optional<MapRoute> current = _routes->route(id);
        if (!current)
            continue;
        const ShareRecord record = ensureRecord(_state.routes(), id);
        co_await pushRoute(id, *current, record);
        if (!self)
            co_return;
    }
    const QSet<QString> staleRoutes = _dirtyRoutes;
    for (const QString& id : staleRoutes) {
        if (isTeamRoute(id) || !_routes->route(id))
            _dirtyRoutes.remove(id);
    }
    _state.persistMeta();
}

ShareRecord TeamShareService::ensureRecord(ShareTable& table, const QString& localId)
{
    const std::optional<QString> orgId = activeOrgId();
    if (ShareRecord* existing = table.findForChange(localId)) {
        if (orgId)
            existing->orgId = *orgId;
        if (!existing->ownerUserId)
            existing->ownerUserId = _auth.userId();
        const ShareRecord record = *existing;
        _state.persistMeta();
        return record;
    }
    const ShareRecord created{.cloudId = Uuid::v4(),
                              .orgId = orgId.value_or(QString()),
                              .updatedAt = now(),
                              .ownerUserId = _auth.userId()};
    table.put(localId, created);
    // Stored at once: a cloud id that reached the backend must never be made anew.
    _state.persistMeta();
    return created;
}

QCoro::Task<> TeamShareService::pushAnnotation(QString localId, MapAnnotation point, ShareRecord record)
{
    const std::optional<QString> orgId = activeOrgId();
    if (!orgId)
        co_return;
    const QPointer<TeamShareService> self(this);
    const QString deviceId = _deviceIds.getOrCreate();
    WriteCall call = [&client = _client, record, deviceId, org = *orgId, title = point.title, at = point.point] {
        return client.upsertSharedAnnotation(record.cloudId, deviceId, org, title, record.updatedAt, at);
    };
    const TeamApiOutcome<> sent = co_await write(record.cloudId, std::move(call));
    if (!self)
        co_return;
    if (sent.ok() || statusOf(sent) == 409) {
        const ShareRecord* current = _state.points().find(localId);
        if (!current || current->updatedAt <= record.updatedAt)
            _dirtyPoints.remove(localId);
        const QString cloudId = record.cloudId;
        const UtcTime written = record.updatedAt;
        _state.removeOperations([&cloudId, written](const OutboxOperation& op) {
            return op.kind == OutboxKind::upsertAnnotation && op.cloudId == cloudId && op.updatedAt <= written;
        });
        co_return;
    }
    qCDebug(lcTeam).noquote() << "Sharing point" << localId << "failed, queued:" << sent.error();
    const OutboxOperation op{.kind = OutboxKind::upsertAnnotation,
                             .cloudId = record.cloudId,
                             .orgId = *orgId,
                             .updatedAt = record.updatedAt,
                             .localId = localId,
                             .userId = writerFor(record)};
    const bool newerQueued = std::any_of(_state.outbox().begin(), _state.outbox().end(),
                                         [&op](const OutboxOperation& queued) {
                                             return queued.sameTarget(op) && queued.updatedAt > op.updatedAt;
                                         });
    if (!newerQueued)
        _state.enqueue(op);
}

QCoro::Task<> TeamShareService::pushRoute(QString localId, MapRoute route, ShareRecord record)
{
    const std::optional<QString> orgId = activeOrgId();
    if (!orgId)
        co_return;
    QStringList waypointCloudIds;
    for (const QString& waypointId : route.waypointIds) {
        // A point deleted while the route kept its id: nobody can draw it, so it is left out.
        if (!_points->point(waypointId))
            continue;
        const ShareRecord* waypoint = _state.points().find(waypointId);
        // A point not shared (yet): the route goes out once it is.
        if (!waypoint)
            co_return;
        waypointCloudIds << waypoint->cloudId;
    }
    if (waypointCloudIds.size() < 2)
        co_return;
    const QPointer<TeamShareService> self(this);
    const QString deviceId = _deviceIds.getOrCreate();
    const QString title = routeTitle(route, *_points);
    WriteCall call = [&client = _client, record, deviceId, org = *orgId, title, waypointCloudIds] {
        return client.upsertSharedRoute(deviceId, org, record.cloudId, title, record.updatedAt, waypointCloudIds);
    };
    const TeamApiOutcome<> sent = co_await write(record.cloudId, std::move(call));
    if (!self)
        co_return;
    if (sent.ok() || statusOf(sent) == 409) {
        const ShareRecord* current = _state.routes().find(localId);
        if (!current || current->updatedAt <= record.updatedAt)
            _dirtyRoutes.remove(localId);
        const QString cloudId = record.cloudId;
        const UtcTime written = record.updatedAt;
        _state.removeOperations([&cloudId, written](const OutboxOperation& op) {
            return op.kind == OutboxKind::upsertRoute && op.cloudId == cloudId && op.updatedAt <= written;
        });
        co_return;
    }
    qCDebug(lcTeam).noquote() << "Sharing route" << localId << "failed, queued:" << sent.error();
    const OutboxOperation op{.kind = OutboxKind::upsertRoute,
                             .cloudId = record.cloudId,
                             .orgId = *orgId,
                             .updatedAt = record.updatedAt,
                             .localId = localId,
                             .waypointCloudIds = waypointCloudIds,
                             .title = title,
                             .userId = writerFor(record)};
    const bool newerQueued = std::any_of(_state.outbox().begin(), _state.outbox().end(),
                                         [&op](const OutboxOperation& queued) {
                                             return queued.sameTarget(op) && queued.updatedAt > op.updatedAt;
                                         });
    if (!newerQueued)
        _state.enqueue(op);
}

QCoro::Task<> TeamShareService::ensureWaypointsShared(MapRoute route)
{
    const QPointer<TeamShareService> self(this);
    QSet<QString> done;
    for (const QString& id : route.waypointIds) {
        if (isTeamPoint(id) || done.contains(id))
            continue;
        done.insert(id);
        const std::optional<MapAnnotation> point = _points->point(id);
        if (!point)
            continue;
        ShareRecord record = ensureRecord(_state.points(), id);
        record.updatedAt = now();
        _state.points().put(id, record);
        _state.persistMeta();
        _dirtyPoints.insert(id);
        co_await pushAnnotation(id, *point, record);
        if (!self)
            co_return;
    }
}

// --- hooks -------------------------------------------------------------------------------------

QCoro::Task<> TeamShareService::handleAnnotationPersisted(MapAnnotation point)
{
    const HookScope scope(this);
    if (isTeamPoint(point.id) || !isBound())
        co_return;
    _state.ensureLoaded();
    // Gone already: its removal or move follows in a later hook.
    if (!_points->point(point.id))
        co_return;
    if (!canShare()) {
        // Not shared now: the change goes out once sharing resumes, and its new time makes it win.
        _dirtyPoints.insert(point.id);
        if (ShareRecord* record = _state.points().findForChange(point.id)) {
            record->updatedAt = now();
            _state.persistMeta();
        }
        co_return;
    }
    ShareRecord record = ensureRecord(_state.points(), point.id);
    record.updatedAt = now();
    _state.points().put(point.id, record);
    _dirtyPoints.insert(point.id);
    _state.persistMeta();
    const QString id = point.id;
    co_await pushAnnotation(id, std::move(point), record);
}

QCoro::Task<> TeamShareService::handleAnnotationRelocated(QString oldId, MapAnnotation point)
{
    const HookScope scope(this);
    if (isTeamPoint(oldId) || isTeamPoint(point.id) || !isBound())
        co_return;
    _state.ensureLoaded();
    _dirtyPoints.remove(oldId);
    std::optional<ShareRecord> record = take(_state.points(), oldId);
    if (!canShare()) {
        // The record moves with the point, so it keeps its cloud id and the backend replaces the
        // shared point in place once sharing resumes.
        _dirtyPoints.insert(point.id);
        if (record) {
            record->updatedAt = now();
            _state.points().put(point.id, *record);
            _state.persistMeta();
        }
        co_return;
    }
    const QString orgId = *activeOrgId();
    ShareRecord moved = record.value_or(ShareRecord{.cloudId = Uuid::v4(), .orgId = orgId});
    moved.orgId = orgId;
    moved.updatedAt = now();
    if (!moved.ownerUserId)
        moved.ownerUserId = _auth.userId();
    _state.points().put(point.id, moved);
    _dirtyPoints.insert(point.id);
    _state.persistMeta();
    // Moved on or deleted since: the later hook pushes or deletes it.
    if (!_points->point(point.id))
        co_return;
    const QString id = point.id;
    co_await pushAnnotation(id, std::move(point), moved);
}

QCoro::Task<> TeamShareService::handleAnnotationRemoved(QString id)
{
    const HookScope scope(this);
    // Recorded here when the points did not record it as they deleted.
    recordDeletion(OutboxKind::deleteAnnotation, id);
    co_await settleDeletions(OutboxKind::deleteAnnotation, std::move(id));
}

QCoro::Task<> TeamShareService::handleRoutePersisted(MapRoute route)
{
    const HookScope scope(this);
    if (isTeamRoute(route.id) || !isBound())
        co_return;
    _state.ensureLoaded();
    if (!_routes->route(route.id))
        co_return;
    if (!canShare()) {
        _dirtyRoutes.insert(route.id);
        if (ShareRecord* record = _state.routes().findForChange(route.id)) {
            record->updatedAt = now();
            _state.persistMeta();
        }
        co_return;
    }
    const QPointer<TeamShareService> self(this);
    co_await ensureWaypointsShared(route);
    if (!self || !canShare())
        co_return;
    ShareRecord record = ensureRecord(_state.routes(), route.id);
    record.updatedAt = now();
    _state.routes().put(route.id, record);
    _dirtyRoutes.insert(route.id);
    _state.persistMeta();
    const QString id = route.id;
    co_await pushRoute(id, std::move(route), record);
}

QCoro::Task<> TeamShareService::handleRouteRemoved(QString id)
{
    const HookScope scope(this);
    recordDeletion(OutboxKind::deleteRoute, id);
    co_await settleDeletions(OutboxKind::deleteRoute, std::move(id));
}

// --- deletes -----------------------------------------------------------------------------------

QCoro::Task<> TeamShareService::removeShared(OutboxKind deleteKind, ShareRecord record)
{
    const HookScope scope(this);
    const QPointer<TeamShareService> self(this);
    // A deleted item's queued writes go with it: no replay may bring it back.
    const OutboxKind upsertKind = deleteKind == OutboxKind::deleteAnnotation ? OutboxKind::upsertAnnotation
                                                                             : OutboxKind::upsertRoute;
    const QString cloudId = record.cloudId;
    _state.removeOperations(
        [&cloudId, upsertKind](const OutboxOperation& op) { return op.kind == upsertKind && op.cloudId == cloudId; });

    // Until the deletes are answered, a pull must not take the item for one made elsewhere.
    _deletesInFlight[cloudId] += 1;
    co_await _auth.validIdToken(); // so that the user id is current
    if (self && isMine(record)) {
        const QStringList orgIds = deleteOrgIds(record);
        for (const QString& orgId : orgIds) {
            co_await deleteRemote(deleteKind, cloudId, orgId, writerFor(record));
            if (!self)
                co_return;
        }
    }
    if (!self)
        co_return;
    if (--_deletesInFlight[cloudId] <= 0)
        _deletesInFlight.remove(cloudId);
    // Every delete was answered or waits in the outbox: the deletion is no longer only on record
    // here.
    if (tombstonesOf(deleteKind).remove(cloudId))
        _state.persistMeta();
}

void TeamShareService::recordDeletion(OutboxKind deleteKind, const QString& localId)
{
    if (!isBound())
        return;
    _state.ensureLoaded();
    const bool point = deleteKind == OutboxKind::deleteAnnotation;
    (point ? _dirtyPoints : _dirtyRoutes).remove(localId);
    const std::optional<ShareRecord> record = take(point ? _state.points() : _state.routes(), localId);
    if (!record)
        return;
    tombstonesOf(deleteKind).put(record->cloudId, ShareTombstone{.localId = localId, .record = *record});
    _state.persistMeta();
}

QCoro::Task<> TeamShareService::settleDeletions(OutboxKind deleteKind, QString localId)
{
    const QPointer<TeamShareService> self(this);
    QList<ShareRecord> records;
    for (const auto& [cloudId, tombstone] : tombstonesOf(deleteKind)) {
        if (tombstone.localId == localId)
            records << tombstone.record;
    }
    for (const ShareRecord& record : records) {
        co_await removeShared(deleteKind, record);
        if (!self)
            co_return;
    }
}

TombstoneTable& TeamShareService::tombstonesOf(OutboxKind deleteKind)
{
    return deleteKind == OutboxKind::deleteAnnotation ? _state.deletedPoints() : _state.deletedRoutes();
}

std::optional<QString> TeamShareService::writerFor(const ShareRecord& record) const
{
    if (std::optional<QString> me = _auth.userId())
        return me;
    return record.ownerUserId;
}

bool TeamShareService::isDeletePending(OutboxKind deleteKind, const QString& cloudId) const
{
    if (_deletesInFlight.contains(cloudId))
        return true;
    const TombstoneTable& deleted = deleteKind == OutboxKind::deleteAnnotation ? _state.deletedPoints()
                                                                               : _state.deletedRoutes();
    if (deleted.contains(cloudId))
        return true;
    return std::any_of(_state.outbox().begin(), _state.outbox().end(),
                       [&](const OutboxOperation& op) { return op.kind == deleteKind && op.cloudId == cloudId; });
}

QCoro::Task<> TeamShareService::deleteRemote(OutboxKind kind, QString cloudId, QString orgId,
                                             std::optional<QString> userId)
{
    const QPointer<TeamShareService> self(this);
    const QString deviceId = _deviceIds.getOrCreate();
    WriteCall call = [&client = _client, kind, cloudId, deviceId, orgId] {
        if (kind == OutboxKind::deleteAnnotation)
            return client.deleteSharedAnnotation(cloudId, deviceId, orgId);
        return client.deleteSharedRoute(deviceId, orgId, cloudId);
    };
    const TeamApiOutcome<> sent = co_await write(cloudId, std::move(call));
    if (!self)
        co_return;
    // Gone (404 included): nothing queued for the item in that team is left to do.
    if (sent.ok() || statusOf(sent) == 404) {
        _state.removeOperations(
            [&cloudId, &orgId](const OutboxOperation& op) { return op.cloudId == cloudId && op.orgId == orgId; });
        co_return;
    }
    qCDebug(lcTeam).noquote() << "Deleting a shared item failed, queued:" << sent.error();
    _state.enqueue(
        OutboxOperation{.kind = kind, .cloudId = cloudId, .orgId = orgId, .updatedAt = now(), .userId = userId});
}

void TeamShareService::notifyHooksIdle()
{
    // Told from the event loop: the hook that just ended may be followed at once by the next
    // one queued behind it, which must count as running.
    if (std::shared_ptr<OneEvent> idle = std::exchange(_hooksIdle, nullptr))
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [idle] { idle->fire(); }, Qt::QueuedConnection);
}

QCoro::Task<> TeamShareService::untilHooksIdle()
{
    const QPointer<TeamShareService> self(this);
    while (self && _hooksInFlight > 0) {
        if (!_hooksIdle)
            _hooksIdle = std::make_shared<OneEvent>();
        const std::shared_ptr<OneEvent> idle = _hooksIdle;
        co_await idle->wait();
    }
}

QCoro::Task<TeamApiOutcome<>> TeamShareService::write(QString cloudId,
                                                      std::function<QCoro::Task<TeamApiOutcome<>>()> call)
{
    const QPointer<TeamShareService> self(this);
    _writesInFlight[cloudId] += 1;
    _touchedSinceFetch.insert(cloudId);
    auto result = std::make_shared<TeamApiOutcome<>>();
    QCoro::Task<> queued = _writes.run([self, call = std::move(call), result] { return runWrite(self, call, result); });
    co_await Async::awaitStarted(queued);
    if (self && --_writesInFlight[cloudId] <= 0)
        _writesInFlight.remove(cloudId);
    const TeamApiOutcome<> outcome = *result;
    co_return outcome;
}

bool TeamShareService::isMine(const ShareRecord& record) const
{
    if (!record.ownerUserId)
        return true;
    const std::optional<QString> me = _auth.userId();
    return !me || *me == *record.ownerUserId;
}

QStringList TeamShareService::deleteOrgIds(const ShareRecord& record) const
{
    QStringList orgIds;
    if (!record.orgId.isEmpty())
        orgIds << record.orgId;
    for (const Membership& membership : _memberships.memberships()) {
        if (!membership.orgId.isEmpty() && !orgIds.contains(membership.orgId))
            orgIds << membership.orgId;
    }
    return orgIds;
}

void TeamShareService::reconcileAtBinding()
{
    // Deletions the user made in an earlier run whose deletes were not all answered go out now.
    QList<std::pair<OutboxKind, ShareRecord>> removals;
    for (const auto& [cloudId, tombstone] : _state.deletedPoints())
        removals.append({OutboxKind::deleteAnnotation, tombstone.record});
    for (const auto& [cloudId, tombstone] : _state.deletedRoutes())
        removals.append({OutboxKind::deleteRoute, tombstone.record});

    // A record whose item is missing was not deleted by the user (that leaves a tombstone): the
    // item may only be unreadable in the store. An own item's record is kept, so nothing is
    // deleted on the team; a team item's record goes, and the next pull brings the item back.
    bool taken = false;
    for (const QString& id : _state.points().keys()) {
        if (_points->point(id))
            continue;
        if (isTeamPoint(id)) {
            taken = _state.points().remove(id) || taken;
            continue;
        }
        qCWarning(lcTeam).noquote() << "The shared point" << id
                                    << "is missing or could not be read here; its share record is kept";
    }
    for (const QString& id : _state.routes().keys()) {
        if (_routes->route(id))
            continue;
        if (isTeamRoute(id)) {
            taken = _state.routes().remove(id) || taken;
            continue;
        }
        qCWarning(lcTeam).noquote() << "The shared route" << id
                                    << "is missing or could not be read here; its share record is kept";
    }
    if (taken)
        _state.persistMeta();
    for (const auto& [kind, record] : removals) {
        qCInfo(lcTeam) << "A deletion made in an earlier run has not reached the team; sending it now";
        detach(removeShared(kind, record), QStringLiteral("team removal left from an earlier run"));
    }
}
