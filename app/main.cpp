#include "app/startup/app_startup_steps.h"
#include "app/startup/startup_sequence.h"
#include "core/utils/async/detach.h"
#include "core/utils/clock.h"
#include "core/utils/deployment_config.h"
#include "core/utils/telemetry/guarded_application.h"
#include "core/utils/timer_source.h"

#include <QApplication>
#include <QTimer>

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
    // From inside the event loop, so that a hook invocation can end it with its exit code.
    QTimer::singleShot(0, &app, [&sequence] { detach(sequence.run(), QStringLiteral("start-up")); });
    return QApplication::exec();
}
