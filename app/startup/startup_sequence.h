#pragma once

#include "app/startup/desktop_updater.h"
#include "core/utils/outcome.h"

#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

// The steps of start-up, one member per step, in the order StartupSequence runs them.
// "Await" steps are tasks the sequence waits for; "start" steps begin work that runs on by
// itself (they return at once). Each step answers whether it worked: a Failure carries its text
// to the log; a step does not throw.
class StartupSteps {
public:
    virtual ~StartupSteps() = default;

    // 1. The toolkit's binding to the platform.
    virtual Outcome<> ensureToolkit() = 0;
    // 2. Await: telemetry, before any later step can fail.
    virtual QCoro::Task<Outcome<>> initTelemetry() = 0;
    // 3. Await: the update layer; a hook invocation ends the process here.
    virtual QCoro::Task<Outcome<DesktopUpdater::Start>> initUpdater() = 0;
    // 4. Await: the web-view runtime and its per-user environment.
    virtual QCoro::Task<Outcome<>> bootstrapWebView() = 0;
    // 5. The desktop map builder, before any view exists.
    virtual Outcome<> installMapBuilder() = 0;
    // 6. Await: date-format data of every locale.
    virtual QCoro::Task<Outcome<>> loadDateFormats() = 0;
    // 7. Start: the tile proxy's health check (its first check starts the proxy).
    virtual Outcome<> startTileProxyHealthCheck() = 0;
    // 8. The sign-in service.
    virtual Outcome<> createAuthService() = 0;
    // 9. The team membership source and the device id service.
    virtual Outcome<> createMembershipService() = 0;
    // 10. The team backend client.
    virtual Outcome<> createTeamApiClient() = 0;
    // 11. The team share service.
    virtual Outcome<> createTeamShareService() = 0;
    // 12. The team events service, whose share-sync hook runs one sync of the share service.
    virtual Outcome<> createTeamEventsService() = 0;
    // 13. Start: a session is recorded for review prompts.
    virtual Outcome<> startReviewSession() = 0;
    // 14. The account view model (its account-changed callback syncs, then refreshes events).
    virtual Outcome<> createAccountViewModel() = 0;
    // 15. The root view goes to the toolkit: the window opens.
    virtual Outcome<> showRootView() = 0;
    // 16. Await: the stored sign-in is restored (the only step that may read the system
    // keychain, so it never holds the window back; nothing is read without a sign-in set up).
    virtual QCoro::Task<Outcome<>> initAuth() = 0;
    // 17. Await: the stored memberships and active team are restored.
    virtual QCoro::Task<Outcome<>> initMembership() = 0;
    // 18. Start: the account view model refreshes.
    virtual Outcome<> startAccountRefresh() = 0;

    // Ends the process with this exit code (after a hook invocation of the update layer).
    virtual void endProcess(int exitCode) = 0;
};

// Runs start-up once, in the fixed order of StartupSteps, on the GUI thread. A step that fails
// is logged with its name and start-up goes on: no failure keeps the window from opening. An
// exception that escapes a step all the same is caught and logged the same way. Only a hook invocation of the update
// layer ends the process, with exit code 0 and no window.
class StartupSequence {
public:
    enum class Result { windowShown, processEnded };

    // Does not take ownership of `steps`, which must outlive run().
    explicit StartupSequence(StartupSteps& steps) : _steps(steps) {}

    QCoro::Task<Result> run();

private:
    void step(const char* name, const std::function<Outcome<>()>& action);
    QCoro::Task<> awaitStep(const char* name, std::function<QCoro::Task<Outcome<>>()> action);

    StartupSteps& _steps;
};
