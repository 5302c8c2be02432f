#include "app/startup/accessible_text_log.h"
#include "app/startup/app_startup_steps.h"
#include "app/startup/desktop_gpx_intake.h"
#include "app/startup/desktop_updater.h"
#include "app/startup/instance_gate.h"
#include "app/startup/startup_sequence.h"
#include "core/utils/async/detach.h"
#include "core/utils/clock.h"
#include "core/utils/deployment_config.h"
#include "core/utils/freed_memory_returner.h"
#include "core/utils/log_categories.h"
#include "core/utils/telemetry/guarded_application.h"
#include "core/utils/timer_source.h"

#include <QApplication>
#include <QTimer>

namespace {

// One running instance per set of per-user data, whatever deployment file a launch names. A
// launch hands the GPX files it names to the Kelvara that holds this user's data (without
// files, asks it to come to the front) and ends with 0. When that one takes nothing (busy, or
// still starting for longer than the gate waits), this launch says so and ends with 1 before
// anything opens the store. An update hook invocation is never handed over.
QCoro::Task<> start(StartupSequence& sequence, InstanceGate& gate, DesktopGpxIntake& intake, QStringList arguments)
{
    if (!DesktopUpdater::hasHookArgument(arguments)) {
        const QStringList gpxPaths = DesktopGpxIntake::gpxArguments(arguments);
        switch (co_await gate.enter(intake, gpxPaths)) {
        case InstanceGate::Entry::handedOver:
            qCInfo(lcStartup) << (gpxPaths.isEmpty() ? "Kelvara runs already; its window was asked to the front"
                                                     : "GPX files handed to the running Kelvara; ending");
            QCoreApplication::exit(0);
            co_return;
        case InstanceGate::Entry::refused:
            qCWarning(lcStartup).noquote()
                << "Kelvara cannot start here:" << gate.why() << "- ending without opening this user's data";
            QCoreApplication::exit(1);
            co_return;
        case InstanceGate::Entry::firstInstance:
            break;
        }
    }
    co_await sequence.run();
}

} // namespace

int main(int argc, char** argv)
{
    // Before any thread allocates: large blocks go back to the system as soon as they are freed.
    FreedMemoryReturner::configureAllocator();
    // Qt WebEngine shares its OpenGL context with the widgets; this must precede the application.
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Reports an exception that escapes an event handler instead of ending the program.
    GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvara"));
    QApplication::setApplicationVersion(QStringLiteral(KELVARA_VERSION));
    // What a burst (an instrument flood, large tile conversions) freed goes back to the system.
    FreedMemoryReturner memory(QtTimerSource::instance(), {});
    memory.start();

    AppStartupSteps steps(DeploymentConfig::load(QApplication::arguments()), QApplication::arguments(),
                          SystemClock::instance(), QtTimerSource::instance());
    InstanceGate gate(InstanceGate::userFolders());
    DesktopGpxIntake intake(InstanceGate::channelFor(gate.folders()));
    steps.setGpxIntake(&intake);
    StartupSequence sequence(steps);
    AccessibleTextLog::startIfAsked(&app);
    // From inside the event loop, so that a hook invocation can end it with its exit code.
    QTimer::singleShot(0, &app, [&sequence, &gate, &intake] {
        QCoro::Task<> started = start(sequence, gate, intake, QApplication::arguments());
        detach(std::move(started), QStringLiteral("start-up"));
    });
    return QApplication::exec();
}
