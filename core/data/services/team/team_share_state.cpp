/*
 * Keeps the team sharing state in memory and mirrors it to the preference store. Loading happens
 * once: the per-entry form goes into four tables first, the earlier single-value form then fills
 * in what those lack, and the outbox and last team follow. Changes to the tables are only marked
 * by the tables themselves and reach the store when persistMeta is called, while the outbox
 * methods and setSyncedOrgId write at once. A failed write is logged and leaves the values in
 * memory as they are.
 */
#include "core/data/services/team/team_share_state.h"

#include "core/data/storage/preference_store.h"
#include "core/utils/clock.h"
#include "core/utils/log_categories.h"

#include <algorithm>

namespace {

using Json = nlohmann::ordered_json;

// Reads the records of one table of the earlier form; a record that cannot be read is skipped
// and logged.
void readTable(const Json& object, const char* name, UtcTime now, ShareTable& table)
{
    const auto member = object.find(name);
    // A missing or null member counts as an empty table and is not logged; only a member of
    // another type is worth a warning.
    if (member == object.end() || member->is_null())
        return;
    if (!member->is_object()) {
        qCWarning(lcTeam).noquote()
            << QStringLiteral("Stored share records: \"%1\" is not an object; skipped").arg(QLatin1String(name));
        return;
    }
    for (auto it = member->begin(); it != member->end(); ++it) {
        const QString localId = QString::fromStdString(it.key());
        Outcome<ShareRecord> record = ShareRecord::fromJson(it.value(), now);
        if (!record) {
            qCWarning(lcTeam).noquote() << "Stored share record of" << localId << "skipped:" << record.error();
            continue;
        }
        // An entry already read in the per-entry form is newer.
        if (!table.contains(localId))
            table.put(localId, std::move(record).value());
    }
}

Outcome<ShareTombstone> tombstoneOf(const Json& value, UtcTime now)
{
    // For a value that is not an object the lookup yields end(), so the next check rejects it
    // before anything inside is touched. Both stored forms share this function; the extra "n" of
    // the per-entry form is simply not looked at.
    const auto localId = value.is_object() ? value.find("localId") : value.end();
    if (localId == value.end() || !localId->is_string())
        return Failure{QStringLiteral("no local id")};
    if (!value.contains("record"))
        return Failure{QStringLiteral("no record")};
    Outcome<ShareRecord> record = ShareRecord::fromJson(value.at("record"), now);
    if (!record)
        return Failure{record.error()};
    return ShareTombstone{.localId = QString::fromStdString(localId->get<std::string>()),
                          .record = std::move(record).value()};
}

// Reads the tombstones of one kind of the earlier form; one that cannot be read is skipped and
// logged.
void readTombstones(const Json& object, const char* name, UtcTime now, TombstoneTable& table)
{
    const auto member = object.find(name);
    if (member == object.end() || member->is_null())
        return;
    if (!member->is_object()) {
        qCWarning(lcTeam).noquote()
            << QStringLiteral("Stored deletions: \"%1\" is not an object; skipped").arg(QLatin1String(name));
        return;
    }
    for (auto it = member->begin(); it != member->end(); ++it) {
        Outcome<ShareTombstone> tombstone = tombstoneOf(*it, now);
        if (!tombstone) {
            qCWarning(lcTeam).noquote() << "Stored deletion of" << QString::fromStdString(it.key()) << "skipped";
            continue;
        }
        // The table key comes from the record itself, not from the JSON key. If two entries carry
        // the same cloud id, the first one read stays.
        const QString cloudId = tombstone->record.cloudId;
        if (!table.contains(cloudId))
            table.put(cloudId, std::move(tombstone).value());
    }
}

// One table of the per-entry form: its key prefix, and how an entry is read and written.
template <typename V>
struct EntryForm {
    const QString& prefix;
    TrackedTable<V>& table;
    // Entries collect here as ((id, value), n) and are handed to the table in one go, so the order
    // in which the store lists its keys does not have to match the order kept in "n".
    std::vector<std::pair<std::pair<QString, V>, qint64>> read = {};
};

// The local id is not repeated in the value because the store key already ends with it. A
// tombstone's key ends with the cloud id instead, so the overload below has to write the local id
// too.
Json entryJson(qint64 order, const ShareRecord& record)
{
    return Json{{"n", order}, {"record", record.toJson()}};
}

Json entryJson(qint64 order, const ShareTombstone& tombstone)
{
    return Json{{"n", order}, {"localId", tombstone.localId.toStdString()}, {"record", tombstone.record.toJson()}};
}

// The unnamed pointer only selects the overload for the value type wanted; callers pass null and
// it is never read.
Outcome<ShareRecord> entryValue(const Json& json, UtcTime now, ShareRecord*)
{
    if (!json.contains("record"))
        return Failure{QStringLiteral("no record")};
    return ShareRecord::fromJson(json.at("record"), now);
}

Outcome<ShareTombstone> entryValue(const Json& json, UtcTime now, ShareTombstone*)
{
    return tombstoneOf(json, now);
}

// Reads one stored entry into `form` when the key is of its table; answers whether it was.
template <typename V>
bool readEntry(PreferenceStore& store, const QString& key, UtcTime now, EntryForm<V>& form)
{
    // False means "not my table, try the next one". True also covers an entry that was dropped, so
    // the caller does not offer its key to the other tables.
    if (!key.startsWith(form.prefix))
        return false;
    const std::optional<QString> stored = store.getString(key);
    // Parsing without exceptions gives a discarded value for bad text, and a missing string gives
    // null. Neither is an object, so both end up in the failure branch below together with entries
    // whose "n" is absent or not an integer.
    const Json json = stored ? Json::parse(stored->toStdString(), nullptr, false) : Json();
    const auto order = json.is_object() ? json.find("n") : json.end();
    Outcome<V> value = order != json.end() && order->is_number_integer()
                           ? entryValue(json, now, static_cast<V*>(nullptr))
                           : Outcome<V>(Failure{QStringLiteral("not a stored entry")});
    if (!value) {
        qCWarning(lcTeam).noquote() << "Stored team share entry" << key << "dropped:" << value.error();
        store.remove(key);
        return true;
    }
    // What follows the prefix is the id: "team_share_v2/point/abc" is kept under "abc".
    form.read.push_back({{key.mid(form.prefix.size()), std::move(value).value()}, order->get<qint64>()});
    return true;
}

// Writes the changed entries of one table; answers false when the store refused any.
template <typename V>
bool writeChanged(PreferenceStore& store, const QString& prefix, const TrackedTable<V>& table,
                  const QSet<QString>& changed)
{
    // The store call stands left of "&& ok", so the remaining keys are still tried after one
    // fails. A changed key that the table no longer holds was removed, and its stored entry is
    // removed as well.
    bool ok = true;
    for (const QString& key : changed) {
        const V* value = table.find(key);
        ok = (value ? store.setString(prefix + key,
                                      QString::fromStdString(entryJson(table.sequenceOf(key), *value).dump()))
                    : store.remove(prefix + key))
             && ok;
    }
    return ok;
}

} // namespace

