/*
 * Drives start-up as one coroutine that passes each member of the steps object, wrapped in a
 * lambda, through one of two runners. The plain runner calls a step and checks its answer at once;
 * the awaiting one suspends until the step's task is done. Both turn a failure or an escaped
 * exception into one log warning and one telemetry record, so the next step runs whatever came
 * before. Only the update layer's verdict changes the path, which is why it is read before
 * anything visible is built.
 */
#include "app/startup/startup_sequence.h"

#include "core/utils/async/await_started.h"
#include "core/utils/log_categories.h"
#include "core/utils/telemetry/telemetry_service.h"
#include "core/utils/telemetry/tracked_error.h"

#include <exception>

namespace {

void logFailure(const char* name, const QString& text, const TrackedError& error)
{
    qCWarning(lcStartup).noquote() << "Start-up step failed:" << name << "-" << text;
    TelemetryService::trackException(error, std::nullopt, QStringLiteral("startup ") + QString::fromLatin1(name));
}

void logFailure(const char* name, const Outcome<>& failed)
{
    logFailure(name, failed.error(), TrackedError{.type = QStringLiteral("Failure"), .message = failed.error()});
}

// A step is not to throw; one that does all the same is reported as it would have failed.
void logEscaped(const char* name, const std::exception_ptr& error)
{
    // This text stays when the thrown object does not derive from std::exception, as the second
    // handler leaves it untouched.
    QString text = QStringLiteral("unknown error");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        text = QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    logFailure(name, text, TrackedError::from(error));
}

} // namespace

void StartupSequence::step(const char* name, const std::function<Outcome<>()>& action)
{
    try {
        if (const Outcome<> done = action(); !done)
            logFailure(name, done);
    } catch (...) {
        logEscaped(name, std::current_exception());
    }
}

// The action is taken by value, so the closure lives in this coroutine's frame. A lambda that is
// itself a coroutine reads its captures through that closure, even after it has been suspended.
QCoro::Task<> StartupSequence::awaitStep(const char* name, std::function<QCoro::Task<Outcome<>>()> action)
{
    std::exception_ptr escaped;
    try {
        QCoro::Task<Outcome<>> running = action();
        if (const Outcome<> done = co_await Async::awaitStarted(running); !done)
            logFailure(name, done);
    } catch (...) {
        escaped = std::current_exception();
    }
    if (escaped)
        logEscaped(name, escaped);
}

QCoro::Task<StartupSequence::Result> StartupSequence::run()
{
    StartupSteps& s = _steps;
    step("toolkit", [&s] { return s.ensureToolkit(); });
    co_await awaitStep("telemetry", [&s] { return s.initTelemetry(); });

    // The default lets start-up go on when the update layer fails, since the lambda below then
    // returns before it assigns a verdict.
    DesktopUpdater::Start updater = DesktopUpdater::Start::carryOn;
    // Awaiting steps answer without a value, so the verdict leaves through the captured reference
    // and only success or failure goes back to the runner for logging.
    co_await awaitStep("update layer", [&s, &updater]() -> QCoro::Task<Outcome<>> {
        QCoro::Task<Outcome<DesktopUpdater::Start>> starting = s.initUpdater();
        const Outcome<DesktopUpdater::Start> started = co_await Async::awaitStarted(starting);
        if (!started)
            co_return Failure{started.error()};
        updater = *started;
        co_return Outcome<>::success();
    });
    if (updater == DesktopUpdater::Start::endProcess) {
        qCInfo(lcStartup) << "Started for an update hook; ending";
        s.endProcess(0);
        // Returning here keeps the later steps from running even if endProcess comes back to its
        // caller.
        co_return Result::processEnded;
    }

    co_await awaitStep("web view", [&s] { return s.bootstrapWebView(); });
    step("map builder", [&s] { return s.installMapBuilder(); });
    co_await awaitStep("date formats", [&s] { return s.loadDateFormats(); });
    step("tile proxy", [&s] { return s.startTileProxyHealthCheck(); });
    step("sign-in service", [&s] { return s.createAuthService(); });
    step("membership service", [&s] { return s.createMembershipService(); });
    step("team backend client", [&s] { return s.createTeamApiClient(); });
    step("team share service", [&s] { return s.createTeamShareService(); });
    step("team events service", [&s] { return s.createTeamEventsService(); });
    step("review session", [&s] { return s.startReviewSession(); });
    step("account view model", [&s] { return s.createAccountViewModel(); });
    step("root view", [&s] { return s.showRootView(); });
    // The stored sign-in comes from the system keychain, which may be locked and wait for the
    // user: only once the window is up. The account section follows when the answer comes.
    co_await awaitStep("sign-in restore", [&s] { return s.initAuth(); });
    co_await awaitStep("membership restore", [&s] { return s.initMembership(); });
    step("account refresh", [&s] { return s.startAccountRefresh(); });
    co_return Result::windowShown;
}
