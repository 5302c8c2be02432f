// The two sides of the GPX channel as processes of their own.
//
//   gpx_hand_over <channel> <argument>...
//     A later launch: hands the GPX files among its arguments (none: asks for the window) to the
//     instance listening on the channel and exits 0 when every call was answered, 1 when no
//     instance listens, 3 when one took the connection but did not answer in time.
//
//   gpx_hand_over --launch <config folder> <data folder> <starting wait ms> <argument>...
//     A whole launch as the program makes it, on the given per-user folders: prints "instance"
//     when it holds the data and listens (then "open <path>" and "activate" for the calls it
//     takes, until it is ended); exits 0 when the running instance took its files, 1 (its
//     reason on stderr) when it was refused.
//
//   gpx_hand_over --serve <channel> <busy milliseconds>
//     A running instance: claims the channel, prints "listening", then keeps its thread busy for
//     the time given (its event loop does not run) before it serves; prints "open <path>" and
//     "activate" for the calls it takes. Runs until it is ended.
#include "app/startup/desktop_gpx_intake.h"
#include "app/startup/instance_gate.h"
#include "core/utils/async/detach.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

int serve(const QString& channel, int busyMs)
{
    DesktopGpxIntake intake(channel);
    QTextStream out(stdout);
    QObject::connect(&intake, &DesktopGpxIntake::activationRequested, &intake, [&out] {
        out << "activate\n";
        out.flush();
    });
    if (const Outcome<> claimed = intake.claim(); !claimed) {
        QTextStream(stderr) << claimed.error() << '\n';
        return 1;
    }
    out << "listening\n";
    out.flush();
    std::this_thread::sleep_for(std::chrono::milliseconds(busyMs));
    const Outcome<> listening = intake.listen({}, [&out](const QString& path) {
        out << "open " << path << '\n';
        out.flush();
    });
    if (!listening)
        return 1;
    return QCoreApplication::exec();
}

QCoro::Task<> launch(QStringList arguments)
{
    // <program> --launch <config> <data> <wait> <argument>...
    // Both leaked on purpose: an instance holds its data and serves until it is ended.
    auto& gate = *new InstanceGate({.config = arguments.at(2), .data = arguments.at(3)}, QtTimerSource::instance(),
                                   std::chrono::milliseconds(arguments.at(4).toInt()));
    const QStringList commandLine = QStringList{arguments.at(0)} + arguments.mid(5);
    auto* intake = new DesktopGpxIntake(InstanceGate::channelFor(gate.folders()));
    const InstanceGate::Entry entry = co_await gate.enter(*intake, DesktopGpxIntake::gpxArguments(commandLine));
    if (entry == InstanceGate::Entry::handedOver) {
        QCoreApplication::exit(0);
        co_return;
    }
    if (entry == InstanceGate::Entry::refused) {
        QTextStream(stderr) << gate.why() << '\n';
        QCoreApplication::exit(1);
        co_return;
    }
    QObject::connect(intake, &DesktopGpxIntake::activationRequested, intake, [] {
        QTextStream out(stdout);
        out << "activate\n";
    });
    QTextStream(stdout) << "instance\n";
    const Outcome<> listening = intake->listen(commandLine, [](const QString& path) {
        QTextStream(stdout) << "open " << path << '\n';
    });
    if (!listening)
        QCoreApplication::exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() >= 5 && arguments.at(1) == QLatin1String("--launch")) {
        QTimer::singleShot(0, &app, [arguments] { detach(launch(arguments), QStringLiteral("launch")); });
        return QCoreApplication::exec();
    }
    if (arguments.size() >= 4 && arguments.at(1) == QLatin1String("--serve"))
        return serve(arguments.at(2), arguments.at(3).toInt());
    if (arguments.size() < 2)
        return 2;
    const QString channel = arguments.takeAt(1);
    QTimer::singleShot(0, &app, [channel, arguments] {
        DesktopGpxIntake::handOver(channel, DesktopGpxIntake::gpxArguments(arguments))
            .then([](DesktopGpxIntake::HandOver handed) {
                switch (handed) {
                case DesktopGpxIntake::HandOver::handedOver:
                    QCoreApplication::exit(0);
                    break;
                case DesktopGpxIntake::HandOver::noInstance:
                    QTextStream(stderr) << "no instance\n";
                    QCoreApplication::exit(1);
                    break;
                case DesktopGpxIntake::HandOver::noAnswer:
                    QTextStream(stderr) << "no answer\n";
                    QCoreApplication::exit(3);
                    break;
                }
            });
    });
    return QCoreApplication::exec();
}
