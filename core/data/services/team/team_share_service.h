#pragma once

#include "core/data/models/map_annotation.h"
#include "core/data/models/map_route.h"
#include "core/data/services/team/outbox_operation.h"
#include "core/data/services/team/share_record.h"
#include "core/data/services/team/shared_points_access.h"
#include "core/data/services/team/shared_routes_access.h"
#include "core/data/services/team/team_api_exception.h"
#include "core/data/services/team/team_share_state.h"
#include "core/utils/async/serial_task_queue.h"
#include "core/utils/clock.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class AuthService;
class DeviceIdService;
class OneEvent;
class PreferenceStore;
class TeamApiClient;
class TeamMembershipService;
struct SharedArtifacts;

// Keeps the user's marked points and routes in step with what the active team shares on the
// team backend.
//
// Local changes go out at once through the hooks the point and route models call; a write that
// fails waits in the outbox. A sync pass retries the outbox, pulls everything the team shares
// and merges it (the pulled item wins when its backend time is not older than the time known
// here), then pushes every own item still marked as changed. Other members' items appear as
// "team:<cloud id>" points and "teamroute:<cloud id>" routes and go again when the user leaves
// the team or switches to another.
//
// What the merge guarantees beyond last-writer-wins:
// - A local item that wins keeps its own time, so a newer local edit is never stamped with an
//   older backend time and later overwritten; an own item that wins is sent again, since the
//   backend is behind it.
// - A pull answer that does not list both "annotations" and "routes" ends the pass; it is
//   never taken for "the team shares nothing".
// - An own item deleted or moved here whose hook has not run yet is not brought back by a pull;
//   an own route with a change not yet on the backend is not replaced by an older pulled one.
// - A deletion is recorded (a tombstone in the stored records) when the user deletes, and only
//   a tombstone ever sends a delete: a share record whose own item is missing at binding (it
//   may only be unreadable) is kept and logged. A tombstone left from an earlier run sends its
//   deletes at binding.
// - A deleted item's queued writes are dropped with it, so no replay brings it back, and a pull
//   does not bring back an item whose delete is recorded, in flight or queued.
// - Team items go only after the backend answered that the user has no team in force, or when
//   nobody is signed in; never on a membership fetch that failed or is pending.
// - The outbox belongs to its users: a queued write goes out only while the user it was made
//   for is signed in (another user's writes wait for theirs); one that names no user is dropped.
// - A replay sends the time stored with the queued write.
// - Writes go to the backend one at a time, in the order they were made. A pull merges only
//   once the hooks of every local change made so far have run, and an answer made before a
//   write or delete done here meanwhile does not undo it.
// - sync() during a pass runs one more pass after it (requests during a pass are coalesced) and
//   completes when that pass is over.
// - A team of thousands of items never holds the window: pulled points reach the points a batch
//   at a time (one change of the points, so one redraw of the map, per batch), the loops over
//   items let the event loop turn between batches, and a pass stops at the next batch once
//   sharing ends (sign-out, another team). Share records are stored one entry per record.
//
// GUI thread only. Everything given must outlive the service.
class TeamShareService final : public QObject {
    Q_OBJECT
public:
    static inline const QString kTeamPointPrefix = QStringLiteral("team:");
    static inline const QString kTeamRoutePrefix = QStringLiteral("teamroute:");

    TeamShareService(TeamApiClient& client, AuthService& auth, DeviceIdService& deviceIds,
                     TeamMembershipService& memberships, PreferenceStore& preferences,
                     const Clock& clock = SystemClock::instance(), QObject* parent = nullptr);
    ~TeamShareService() override;

    // Takes the points and routes, installs the hooks and loads the stored state. Once.
    void bind(std::unique_ptr<SharedPointsAccess> points, std::unique_ptr<SharedRoutesAccess> routes);
    bool isBound() const { return _points && _routes; }

    // The backend is configured, a user is signed in and the active team membership is in force.
    bool canShare() const;

    // One sync pass; completes when the pass that covers this request is over. Before bind it
    // does nothing. Never fails towards the caller.
    QCoro::Task<> sync();
    bool isSyncing() const { return _syncing; }
    // Hooks running now (a push or delete in flight).
    int hooksInFlight() const { return _hooksInFlight; }

    // The hooks (installed by bind).
    QCoro::Task<> handleAnnotationPersisted(MapAnnotation point);
    QCoro::Task<> handleAnnotationRemoved(QString id);
    QCoro::Task<> handleAnnotationRelocated(QString oldId, MapAnnotation point);
    QCoro::Task<> handleRoutePersisted(MapRoute route);
    QCoro::Task<> handleRouteRemoved(QString id);
    // Puts the deletion of a local item on record (a tombstone in the stored share records) the
    // moment the user deletes it; its `removed` hook then sends the deletes. Does nothing for an
    // item without a share record.
    void recordDeletion(OutboxKind deleteKind, const QString& localId);