TeamShareState::TeamShareState(PreferenceStore& preferences, const Clock& clock)
    : _preferences(preferences), _clock(clock)
{
}

void TeamShareState::ensureLoaded()
{
    if (_loaded)
        return;
    // The entries must be read before the earlier form, because loadMeta leaves alone whatever the
    // tables already contain; in the other order old records would win over newer ones.
    loadEntries();
    loadMeta();
    loadOutbox();
    _syncedOrgId = _preferences.getString(kOrgKey);
    _loaded = true;
}

void TeamShareState::loadEntries()
{
    const UtcTime now = UtcTime::fromMicros(_clock.nowMicros());
    EntryForm<ShareRecord> points{kPointKeyPrefix, _points};
    EntryForm<ShareRecord> routes{kRouteKeyPrefix, _routes};
    EntryForm<ShareTombstone> deletedPoints{kDeletedPointKeyPrefix, _deletedPoints};
    EntryForm<ShareTombstone> deletedRoutes{kDeletedRouteKeyPrefix, _deletedRoutes};
    for (const QString& key : _preferences.keys()) {
        if (!key.startsWith(QLatin1String("team_share_v2/")))
            continue;
        // The || chain stops at the first table that claims the key. The prefixes exclude one
        // another, since "team_share_v2/deleted_point/" does not start with
        // "team_share_v2/point/". A key that none of them claims stays in the store untouched.
        [[maybe_unused]] const bool known = readEntry(_preferences, key, now, points)
                                            || readEntry(_preferences, key, now, routes)
                                            || readEntry(_preferences, key, now, deletedPoints)
                                            || readEntry(_preferences, key, now, deletedRoutes);
    }
    _points.load(std::move(points.read));
    _routes.load(std::move(routes.read));
    _deletedPoints.load(std::move(deletedPoints.read));
    _deletedRoutes.load(std::move(deletedRoutes.read));
}

void TeamShareState::loadMeta()
{
    const std::optional<QString> stored = _preferences.getString(kMetaKey);
    if (!stored)
        return;
    const Json meta = Json::parse(stored->toStdString(), nullptr, false);
    if (!meta.is_object()) {
        qCWarning(lcTeam) << "Stored share records are not a JSON object; dropped";
        _preferences.remove(kMetaKey);
        return;
    }
    // If the move into the per-entry form fails below, the old value stays and the next start
    // reads it again, with entries stored meanwhile taking precedence.
    const UtcTime now = UtcTime::fromMicros(_clock.nowMicros());
    readTable(meta, "annotations", now, _points);
    readTable(meta, "routes", now, _routes);
    readTombstones(meta, "deletedAnnotations", now, _deletedPoints);
    readTombstones(meta, "deletedRoutes", now, _deletedRoutes);
    // Carried into the per-entry form; the old value goes only once they are stored.
    if (writeChanges(true))
        qCInfo(lcTeam) << "Share records moved to one stored entry each";
}

