#pragma once

#include "app/startup/startup_sequence.h"
#include "core/utils/deployment_config.h"

#include <QPointer>
#include <QStringList>

#include <memory>

class AccountViewModel;
class AuthService;
class Clock;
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

    void ensureToolkit() override;
    QCoro::Task<> initTelemetry() override;
    QCoro::Task<DesktopUpdater::Start> initUpdater() override;
    QCoro::Task<> bootstrapWebView() override;
    void installMapBuilder() override;
    QCoro::Task<> loadDateFormats() override;
    void startTileProxyHealthCheck() override;
    void createAuthService() override;
    void createMembershipService() override;
    QCoro::Task<> initAuth() override;
    QCoro::Task<> initMembership() override;
    void createTeamApiClient() override;
    void createTeamShareService() override;
    void createTeamEventsService() override;
    void startReviewSession() override;
    void createAccountViewModel() override;
    void startAccountRefresh() override;
    void showRootView() override;
    void endProcess(int exitCode) override;

    // The one tile proxy of the process, created on first use.
    TileProxyService& localTileServer();
    KelvaraApp* window() const { return _window.get(); }
    PreferenceStore& preferences();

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
};
