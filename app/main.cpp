#include "app/startup/accessible_text_log.h"
#include "app/startup/app_startup_steps.h"
#include "app/startup/desktop_gpx_intake.h"
#include "app/startup/startup_sequence.h"
#include "core/utils/async/detach.h"
#include "core/utils/clock.h"
#include "core/utils/deployment_config.h"
#include "core/utils/log_categories.h"
#include "core/utils/telemetry/guarded_application.h"
#include "core/utils/timer_source.h"

#include <QApplication>
#include <QTimer>

namespace {

// A launch that names GPX files hands them to a Kelvara already running with the same
// deployment settings and ends; otherwise (none running, or no files) it starts as usual and
// its own window imports them.
QCoro::Task<> start(StartupSequence& sequence, QStringList arguments)
{
    const QStringList gpxPaths = DesktopGpxIntake::gpxArguments(arguments);
    if (!gpxPaths.isEmpty()) {
        const QString channel = DesktopGpxIntake::serverNameFor(DeploymentConfig::locate(arguments));
        const Outcome<> handedOver = co_await DesktopGpxIntake::handOver(channel, gpxPaths);
        if (handedOver) {
            qCInfo(lcStartup) << "GPX files handed to the running Kelvara; ending";
            QCoreApplication::exit(0);
            co_return;
        }
    }
    co_await sequence.run();
}

} // namespace

int main(int argc, char** argv)
{
    // Qt WebEngine shares its OpenGL context with the widgets; this must precede the application.
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Reports an exception that escapes an event handler instead of ending the program.
    GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvara"));
    QApplication::setApplicationVersion(QStringLiteral(KELVARA_VERSION));

    AppStartupSteps steps(DeploymentConfig::load(QApplication::arguments()), QApplication::arguments(),
                          SystemClock::instance(), QtTimerSource::instance());
    StartupSequence sequence(steps);
    AccessibleTextLog::startIfAsked(&app);
    // From inside the event loop, so that a hook invocation can end it with its exit code.
    QTimer::singleShot(0, &app, [&sequence] {
        QCoro::Task<> started = start(sequence, QApplication::arguments());
        detach(std::move(started), QStringLiteral("start-up"));
    });
    return QApplication::exec();
}