void TeamShareState::loadOutbox()
{
    const std::optional<QString> stored = _preferences.getString(kOutboxKey);
    if (!stored)
        return;
    const Json list = Json::parse(stored->toStdString(), nullptr, false);
    if (!list.is_array()) {
        qCWarning(lcTeam) << "Stored team outbox is not a JSON array; dropped";
        _preferences.remove(kOutboxKey);
        return;
    }
    const UtcTime now = UtcTime::fromMicros(_clock.nowMicros());
    for (const Json& element : list) {
        Outcome<OutboxOperation> op = OutboxOperation::fromJson(element, now);
        if (!op) {
            qCWarning(lcTeam).noquote() << "Stored team outbox operation skipped:" << op.error();
            continue;
        }
        // Keeps the one-per-item rule even for a hand-edited store: the later one wins.
        _outbox.removeIf([&op](const OutboxOperation& queued) { return queued.sameTarget(*op); });
        // Appending after the removal moves a repeated target to its later place: stored [A, B,
        // A2], with A and A2 for the same target, loads as [B, A2]. The tidied list is not written
        // back here but with the next outbox write.
        _outbox.append(std::move(op).value());
    }
}

void TeamShareState::persistMeta()
{
    writeChanges(false);
}

bool TeamShareState::writeChanges(bool dropEarlierForm)
{
    // When the earlier form is to be dropped, the work goes on even without changed entries,
    // because its key must still be removed once everything in it is already stored per entry.
    if (!dropEarlierForm && !_points.hasChanges() && !_routes.hasChanges() && !_deletedPoints.hasChanges()
        && !_deletedRoutes.hasChanges())
        return true;
    // Taking the changed keys clears the marks in the tables, so these four sets are the only note
    // of what still has to be written until the commit succeeds.
    const QSet<QString> points = _points.takeChanged();
    const QSet<QString> routes = _routes.takeChanged();
    const QSet<QString> deletedPoints = _deletedPoints.takeChanged();
    const QSet<QString> deletedRoutes = _deletedRoutes.takeChanged();
    PreferenceStore::Transaction transaction(_preferences);
    bool ok = writeChanged(_preferences, kPointKeyPrefix, _points, points);
    ok = writeChanged(_preferences, kRouteKeyPrefix, _routes, routes) && ok;
    ok = writeChanged(_preferences, kDeletedPointKeyPrefix, _deletedPoints, deletedPoints) && ok;
    ok = writeChanged(_preferences, kDeletedRouteKeyPrefix, _deletedRoutes, deletedRoutes) && ok;
    if (dropEarlierForm)
        ok = _preferences.remove(kMetaKey) && ok;
    // The commit is tried only when every write succeeded. Otherwise the transaction ends
    // uncommitted, so one refused route entry also undoes the point entries written before it.
    if (ok && transaction.commit())
        return true;
    // Nothing of it was kept (the transaction rolled back): tried again with the next change.
    _points.markChanged(points);
    // All four sets are marked again, including those whose own writes went through, since the
    // rollback undid them too.
    _routes.markChanged(routes);
    _deletedPoints.markChanged(deletedPoints);
    _deletedRoutes.markChanged(deletedRoutes);
    qCWarning(lcTeam) << "Could not store the share records";
    return false;
}

void TeamShareState::persistOutbox()
{
    // The array order is the queue order, which loadOutbox restores. As the whole list is written
    // each time, a failed write is made good by the next successful one.
    Json list = Json::array();
    for (const OutboxOperation& op : _outbox)
        list.push_back(op.toJson());
    if (!_preferences.setString(kOutboxKey, QString::fromStdString(list.dump())))
        qCWarning(lcTeam) << "Could not store the team outbox";
}

void TeamShareState::enqueue(OutboxOperation op)
{
    // The new operation goes to the end rather than into the old one's place: [A, B] plus A2 for
    // A's target becomes [B, A2]. The removal must come before the append, because the lambda
    // still reads `op`, which the append moves from.
    _outbox.removeIf([&op](const OutboxOperation& queued) { return queued.sameTarget(op); });
    _outbox.append(std::move(op));
    persistOutbox();
}

int TeamShareState::removeOperations(const std::function<bool(const OutboxOperation&)>& matches)
{
    // `matches` runs while the list is being filtered, so it must not change the outbox itself.
    // When nothing matched, the store is not touched.
    const int removed = int(_outbox.removeIf(matches));
    if (removed > 0)
        persistOutbox();
    return removed;
}

void TeamShareState::setSyncedOrgId(std::optional<QString> orgId)
{
    // The value in memory changes first and stays even if storing fails; the next start would then
    // load whatever the store still holds.
    _syncedOrgId = std::move(orgId);
    const bool stored = _syncedOrgId ? _preferences.setString(kOrgKey, *_syncedOrgId) : _preferences.remove(kOrgKey);
    if (!stored)
        qCWarning(lcTeam) << "Could not store the team last synchronised with";
}
