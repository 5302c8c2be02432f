#include "core/data/services/team/team_membership_service.h"

#include "core/data/services/account/auth_service.h"
#include "core/data/services/account/device_id_service.h"
#include "core/data/storage/preference_store.h"
#include "core/utils/log_categories.h"

#include <QPointer>

#include <algorithm>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

std::string utf8(const QString& text)
{
    return text.toStdString();
}

std::optional<QString> textOf(const Json& object, const char* key)
{
    const auto member = object.find(key);
    if (member == object.end() || !member->is_string())
        return std::nullopt;
    return QString::fromStdString(member->get<std::string>());
}

Json membershipJson(const Membership& membership)
{
    Json json{{"orgId", utf8(membership.orgId)},
              {"plan", utf8(membership.plan)},
              {"role", utf8(membership.role)},
              {"active", membership.active}};
    if (membership.ownerEmail)
        json["ownerEmail"] = utf8(*membership.ownerEmail);
    return json;
}

// The stored list of `email`; nothing when none is stored for it or it cannot be read.
std::optional<QList<Membership>> readStored(const QString& stored, const QString& email)
{
    const Json json = Json::parse(stored.toStdString(), nullptr, false);
    if (!json.is_object() || textOf(json, "email") != email)
        return std::nullopt;
    const auto list = json.find("memberships");
    if (list == json.end() || !list->is_array())
        return std::nullopt;
    QList<Membership> memberships;
    for (const Json& item : *list) {
        const std::optional<QString> orgId = item.is_object() ? textOf(item, "orgId") : std::nullopt;
        const auto active = item.is_object() ? item.find("active") : item.end();
        if (!orgId || active == item.end() || !active->is_boolean())
            return std::nullopt;
        memberships.append(Membership{.orgId = *orgId,
                                      .plan = textOf(item, "plan").value_or(QString()),
                                      .role = textOf(item, "role").value_or(QString()),
                                      .active = active->get<bool>(),
                                      .ownerEmail = textOf(item, "ownerEmail")});
    }
    return memberships;
}

} // namespace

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
        _answeredFor.reset();
        setMemberships({});
        _preferences.remove(kMembershipsKey);
        co_return;
    }
    const std::optional<QString> account = _auth.email();
    QPointer<TeamMembershipService> guard(this);
    const TeamApiOutcome<QList<Membership>> fetched = co_await _client.fetchMemberships(_deviceIds.getOrCreate());
    if (!guard || generation != _refreshGeneration)
        co_return; // a newer refresh owns the list
    if (!fetched) {
        if (!_auth.isSignedIn()) {
            _answeredFor.reset();
            setMemberships({}); // the session ended while asking
            _preferences.remove(kMembershipsKey);
            co_return;
        }
        qCWarning(lcTeam).noquote() << "could not renew the team memberships; keeping the last list:"
                                    << fetched.error();
        co_return;
    }
    // The answer belongs to the account it was asked for; one that changed meanwhile asks again.
    if (_auth.email() != account)
        co_return;
    _answeredFor = account;
    setMemberships(*fetched);
    store();
}

void TeamMembershipService::restore()
{
    if (_answeredFor || !_auth.isSignedIn())
        return;
    const std::optional<QString> account = _auth.email();
    const std::optional<QString> stored = _preferences.getString(kMembershipsKey);
    if (!account || !stored)
        return;
    if (std::optional<QList<Membership>> memberships = readStored(*stored, *account)) {
        setMemberships(std::move(*memberships));
        return;
    }
    qCInfo(lcTeam) << "No stored team memberships for the signed-in account";
}

bool TeamMembershipService::isSettled() const
{
    return !_auth.isSignedIn() || (_answeredFor && _answeredFor == _auth.email());
}

void TeamMembershipService::store()
{
    if (!_answeredFor)
        return;
    Json list = Json::array();
    for (const Membership& membership : _memberships)
        list.push_back(membershipJson(membership));
    const Json stored{{"email", utf8(*_answeredFor)}, {"memberships", std::move(list)}};
    if (!_preferences.setString(kMembershipsKey, QString::fromStdString(stored.dump())))
        qCWarning(lcTeam) << "Could not store the team memberships";
}

void TeamMembershipService::setMemberships(QList<Membership> memberships)
{
    if (memberships == _memberships)
        return;
    _memberships = std::move(memberships);
    emit changed();
}
