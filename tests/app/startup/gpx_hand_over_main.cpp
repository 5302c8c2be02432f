// A later launch, as a process of its own: hands the GPX files among its arguments to the
// instance listening on the channel named first, and exits 0 when every call was answered, 1
// when no instance answered.
//
//   gpx_hand_over <channel> <argument>...
#include "app/startup/desktop_gpx_intake.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2)
        return 2;
    const QString channel = arguments.takeAt(1);
    QTimer::singleShot(0, &app, [channel, arguments] {
        DesktopGpxIntake::handOver(channel, DesktopGpxIntake::gpxArguments(arguments)).then([](Outcome<> handed) {
            if (!handed)
                QTextStream(stderr) << handed.error() << '\n';
            QCoreApplication::exit(handed ? 0 : 1);
        });
    });
    return QCoreApplication::exec();
}
