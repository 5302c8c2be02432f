#pragma once

#include "core/data/services/team/team_api_client.h"
#include "core/data/services/team/team_membership_service.h"
#include "core/data/services/team/team_share_service.h"
#include "core/ui/marks/view_models/annotation_view_model.h"
#include "core/ui/marks/view_models/route_view_model.h"
#include "core/ui/settings/view_models/settings_view_model.h"
#include "tests/support/account_fixture.h"

#include <QString>

#include <chrono>
#include <memory>

// One installation of the application as far as team sharing goes: its own stores, sign-in
// (over its own fake identity provider), team memberships, backend client, marked points,
// routes and the sharing service bound to them, all against one team backend. restart() builds
// everything but the stores anew, as the next run of the application would.
class TeamInstallation {
public:
    // `timers` drive the backend client's time-outs (a FakeTimerSource lets a test fire them).
    explicit TeamInstallation(QString backendBaseUrl, TimerSource& timers = QtTimerSource::instance());
    ~TeamInstallation();

    // Signs in and loads the memberships; answers whether both worked.
    bool signIn(const QString& email = AccountFixture::kEmail);
    bool signOut();
    QString userId() const { return AccountFixture::userIdFor(_email); }

    // Builds the view models and the service over the same stores; binds unless told not to.
    void restart(bool bind = true);

    // Runs one sync to its end; answers whether it ended in time.
    bool sync(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Waits until no hook and no pass is running.
    bool settle(std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // The user's own operations, as the map and the sheets perform them.
    MapAnnotation create(GeoPoint at, const QString& title);
    void rename(const QString& id, const QString& title);
    // Answers the point's new id, or nothing when the move was refused. Does not wait for the
    // team hook.
    std::optional<QString> move(const QString& id, GeoPoint to);
    // Takes the point out of its routes first, as the point sheet does.
    void remove(const QString& id);

    AccountFixture account;
    FakeClock& clock = account.clock;
    std::unique_ptr<TeamApiClient> client;
    std::unique_ptr<TeamMembershipService> memberships;
    std::unique_ptr<SettingsViewModel> settings;
    std::unique_ptr<AnnotationViewModel> points;
    std::unique_ptr<RouteViewModel> routes;
    std::unique_ptr<TeamShareService> share;

private:
    QString _backendBaseUrl;
    TimerSource& _timers;
    QString _email = AccountFixture::kEmail;
};
