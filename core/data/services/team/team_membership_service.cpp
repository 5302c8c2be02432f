#include "core/data/services/team/team_membership_service.h"

#include "core/data/services/account/auth_service.h"
#include "core/data/services/account/device_id_service.h"
#include "core/data/storage/preference_store.h"
#include "core/utils/log_categories.h"

#include <QPointer>

#include <algorithm>

TeamMembershipService::TeamMembershipService(QString backendBaseUrl, AuthService& auth, DeviceIdService& deviceIds,
                                             PreferenceStore& preferences, const Clock& clock, TimerSource& timers,
                                             QObject* parent)
    : QObject(parent)
    , _client(std::move(backendBaseUrl), auth, clock, timers)
    , _auth(auth)
    , _deviceIds(deviceIds)
    , _preferences(preferences)
    , _activeOrgId(preferences.getString(kActiveOrgKey))
{
}

std::optional<Membership> TeamMembershipService::activeMembership() const
{
    if (_memberships.isEmpty())
        return std::nullopt;
    if (_activeOrgId) {
        for (const Membership& membership : _memberships) {
            if (membership.orgId == *_activeOrgId)
                return membership;
        }
    }
    return _memberships.first();
}

TeamStatus TeamMembershipService::status() const
{
    TeamStatus status;
    status.hasActiveMembership = std::any_of(_memberships.begin(), _memberships.end(),
                                             [](const Membership& membership) { return membership.active; });
    if (const std::optional<Membership> active = activeMembership()) {
        status.orgId = active->orgId;
        status.role = active->role;
    }
    return status;
}

bool TeamMembershipService::isOwner() const
{
    return status().role == QStringLiteral("owner");
}

Outcome<> TeamMembershipService::setActiveOrg(const QString& orgId)
{
    if (!_preferences.setString(kActiveOrgKey, orgId))
        return Failure{QStringLiteral("the preference store refused the active team")};
    _activeOrgId = orgId;
    emit changed();
    return {};
}

QCoro::Task<> TeamMembershipService::refresh()
{
    const quint64 generation = ++_refreshGeneration;
    if (!_auth.isSignedIn()) {
        setMemberships({});
        co_return;
    }
    QPointer<TeamMembershipService> guard(this);
    const TeamApiOutcome<QList<Membership>> fetched = co_await _client.fetchMemberships(_deviceIds.getOrCreate());
    if (!guard || generation != _refreshGeneration)
        co_return; // a newer refresh owns the list
    if (!fetched) {
        if (!_auth.isSignedIn()) {
            setMemberships({}); // the session ended while asking
            co_return;
        }
        qCWarning(lcTeam).noquote() << "could not renew the team memberships; keeping the last list:"
                                    << fetched.error();
        co_return;
    }
    setMemberships(*fetched);
}

void TeamMembershipService::setMemberships(QList<Membership> memberships)
{
    if (memberships == _memberships)
        return;
    _memberships = std::move(memberships);
    emit changed();
}
