/*
 * Tests the start-up order, the updater's decision and the web view set-up against hand-written
 * fakes. RecordingSteps, FakeUpdateFramework and FakeWebViewRuntime note the calls they take and
 * can be told to fail, while StartupLogCapture collects what is logged meanwhile. A case can
 * therefore compare whole call lists and log lists, which also catches calls and messages that
 * should not have happened. The coroutines are driven to their end by finishTask and waitUntil.
 */
#include "app/startup/desktop_updater.h"
#include "app/startup/desktop_webview_bootstrap.h"
#include "app/startup/startup_sequence.h"
#include "tests/support/task_results.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Warnings and infos of the start-up and updater categories, while it lives.
class StartupLogCapture {
public:
    // Qt takes a plain function pointer as message handler, so the lambda can capture nothing and
    // writes to the static list behind lines() instead. That list is shared by all captures:
    // clearing it here keeps the lines of one case out of the next, and two captures alive at once
    // would mix theirs.
    StartupLogCapture()
    {
        lines().clear();
        _previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            const QByteArray category(context.category ? context.category : "");
            // Other messages are dropped, not passed on to the previous handler, so they do not
            // reach the console while a capture lives.
            if (type != QtDebugMsg && (category == "kelvara.startup" || category == "kelvara.updater"))
                lines() << text;
        });
    }
    // Puts back the handler found at construction, so nested captures must end in reverse order.
    ~StartupLogCapture() { qInstallMessageHandler(_previous); }
    static QStringList& lines()
    {
        static QStringList captured;
        return captured;
    }

private:
    QtMessageHandler _previous;
};

// The window opens before the stored sign-in is read: the keychain may be locked and wait for
// the user.
const QStringList kOrder = {
    "toolkit",   "telemetry", "updater",    "webView",  "mapBuilder",     "dateFormats",
    "tileProxy", "auth",      "membership", "teamApi",  "teamShare",      "teamEvents",
    "review",    "account",   "rootView",   "authInit", "membershipInit", "accountRefresh",
};

// Records each step. The step named in `failing` fails (with a Failure, or by throwing when
// `throws` is set), the updater answers `updater`.
class RecordingSteps final : public StartupSteps {
public:
    Outcome<> ensureToolkit() override { return record("toolkit"); }
    QCoro::Task<Outcome<>> initTelemetry() override { co_return record("telemetry"); }
    QCoro::Task<Outcome<DesktopUpdater::Start>> initUpdater() override
    {
        // The step's result type differs from that of record(), so a failure is rebuilt with the
        // same text. The prepared answer is given only when this step is not the failing one.
        if (const Outcome<> recorded = record("updater"); !recorded)
            co_return Failure{recorded.error()};
        co_return updater;
    }
    QCoro::Task<Outcome<>> bootstrapWebView() override { co_return record("webView"); }
    Outcome<> installMapBuilder() override { return record("mapBuilder"); }
    QCoro::Task<Outcome<>> loadDateFormats() override { co_return record("dateFormats"); }
    Outcome<> startTileProxyHealthCheck() override { return record("tileProxy"); }
    Outcome<> createAuthService() override { return record("auth"); }
    Outcome<> createMembershipService() override { return record("membership"); }
    QCoro::Task<Outcome<>> initAuth() override { co_return record("authInit"); }
    QCoro::Task<Outcome<>> initMembership() override { co_return record("membershipInit"); }
    Outcome<> createTeamApiClient() override { return record("teamApi"); }
    Outcome<> createTeamShareService() override { return record("teamShare"); }
    Outcome<> createTeamEventsService() override { return record("teamEvents"); }
    Outcome<> startReviewSession() override { return record("review"); }
    Outcome<> createAccountViewModel() override { return record("account"); }
    Outcome<> startAccountRefresh() override { return record("accountRefresh"); }
    Outcome<> showRootView() override { return record("rootView"); }
    // Only notes the exit code, so the test process lives on and can check that no step follows.
    // It bypasses record() and therefore cannot be made to fail.
    void endProcess(int exitCode) override { steps << QStringLiteral("exit %1").arg(exitCode); }

    QStringList steps;
    // Must match a name passed to record() exactly; left unset, no step fails.
    QString failing;
    bool throws = false;
    DesktopUpdater::Start updater = DesktopUpdater::Start::carryOn;

private:
    // The name is noted before the failure is decided, so a failing step still appears in `steps`
    // and a run with one can be compared with the full kOrder. Both kinds of failure carry the
    // same text, which lets one check on the log line serve for both. In the coroutine steps the
    // exception reaches the caller through the awaited task, in the plain ones straight from the
    // call.
    Outcome<> record(const QString& name)
    {
        steps << name;
        if (name != failing)
            return Outcome<>::success();
        if (throws)
            throw std::runtime_error("step broke");
        return Failure{QStringLiteral("step broke")};
    }
};

} // namespace

