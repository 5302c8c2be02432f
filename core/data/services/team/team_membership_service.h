#pragma once

#include "core/data/models/membership.h"
#include "core/data/services/team/team_api_client.h"
#include "core/utils/outcome.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

class AuthService;
class DeviceIdService;
class PreferenceStore;

// What the team switcher and the sharing read of the active team.
struct TeamStatus {
    bool hasActiveMembership = false; // some membership's active flag is set
    std::optional<QString> orgId;     // the active membership's team
    std::optional<QString> role;      // the user's role in it

    bool operator==(const TeamStatus&) const = default;
};

// The teams the signed-in account belongs to, and which one is active. The list comes from the
// team backend (GET /me/memberships); the active team is the user's choice, kept in the
// preference store under "team_active_org" and read when the service is made.
//
// Each list the backend answers is stored under "team_memberships_v1" with the account's
// e-mail ({"email", "memberships": [{"orgId", "plan", "role", "active", "ownerEmail"}]}), and
// restore() brings it back at start for the same account, so that a start without the backend
// knows the user's teams. Until the backend has answered in this run the list is not settled:
// nothing may be concluded from it being empty.
//
// refresh() renews the list: empty when nobody is signed in (the stored list goes too); a
// failed renewal keeps the last list. When refreshes overlap, only the newest one's answer is
// applied.
//
// GUI thread only.
class TeamMembershipService final : public QObject {
    Q_OBJECT
public:
    static inline const QString kActiveOrgKey = QStringLiteral("team_active_org");
    static inline const QString kMembershipsKey = QStringLiteral("team_memberships_v1");

    // Everything given must outlive the service.
    TeamMembershipService(QString backendBaseUrl, AuthService& auth, DeviceIdService& deviceIds,
                          PreferenceStore& preferences, const Clock& clock = SystemClock::instance(),
                          TimerSource& timers = QtTimerSource::instance(), QObject* parent = nullptr);

    const QList<Membership>& memberships() const { return _memberships; }
    std::optional<QString> activeOrgId() const { return _activeOrgId; }
    // The membership of the active team; the first membership when the chosen team is not in
    // the list (or none was chosen); nothing when the list is empty.
    std::optional<Membership> activeMembership() const;
    TeamStatus status() const;
    // The user owns the active team.
    bool isOwner() const;

    // Chooses the active team and stores the choice; when the store refuses it, nothing changes.
    Outcome<> setActiveOrg(const QString& orgId);
    // Renews the list for the account signed in now. Never fails towards the caller.
    QCoro::Task<> refresh();
    // Takes the list stored for the account signed in now (after the sign-in was restored);
    // does nothing when none is stored for it or the backend has answered already.
    void restore();
    // The list is the backend's answer for the account signed in now, or nobody is signed in:
    // an empty list then means the user has no team.
    bool isSettled() const;

signals:
    // After the list or the active team changed.
    void changed();

private:
    void setMemberships(QList<Membership> memberships);
    void store();

    TeamApiClient _client;
    AuthService& _auth;
    DeviceIdService& _deviceIds;
    PreferenceStore& _preferences;
    QList<Membership> _memberships;
    std::optional<QString> _activeOrgId;
    // The account (e-mail) the backend's last answer was for; none before one in this run.
    std::optional<QString> _answeredFor;
    quint64 _refreshGeneration = 0;
};
