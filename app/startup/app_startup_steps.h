#pragma once

#include "app/startup/startup_sequence.h"
#include "core/utils/deployment_config.h"

#include <QPointer>
#include <QStringList>

#include <memory>

class AccountViewModel;
class AuthService;
class Clock;
class DesktopGpxIntake;
class DesktopUpdater;
class DeviceIdService;
class FeedUpdateFramework;
class KelvaraApp;
class PreferenceStore;
class QtWebEngineRuntime;
class RasterLayerTable;
class SecureStore;
class TeamApiClient;
class TeamEventsService;
class TeamMembershipService;
class TeamShareService;
class TelemetryPipeline;
class TileProxyService;
class TimerSource;

// The application's start-up steps: the objects of the whole run, created in the order of
// StartupSequence and owned here until the process ends.
class AppStartupSteps final : public StartupSteps {
public:
    // `args`: the command line as the platform hands it over (hook arguments are looked for in
    // it). `clock` and `timers` must outlive this object.
    AppStartupSteps(DeploymentConfig config, QStringList args, const Clock& clock, TimerSource& timers);
    ~AppStartupSteps() override;

    Outcome<> ensureToolkit() override;
    QCoro::Task<Outcome<>> initTelemetry() override;
    QCoro::Task<Outcome<DesktopUpdater::Start>> initUpdater() override;
    QCoro::Task<Outcome<>> bootstrapWebView() override;
    Outcome<> installMapBuilder() override;
    QCoro::Task<Outcome<>> loadDateFormats() override;
    Outcome<> startTileProxyHealthCheck() override;
    Outcome<> createAuthService() override;
    Outcome<> createMembershipService() override;
    QCoro::Task<Outcome<>> initAuth() override;
    QCoro::Task<Outcome<>> initMembership() override;
    Outcome<> createTeamApiClient() override;
    Outcome<> createTeamShareService() override;
    Outcome<> createTeamEventsService() override;
    Outcome<> startReviewSession() override;
    Outcome<> createAccountViewModel() override;
    Outcome<> startAccountRefresh() override;
    Outcome<> showRootView() override;
    void endProcess(int exitCode) override;

    // The one tile proxy of the process, created on first use.
    TileProxyService& localTileServer();
    KelvaraApp* window() const { return _window.get(); }
    PreferenceStore& preferences();
    // The process's GPX channel (claimed by the entry point, which owns it); the main screen
    // starts listening on it. None: the screen takes no files.
    void setGpxIntake(DesktopGpxIntake* intake) { _gpxIntake = intake; }

private:
    // The account-changed callback: a team sync, then the event channel brought in line.
    static QCoro::Task<> onAccountChanged(QPointer<TeamShareService> share, QPointer<TeamEventsService> events);

    DeploymentConfig _config;
    QStringList _args;
    const Clock& _clock;
    TimerSource& _timers;
    std::unique_ptr<TelemetryPipeline> _telemetry;
    std::unique_ptr<FeedUpdateFramework> _updateFramework;
    std::unique_ptr<DesktopUpdater> _updater;
    std::unique_ptr<QtWebEngineRuntime> _webViewRuntime;
    std::unique_ptr<RasterLayerTable> _layers;
    std::unique_ptr<PreferenceStore> _preferences;
    std::unique_ptr<SecureStore> _secureStore;
    std::unique_ptr<TileProxyService> _tileProxy;
    std::unique_ptr<AuthService> _auth;
    std::unique_ptr<DeviceIdService> _deviceIds;
    std::unique_ptr<TeamMembershipService> _memberships;
    std::unique_ptr<TeamApiClient> _teamApi;
    std::unique_ptr<TeamShareService> _teamShare;
    std::unique_ptr<TeamEventsService> _teamEvents;
    std::unique_ptr<AccountViewModel> _account;
    std::unique_ptr<KelvaraApp> _window;
    DesktopGpxIntake* _gpxIntake = nullptr;
};
