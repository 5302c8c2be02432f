#pragma once

#include "core/data/models/membership.h"
#include "core/data/models/shared_artifacts.h"
#include "core/data/services/team/team_api_exception.h"
#include "core/utils/clock.h"
#include "core/utils/geo/geo_point.h"
#include "core/utils/timer_source.h"
#include "core/utils/utc_time.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

class AuthService;

// The team backend's REST API for the marked points and routes a team shares, and the account's
// team memberships. Every call carries the signed-in user's identity token ("Authorization",
// bare) and the installation's id ("X-Device-Id"); without a token a call fails with
// TeamApiException 401 "Not signed in" and sends nothing.
//
//   GET    /orgs/<org>/shared                      -> SharedArtifacts
//   PUT    /orgs/<org>/shared/annotations/<cloud>  {"title","lng","lat","updatedAt"}
//   PUT    /orgs/<org>/shared/routes/<cloud>       {"title","waypointIds","updatedAt"}
//   DELETE /orgs/<org>/shared/annotations/<cloud>
//   DELETE /orgs/<org>/shared/routes/<cloud>
//   GET    /me/memberships                         -> {"memberships":[{"org_id","plan","role","active","owner_email"}]}
//
// Org and cloud ids go into paths only when they are 1 to 128 letters, digits and "-";
// any other id fails the call before anything is sent.
//
// Holds no state between calls and may be shared freely; several calls may run at once. Each
// reads its identity token from AuthService when it starts. GUI thread only.
class TeamApiClient {
public:
    // `baseUrl`: the backend's origin (a deployment setting). The service, clock and timers
    // must outlive the client's calls.
    TeamApiClient(QString baseUrl, AuthService& auth, const Clock& clock = SystemClock::instance(),
                  TimerSource& timers = QtTimerSource::instance());

    // The base URL is set.
    bool isConfigured() const;

    QCoro::Task<TeamApiOutcome<SharedArtifacts>> fetchShared(QString orgId, QString deviceId) const;
    QCoro::Task<TeamApiOutcome<>> upsertSharedAnnotation(QString cloudId, QString deviceId, QString orgId,
                                                         QString title, UtcTime updatedAt, GeoPoint at) const;
    QCoro::Task<TeamApiOutcome<>> upsertSharedRoute(QString deviceId, QString orgId, QString cloudId, QString title,
                                                    UtcTime updatedAt, QStringList waypointCloudIds) const;
    QCoro::Task<TeamApiOutcome<>> deleteSharedAnnotation(QString cloudId, QString deviceId, QString orgId) const;
    QCoro::Task<TeamApiOutcome<>> deleteSharedRoute(QString deviceId, QString orgId, QString cloudId) const;
    // The teams of the signed-in account, in the backend's order.
    QCoro::Task<TeamApiOutcome<QList<Membership>>> fetchMemberships(QString deviceId) const;

    // 1 to 128 ASCII letters, digits and "-": what may go into a path.
    static bool isValidId(const QString& id);

private:
    using Json = nlohmann::ordered_json;
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    // One request: the answer's JSON object on 2xx (an empty body is an empty object).
    QCoro::Task<TeamApiOutcome<Json>> send(QByteArray method, QString path, std::optional<Json> body,
                                           Headers extraHeaders) const;

    QString _baseUrl;
    AuthService* _auth;
    const Clock* _clock;
    TimerSource* _timers;
};
