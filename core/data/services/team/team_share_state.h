#pragma once

#include "core/data/services/team/outbox_operation.h"
#include "core/data/services/team/share_record.h"
#include "core/data/services/team/tracked_table.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class Clock;
class PreferenceStore;

// Share records by local id, in the order they were first stored.
using ShareTable = TrackedTable<ShareRecord>;

// A local item the user deleted whose deletes on the team backend have not all been answered:
// its record, kept under its cloud id until they are.
struct ShareTombstone {
    QString localId;
    ShareRecord record;

    bool operator==(const ShareTombstone&) const = default;
};
using TombstoneTable = TrackedTable<ShareTombstone>;

// What the team sharing keeps between runs, in the preference store, one key per entry so that
// a change of one record writes that record alone (a team shares thousands of points):
//
//   "team_share_v2/point/<local id>"          {"n": order, "record": record}
//   "team_share_v2/route/<local id>"          {"n": order, "record": record}
//   "team_share_v2/deleted_point/<cloud id>"  {"n": order, "localId", "record"}
//   "team_share_v2/deleted_route/<cloud id>"  {"n": order, "localId", "record"}
//   "team_share_outbox_v1"  [operation, ...] in queue order
//   "team_share_org_v1"     the team last synchronised with (removed when none)
//
// "n" keeps the order in which the entries were first stored. The earlier form, all records in
// one value, "team_share_meta_v1" {"annotations": {local id: record, ...}, "routes": {...},
// "deletedAnnotations": {cloud id: {"localId", "record"}, ...}, "deletedRoutes": {...}}, is still
// read: its entries are written in the form above and the old value removed, in one
// transaction (an entry in the form above wins over the same entry in the old value).
//
// Read once (ensureLoaded). persistMeta writes the entries changed since the last write; the
// outbox is written whole at once. A stored record or operation that cannot be read is skipped
// alone (and logged); a value that cannot be read at all (not JSON, not an object or array) is
// dropped and its key removed.
//
// GUI thread only.
class TeamShareState {
public:
    // The earlier form of the share records (read, then replaced).
    static inline const QString kMetaKey = QStringLiteral("team_share_meta_v1");
    static inline const QString kPointKeyPrefix = QStringLiteral("team_share_v2/point/");
    static inline const QString kRouteKeyPrefix = QStringLiteral("team_share_v2/route/");
    static inline const QString kDeletedPointKeyPrefix = QStringLiteral("team_share_v2/deleted_point/");
    static inline const QString kDeletedRouteKeyPrefix = QStringLiteral("team_share_v2/deleted_route/");
    static inline const QString kOutboxKey = QStringLiteral("team_share_outbox_v1");
    static inline const QString kOrgKey = QStringLiteral("team_share_org_v1");

    // The store and clock must outlive the state.
    TeamShareState(PreferenceStore& preferences, const Clock& clock);

    // Reads the stored state the first time; later calls do nothing.
    void ensureLoaded();
    bool isLoaded() const { return _loaded; }

    ShareTable& points() { return _points; }
    ShareTable& routes() { return _routes; }
    const ShareTable& points() const { return _points; }
    const ShareTable& routes() const { return _routes; }
    // Deletions made here and not yet settled with the backend, by cloud id.
    TombstoneTable& deletedPoints() { return _deletedPoints; }
    TombstoneTable& deletedRoutes() { return _deletedRoutes; }
    const TombstoneTable& deletedPoints() const { return _deletedPoints; }
    const TombstoneTable& deletedRoutes() const { return _deletedRoutes; }
    const QList<OutboxOperation>& outbox() const { return _outbox; }
    const std::optional<QString>& syncedOrgId() const { return _syncedOrgId; }

    // Writes the records and tombstones changed since the last write, in one transaction (a
    // change that could not be written is tried again by the next call).
    void persistMeta();
    // Writes the outbox.
    void persistOutbox();
    // Queues `op` at the end in place of any operation with the same kind, cloud id and team,
    // and writes the outbox.
    void enqueue(OutboxOperation op);
    // Removes every operation `matches` accepts and writes the outbox when any went; answers
    // how many went.
    int removeOperations(const std::function<bool(const OutboxOperation&)>& matches);
    bool containsOperation(const OutboxOperation& op) const { return _outbox.contains(op); }
    // Sets the team last synchronised with and stores it (none removes the key).
    void setSyncedOrgId(std::optional<QString> orgId);

private:
    void loadMeta();
    void loadEntries();
    // Writes the changed entries (and removes the earlier form's value when asked) in one
    // transaction; answers whether it was kept.
    bool writeChanges(bool dropEarlierForm);
    void loadOutbox();

    PreferenceStore& _preferences;
    const Clock& _clock;
    ShareTable _points;
    ShareTable _routes;
    TombstoneTable _deletedPoints;
    TombstoneTable _deletedRoutes;
    QList<OutboxOperation> _outbox;
    std::optional<QString> _syncedOrgId;
    bool _loaded = false;
};