TEST(StartupSequence, RunsEveryStepInOrderAndOpensTheWindow)
{
    RecordingSteps steps;
    StartupSequence sequence(steps);
    // finishTask answers an optional; an empty one equals no result, so a run that does not finish
    // fails here too.
    EXPECT_EQ(finishTask(sequence.run()), StartupSequence::Result::windowShown);
    EXPECT_EQ(steps.steps, kOrder);
}

TEST(StartupSequence, AFailingStepIsLoggedAndTheWindowStillOpens)
{
    // A step answers its failure; one that throws all the same is caught and logged alike.
    for (const bool throws : {false, true}) {
        // Each of the 18 steps fails once by answer and once by throwing, 36 runs in all. No step
        // is exempt: a failing "updater" counts as carrying on, and even a failing "rootView" ends
        // in windowShown.
        for (const QString& failing : kOrder) {
            SCOPED_TRACE(failing.toStdString() + (throws ? " (throws)" : ""));
            StartupLogCapture log;
            RecordingSteps steps;
            steps.failing = failing;
            steps.throws = throws;
            StartupSequence sequence(steps);
            EXPECT_EQ(finishTask(sequence.run()), StartupSequence::Result::windowShown);
            EXPECT_EQ(steps.steps, kOrder);
            // Exactly one line is expected, so a failure must not be logged twice nor bring down
            // later steps. ASSERT stops the test before first() would be called on an empty list.
            ASSERT_EQ(StartupLogCapture::lines().size(), 1);
            EXPECT_TRUE(StartupLogCapture::lines().first().startsWith(QStringLiteral("Start-up step failed: ")));
            EXPECT_TRUE(StartupLogCapture::lines().first().endsWith(QStringLiteral(" - step broke")));
        }
    }
}

// The hook's answer takes effect at once: the process ends with code 0 and "webView", the next
// step in kOrder, is not reached. Toolkit and telemetry have already run by then.
TEST(StartupSequence, AnUpdateHookEndsTheProcessBeforeTheWindow)
{
    RecordingSteps steps;
    steps.updater = DesktopUpdater::Start::endProcess;
    StartupSequence sequence(steps);
    EXPECT_EQ(finishTask(sequence.run()), StartupSequence::Result::processEnded);
    EXPECT_EQ(steps.steps, (QStringList{"toolkit", "telemetry", "updater", "exit 0"}));
}

namespace {

// Calls are noted before the chosen failure is answered, so a failed initialize still leaves its
// URL and a failed update check still counts in `prepared`. The hook arguments given to initialize
// are not recorded.
class FakeUpdateFramework final : public UpdateFramework {
public:
    QCoro::Task<Outcome<>> initialize(QUrl feedUrl, QStringList) override
    {
        initializedWith << feedUrl.toString();
        if (initFails)
            co_return Failure{QStringLiteral("native part missing")};
        co_return Outcome<>::success();
    }
    QCoro::Task<Outcome<>> waitExitThenUpdate() override
    {
        ++prepared;
        if (prepareFails)
            co_return Failure{QStringLiteral("feed unreachable")};
        co_return Outcome<>::success();
    }

    QStringList initializedWith;
    int prepared = 0;
    bool initFails = false;
    bool prepareFails = false;
};

} // namespace

