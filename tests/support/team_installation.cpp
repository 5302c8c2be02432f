#include "tests/support/team_installation.h"

#include "core/ui/marks/view_models/team_share_binding.h"
#include "tests/support/task_results.h"

TeamInstallation::TeamInstallation(QString backendBaseUrl, TimerSource& timers)
    : account(timers), _backendBaseUrl(std::move(backendBaseUrl)), _timers(timers)
{
    restart();
}

TeamInstallation::~TeamInstallation()
{
    // Lets work still running (after a failed check) end before its objects go.
    settle(std::chrono::seconds(2));
    // The service first: it holds the view models' access.
    share.reset();
    routes.reset();
    points.reset();
}

void TeamInstallation::restart(bool bind)
{
    if (share)
        settle(std::chrono::seconds(2));
    share.reset();
    routes.reset();
    points.reset();
    settings.reset();
    memberships.reset();
    client.reset();

    AuthService& auth = account.restart();
    finishTask(auth.init());
    client = std::make_unique<TeamApiClient>(_backendBaseUrl, auth, account.clock, _timers);
    memberships = std::make_unique<TeamMembershipService>(_backendBaseUrl, auth, account.deviceIds, account.preferences,
                                                          account.clock, _timers);
    memberships->restore();
    if (auth.isSignedIn())
        finishTask(memberships->refresh());
    settings = std::make_unique<SettingsViewModel>(account.preferences);
    points = std::make_unique<AnnotationViewModel>(account.preferences);
    routes = std::make_unique<RouteViewModel>(
        *points, [](int n) { return QStringLiteral("Point #%1").arg(n); }, *settings, account.preferences,
        account.clock);
    share = std::make_unique<TeamShareService>(*client, auth, account.deviceIds, *memberships, account.preferences,
                                               account.clock);
    if (bind)
        bindTeamSharing(*share, *points, *routes);
}

bool TeamInstallation::signIn(const QString& email)
{
    _email = email;
    return account.signIn(email) && finishTask(memberships->refresh());
}

bool TeamInstallation::signOut()
{
    return finishTask(account.auth().signOut()) && finishTask(memberships->refresh());
}

bool TeamInstallation::sync(std::chrono::milliseconds timeout)
{
    return finishTask(share->sync(), timeout);
}

bool TeamInstallation::settle(std::chrono::milliseconds timeout)
{
    return waitUntil([this] { return share->hooksInFlight() == 0 && !share->isSyncing(); }, timeout);
}

MapAnnotation TeamInstallation::create(GeoPoint at, const QString& title)
{
    return points->getOrCreateAnnotationAtPoint(at, AnnotationAtPointOptions{.title = title});
}

void TeamInstallation::rename(const QString& id, const QString& title)
{
    const std::optional<MapAnnotation> point = points->annotation(id);
    if (!point)
        return;
    points->selectAndShowSheet(*point);
    points->updateSelectedTitle(title);
    points->clearSelection();
}

std::optional<QString> TeamInstallation::move(const QString& id, GeoPoint to)
{
    const std::optional<MapAnnotation> point = points->annotation(id);
    if (!point)
        return std::nullopt;
    points->selectAndShowSheet(*point);
    // The move itself happens at once; the task ends only after the team hook has run.
    const auto moved = startTask(points->updateSelectedLocation(to));
    const std::optional<MapAnnotation> selected = points->selectedAnnotation();
    points->clearSelection();
    if ((moved->has_value() && !moved->value().ok()) || !selected)
        return std::nullopt;
    routes->updateWaypointId(id, selected->id);
    return selected->id;
}

void TeamInstallation::remove(const QString& id)
{
    const std::optional<MapAnnotation> point = points->annotation(id);
    if (!point)
        return;
    routes->removeWaypointFromRoutes(id);
    points->deleteAnnotation(*point);
}
