#include "core/data/services/team/team_share_state.h"

#include "core/data/storage/preference_store.h"
#include "core/utils/clock.h"
#include "core/utils/log_categories.h"

#include <algorithm>

namespace {

using Json = nlohmann::ordered_json;

// Reads the records of one table; a record that cannot be read is skipped and logged.
void readTable(const Json& object, const char* name, UtcTime now, ShareTable& table)
{
    const auto member = object.find(name);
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
        table.put(localId, std::move(record).value());
    }
}

// Reads the tombstones of one kind; one that cannot be read is skipped and logged.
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
        const auto localId = it->is_object() ? it->find("localId") : it->end();
        Outcome<ShareRecord> record = it->is_object() && it->contains("record")
                                          ? ShareRecord::fromJson(it->at("record"), now)
                                          : Outcome<ShareRecord>(Failure{QStringLiteral("no record")});
        if (localId == it->end() || !localId->is_string() || !record) {
            qCWarning(lcTeam).noquote() << "Stored deletion of" << QString::fromStdString(it.key()) << "skipped";
            continue;
        }
        const QString cloudId = record->cloudId;
        table.put(cloudId, ShareTombstone{.localId = QString::fromStdString(localId->get<std::string>()),
                                          .record = std::move(record).value()});
    }
}

Json tombstonesJson(const TombstoneTable& table)
{
    Json object = Json::object();
    for (const auto& [cloudId, tombstone] : table)
        object[cloudId.toStdString()] = Json{{"localId", tombstone.localId.toStdString()},
                                             {"record", tombstone.record.toJson()}};
    return object;
}

Json tableJson(const ShareTable& table)
{
    Json object = Json::object();
    for (const auto& [localId, record] : table)
        object[localId.toStdString()] = record.toJson();
    return object;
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
    loadMeta();
    loadOutbox();
    _syncedOrgId = _preferences.getString(kOrgKey);
    _loaded = true;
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
    const UtcTime now = UtcTime::fromMicros(_clock.nowMicros());
    readTable(meta, "annotations", now, _points);
    readTable(meta, "routes", now, _routes);
    readTombstones(meta, "deletedAnnotations", now, _deletedPoints);
    readTombstones(meta, "deletedRoutes", now, _deletedRoutes);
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
        _outbox.append(std::move(op).value());
    }
}

void TeamShareState::persistMeta()
{
    Json meta{{"annotations", tableJson(_points)}, {"routes", tableJson(_routes)}};
    if (!_deletedPoints.isEmpty())
        meta["deletedAnnotations"] = tombstonesJson(_deletedPoints);
    if (!_deletedRoutes.isEmpty())
        meta["deletedRoutes"] = tombstonesJson(_deletedRoutes);
    if (!_preferences.setString(kMetaKey, QString::fromStdString(meta.dump())))
        qCWarning(lcTeam) << "Could not store the share records";
}

void TeamShareState::persistOutbox()
{
    Json list = Json::array();
    for (const OutboxOperation& op : _outbox)
        list.push_back(op.toJson());
    if (!_preferences.setString(kOutboxKey, QString::fromStdString(list.dump())))
        qCWarning(lcTeam) << "Could not store the team outbox";
}

void TeamShareState::enqueue(OutboxOperation op)
{
    _outbox.removeIf([&op](const OutboxOperation& queued) { return queued.sameTarget(op); });
    _outbox.append(std::move(op));
    persistOutbox();
}

int TeamShareState::removeOperations(const std::function<bool(const OutboxOperation&)>& matches)
{
    const int removed = int(_outbox.removeIf(matches));
    if (removed > 0)
        persistOutbox();
    return removed;
}

void TeamShareState::setSyncedOrgId(std::optional<QString> orgId)
{
    _syncedOrgId = std::move(orgId);
    const bool stored = _syncedOrgId ? _preferences.setString(kOrgKey, *_syncedOrgId) : _preferences.remove(kOrgKey);
    if (!stored)
        qCWarning(lcTeam) << "Could not store the team last synchronised with";
}