// The feed is judged first, then the hook, then the outcome of initialize. Without an https feed
// the framework is left alone and even a hook carries on. With one, a hook ends the process
// without an update check, also when initialize failed; without a hook, a failed initialize skips
// the check and start-up carries on.
TEST(DesktopUpdater, DecidesFromTheFeedAndTheHookArguments)
{
    struct Case {
        const char* name;
        QString feed;
        QStringList args;
        bool initFails = false;
        bool prepareFails = false;
        DesktopUpdater::Start start = DesktopUpdater::Start::carryOn;
        QString initializedWith; // empty: not initialised
        int prepared = 0;
        QString log;
    };
    // Hooks match as whole arguments and by case, at any position: "--veloapp-install" counts
    // after "a.gpx", while "--veloapp-uninstall=1" and the capital form are ordinary arguments.
    const QString uninstall = QStringLiteral("--veloapp-uninstall");
    const Case cases[] = {
        {.name = "no feed", .feed = QString(), .args = {}},
        {.name = "not https, with a hook", .feed = "http://feed.example/app", .args = {uninstall}},
        {.name = "https, trimmed",
         .feed = "  https://feed.example/app \n",
         .args = {},
         .initializedWith = "https://feed.example/app/linux/",
         .prepared = 1},
        {.name = "https with its slash",
         .feed = "https://feed.example/app/",
         .args = {"--x"},
         .initializedWith = "https://feed.example/app/linux/",
         .prepared = 1},
        {.name = "install hook",
         .feed = "https://f.example",
         .args = {"a.gpx", "--veloapp-install"},
         .start = DesktopUpdater::Start::endProcess,
         .initializedWith = "https://f.example/linux/"},
        {.name = "updated hook",
         .feed = "https://f.example",
         .args = {"--veloapp-updated"},
         .start = DesktopUpdater::Start::endProcess,
         .initializedWith = "https://f.example/linux/"},
        {.name = "obsolete hook",
         .feed = "https://f.example",
         .args = {"--veloapp-obsolete"},
         .start = DesktopUpdater::Start::endProcess,
         .initializedWith = "https://f.example/linux/"},
        {.name = "uninstall hook",
         .feed = "https://f.example",
         .args = {uninstall},
         .start = DesktopUpdater::Start::endProcess,
         .initializedWith = "https://f.example/linux/"},
        {.name = "uninstall hook, failing init",
         .feed = "https://f.example",
         .args = {uninstall},
         .initFails = true,
         .start = DesktopUpdater::Start::endProcess,
         .initializedWith = "https://f.example/linux/",
         .log = "Update layer init failed: native part missing"},
        {.name = "capitals are no hook",
         .feed = "https://f.example",
         .args = {"--VELOAPP-UNINSTALL"},
         .initializedWith = "https://f.example/linux/",
         .prepared = 1},
        {.name = "a hook as part of an argument is no hook",
         .feed = "https://f.example",
         .args = {"--veloapp-uninstall=1"},
         .initializedWith = "https://f.example/linux/",
         .prepared = 1},
        {.name = "failing init",
         .feed = "https://f.example",
         .args = {},
         .initFails = true,
         .initializedWith = "https://f.example/linux/",
         .log = "Update layer init failed: native part missing"},
        {.name = "failing update check",
         .feed = "https://f.example",
         .args = {},
         .prepareFails = true,
         .initializedWith = "https://f.example/linux/",
         .prepared = 1,
         .log = "Desktop update check skipped: feed unreachable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartupLogCapture log;
        FakeUpdateFramework framework;
        framework.initFails = c.initFails;
        framework.prepareFails = c.prepareFails;
        DesktopUpdater updater(framework);
        EXPECT_EQ(finishTask(updater.init(c.feed, c.args)), c.start);
        EXPECT_EQ(framework.initializedWith,
                  c.initializedWith.isEmpty() ? QStringList{} : QStringList{c.initializedWith});
        EXPECT_EQ(framework.prepared, c.prepared);
        // Rows without a log text demand silence, so a feed that is absent or not https must not
        // cause a warning.
        EXPECT_EQ(StartupLogCapture::lines(), c.log.isEmpty() ? QStringList{} : QStringList{c.log});
    }
}

namespace {

class FakeWebViewRuntime final : public WebViewRuntime {
public:
    std::optional<QString> version() override { return installed; }
    QString userDataRoot() override { return root; }
    // The path is noted even when creation fails, which lets a case tell a failed attempt from one
    // never made.
    Outcome<> createFolder(const QString& path) override
    {
        created << path;
        if (createFails)
            return Failure{QStringLiteral("disk full")};
        return Outcome<>::success();
    }
    Outcome<> initEnvironment(const QString& folder) override
    {
        environments << folder;
        return Outcome<>::success();
    }

    std::optional<QString> installed = QStringLiteral("6.4.2");
    QString root = QStringLiteral("/home/u/.local/share/Kelvara");
    bool createFails = false;
    QStringList created;
    QStringList environments;
};

} // namespace

// Each stage depends on the one before: runtime present, data root known, folder created,
// environment set up. A missing runtime stops before any folder is made, a missing root stops
// without a log line, and a failed folder is logged and leaves the environment untouched.
TEST(DesktopWebViewBootstrap, SetsUpTheEnvironmentInTheUserDataFolderWhenItCan)
{
    struct Case {
        const char* name;
        bool installed = true;
        QString root = QStringLiteral("/home/u/.local/share/Kelvara");
        bool createFails = false;
        QStringList created;
        QStringList environments;
        QString log;
    };
    const QString folder = QStringLiteral("/home/u/.local/share/Kelvara/WebEngine");
    const Case cases[] = {
        {.name = "installed", .created = {folder}, .environments = {folder}},
        {.name = "missing runtime",
         .installed = false,
         .log = "Qt WebEngine is missing. Install it from https://example.invalid/runtime"},
        {.name = "no data folder", .root = QString()},
        {.name = "folder not created",
         .createFails = true,
         .created = {folder},
         .log = "Web view data folder not created: disk full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartupLogCapture log;
        FakeWebViewRuntime runtime;
        if (!c.installed)
            runtime.installed.reset();
        // Overwrites the fake's own default, so the row alone decides the root; the expected
        // folder is that root plus "/WebEngine".
        runtime.root = c.root;
        runtime.createFails = c.createFails;
        bool done = false;
        // The task yields no value, so its end is seen through the flag. The address passed here
        // must come back in the log line of the "missing runtime" row.
        bootstrapDesktopWebView(runtime, QStringLiteral("https://example.invalid/runtime")).then([&done] {
            done = true;
        });
        EXPECT_TRUE(waitUntil([&] { return done; }));
        EXPECT_EQ(runtime.created, c.created);
        EXPECT_EQ(runtime.environments, c.environments);
        EXPECT_EQ(StartupLogCapture::lines(), c.log.isEmpty() ? QStringList{} : QStringList{c.log});
    }
}