    // What is known of the shared copies (read-only).
    std::optional<ShareRecord> pointRecord(const QString& localId) const;
    std::optional<ShareRecord> routeRecord(const QString& localId) const;
    QList<OutboxOperation> outbox() const { return _state.outbox(); }
    std::optional<QString> syncedOrgId() const { return _state.syncedOrgId(); }
    bool isPointDirty(const QString& localId) const { return _dirtyPoints.contains(localId); }
    bool isRouteDirty(const QString& localId) const { return _dirtyRoutes.contains(localId); }

    // The title a route is shared under: the first and last non-blank titles of its points
    // joined by " → ", the one title when only one, "Route" when none.
    static QString routeTitle(const MapRoute& route, const SharedPointsAccess& points);

signals:
    // After a pull and after team items were removed.
    void changed();

private:
    class HookScope;

    std::optional<QString> activeOrgId() const;
    QCoro::Task<> runPass();
    QCoro::Task<> runGuardedPass();
    // Runs the passes asked for while one ran, one per batch of requests.
    QCoro::Task<> runFollowUpPasses();
    QCoro::Task<> clearTeamArtifacts();
    void seedLocalDirty();
    QCoro::Task<> flushOutbox();
    QCoro::Task<bool> pull();
    // Each answers false when it stopped before the end (sharing ended or the team changed).
    QCoro::Task<bool> mergePoints(const SharedArtifacts& shared, const QString& orgId, const std::optional<QString>& me,
                                  QHash<QString, QString>& pointIndex);
    QCoro::Task<bool> mergeRoutes(const SharedArtifacts& shared, const QString& orgId, const std::optional<QString>& me,
                                  const QHash<QString, QString>& pointIndex);
    // Sharing goes on with the team `orgId` (checked by the long loops after each turn they give).
    bool isStillSharing(const QString& orgId) const;
    QCoro::Task<> pushDirty();
    QCoro::Task<> pushAnnotation(QString localId, MapAnnotation point, ShareRecord record);
    QCoro::Task<> pushRoute(QString localId, MapRoute route, ShareRecord record);
    QCoro::Task<> ensureWaypointsShared(MapRoute route);
    ShareRecord ensureRecord(ShareTable& table, const QString& localId);
    QCoro::Task<> deleteRemote(OutboxKind kind, QString cloudId, QString orgId, std::optional<QString> userId);
    // Sends the deletes of every tombstone of `localId`.
    QCoro::Task<> settleDeletions(OutboxKind deleteKind, QString localId);
    TombstoneTable& tombstonesOf(OutboxKind deleteKind);
    // The user a write made now is queued for: the one signed in, else the item's owner.
    std::optional<QString> writerFor(const ShareRecord& record) const;
    QCoro::Task<> removeShared(OutboxKind deleteKind, ShareRecord record);
    void notifyHooksIdle();
    // Completes once no hook runs (checked again after each hook, since hooks queue behind one
    // another).
    QCoro::Task<> untilHooksIdle();
    // Runs one backend write after every write asked for before it, so that a delete never
    // overtakes an earlier write of the same item on the way to the backend.
    QCoro::Task<TeamApiOutcome<>> write(QString cloudId, std::function<QCoro::Task<TeamApiOutcome<>>()> call);
    bool isMine(const ShareRecord& record) const;
    // The item was deleted here and the backend may still have it (a delete in flight or queued).
    bool isDeletePending(OutboxKind deleteKind, const QString& cloudId) const;
    QStringList deleteOrgIds(const ShareRecord& record) const;
    // Sends the deletions left from an earlier run and keeps the records of own items that are
    // missing.
    void reconcileAtBinding();
    UtcTime now() const { return UtcTime::fromMicros(_clock.nowMicros()); }

    TeamApiClient& _client;
    TeamMembershipService& _memberships;
    AuthService& _auth;
    DeviceIdService& _deviceIds;
    const Clock& _clock;
    std::unique_ptr<SharedPointsAccess> _points;
    std::unique_ptr<SharedRoutesAccess> _routes;
    TeamShareState _state;
    QSet<QString> _dirtyPoints;
    QSet<QString> _dirtyRoutes;
    bool _syncing = false;
    bool _seeded = false;
    int _hooksInFlight = 0;
    // Cloud ids whose deletes are being sent, with how many removals send them.
    QHash<QString, int> _deletesInFlight;
    // Writes (and deletes) asked for and not yet answered, by cloud id.
    QHash<QString, int> _writesInFlight;
    // Cloud ids written here while the running pull's answer was made, or after: the answer
    // may be older than what is here, so the pull leaves them alone.
    QSet<QString> _touchedSinceFetch;
    SerialTaskQueue _writes{QStringLiteral("team backend write")};
    // Fired when the pass after the running one is over; set while requests wait for it.
    std::shared_ptr<OneEvent> _followUp;
    // Fired (from the event loop) when the running hooks have ended.
    std::shared_ptr<OneEvent> _hooksIdle;
};
