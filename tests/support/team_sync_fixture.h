#pragma once

#include "core/data/services/team/team_share_service.h"
#include "tests/support/fake_team_backend.h"
#include "tests/support/team_installation.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The team sync tests' shared ground: one team backend, an installation signed in as a member
// of "org-7" with a team mate, and the backend's record forms.
namespace TeamSyncFixtures {

using Json = FakeTeamBackend::Json;

inline const QString kOrg = QStringLiteral("org-7");
inline const QString kOtherOrg = QStringLiteral("org-8");
inline const QString kMateEmail = QStringLiteral("mate@example.com");
inline const QByteArray kPointsPath = "/orgs/org-7/shared/annotations/";
inline const QByteArray kRoutesPath = "/orgs/org-7/shared/routes/";
inline const QByteArray kSharedPath = "/orgs/org-7/shared";

inline Membership member(const QString& orgId)
{
    return Membership{.orgId = orgId, .plan = QStringLiteral("team"), .role = QStringLiteral("member"), .active = true};
}

inline QString mate()
{
    return AccountFixture::userIdFor(kMateEmail);
}

inline Json pointJson(const QString& id, const QString& owner, const QString& title, GeoPoint at, qint64 micros)
{
    return Json{{"id", id.toStdString()},
                {"owner_user_id", owner.toStdString()},
                {"title", title.toStdString()},
                {"lng", at.lon},
                {"lat", at.lat},
                {"updated_at", UtcTime::fromMicros(micros).toIsoString().toStdString()}};
}

inline Json routeJson(const QString& id, const QString& owner, const QStringList& waypoints, qint64 micros)
{
    Json ids = Json::array();
    for (const QString& waypoint : waypoints)
        ids.push_back(waypoint.toStdString());
    return Json{{"id", id.toStdString()},
                {"owner_user_id", owner.toStdString()},
                {"title", "Route"},
                {"waypoint_ids", ids},
                {"updated_at", UtcTime::fromMicros(micros).toIsoString().toStdString()}};
}

inline QString text(const Json& json, const char* key)
{
    return json.contains(key) && json[key].is_string() ? QString::fromStdString(json[key].get<std::string>())
                                                       : QString();
}

// One signed-in member of org-7 (and of the teams given) with a team mate.
struct SyncFixture {
    explicit SyncFixture(QList<Membership> teams = {member(kOrg)}, bool signIn = true)
    {
        backend.setMemberships(AccountFixture::userIdFor(), teams);
        backend.setMemberships(mate(), {member(kOrg)});
        if (signIn)
            signedIn = me.signIn();
    }

    QString cloudIdOf(const QString& localId) const
    {
        const std::optional<ShareRecord> record = me.share->pointRecord(localId);
        return record ? record->cloudId : QString();
    }
    QString routeCloudIdOf(const QString& localId) const
    {
        const std::optional<ShareRecord> record = me.share->routeRecord(localId);
        return record ? record->cloudId : QString();
    }
    // The requests logged from index `from` on, as "METHOD path".
    QStringList requestsSince(qsizetype from, const QByteArray& method = {}) const
    {
        QStringList out;
        const QList<RecordedRequest> all = backend.requests();
        for (qsizetype i = from; i < all.size(); ++i) {
            if (method.isEmpty() || all[i].method == method)
                out << QString::fromUtf8(all[i].method + ' ' + all[i].path);
        }
        return out;
    }
    qsizetype mark() const { return backend.requests().size(); }

    FakeTeamBackend backend;
    TeamInstallation me{backend.baseUrl()};
    bool signedIn = false;
};

inline QString put(const QByteArray& path, const QString& id)
{
    return QStringLiteral("PUT ") + QString::fromUtf8(path) + id;
}

} // namespace TeamSyncFixtures
