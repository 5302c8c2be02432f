#include "app/startup/startup_sequence.h"

#include "core/utils/log_categories.h"
#include "core/utils/telemetry/telemetry_service.h"

#include <exception>

namespace {

void logFailure(const char* name, const std::exception_ptr& error)
{
    QString text = QStringLiteral("unknown error");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        text = QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    qCWarning(lcStartup).noquote() << "Start-up step failed:" << name << "-" << text;
    TelemetryService::trackException(error, std::nullopt, QStringLiteral("startup ") + QString::fromLatin1(name));
}

} // namespace

void StartupSequence::step(const char* name, const std::function<void()>& action)
{
    try {
        action();
    } catch (...) {
        logFailure(name, std::current_exception());
    }
}

QCoro::Task<> StartupSequence::awaitStep(const char* name, std::function<QCoro::Task<>()> action)
{
    try {
        co_await action();
    } catch (...) {
        logFailure(name, std::current_exception());
    }
}

QCoro::Task<StartupSequence::Result> StartupSequence::run()
{
    StartupSteps& s = _steps;
    step("toolkit", [&s] { s.ensureToolkit(); });
    co_await awaitStep("telemetry", [&s] { return s.initTelemetry(); });

    DesktopUpdater::Start updater = DesktopUpdater::Start::carryOn;
    co_await awaitStep("update layer", [&s, &updater]() -> QCoro::Task<> { updater = co_await s.initUpdater(); });
    if (updater == DesktopUpdater::Start::endProcess) {
        qCInfo(lcStartup) << "Started for an update hook; ending";
        s.endProcess(0);
        co_return Result::processEnded;
    }

    co_await awaitStep("web view", [&s] { return s.bootstrapWebView(); });
    step("map builder", [&s] { s.installMapBuilder(); });
    co_await awaitStep("date formats", [&s] { return s.loadDateFormats(); });
    step("tile proxy", [&s] { s.startTileProxyHealthCheck(); });
    step("sign-in service", [&s] { s.createAuthService(); });
    step("membership service", [&s] { s.createMembershipService(); });
    co_await awaitStep("sign-in restore", [&s] { return s.initAuth(); });
    co_await awaitStep("membership restore", [&s] { return s.initMembership(); });
    step("team backend client", [&s] { s.createTeamApiClient(); });
    step("team share service", [&s] { s.createTeamShareService(); });
    step("team events service", [&s] { s.createTeamEventsService(); });
    step("review session", [&s] { s.startReviewSession(); });
    step("account view model", [&s] { s.createAccountViewModel(); });
    step("account refresh", [&s] { s.startAccountRefresh(); });
    step("root view", [&s] { s.showRootView(); });
    co_return Result::windowShown;
}
