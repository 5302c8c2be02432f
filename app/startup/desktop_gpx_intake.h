#pragma once

#include "core/utils/outcome.h"
#include "core/utils/timer_source.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

#include <qcoro/qcorotask.h>

class QLocalServer;
class QLocalSocket;

// How GPX files reach the running program on the desktop: as arguments of its own command line,
// and from later launches, which hand their files to the running instance over the channel
// "kelvara/gpx" instead of opening a second window.
//
// The channel is a local socket that only this user may open, in the user's runtime folder.
// Each call is one line of JSON, {"method": "open", "arguments": "<path>"}, answered by one line
// "null" (an empty result), whatever the call was; only "open" with a text argument that passes
// the GPX file test reaches the handler.
//
//   // at start-up, after the update framework's hooks
//   const QString channel = DesktopGpxIntake::serverNameFor(DeploymentConfig::locate(args));
//   if (co_await DesktopGpxIntake::handOver(channel, DesktopGpxIntake::gpxArguments(args)))
//       return; // the running instance has the files
//   intake.listen(args, importGpxPath);
class DesktopGpxIntake final : public QObject {
    Q_OBJECT
public:
    using PathHandler = std::function<void(const QString& path)>;

    static inline const QString kChannelName = QStringLiteral("kelvara/gpx");
    static inline const QString kOpenMethod = QStringLiteral("open");
    // A longer call line ends its connection.
    static constexpr qsizetype kMaxCallBytes = 64 * 1024;
    static constexpr std::chrono::milliseconds kHandOverTimeout{5000};

    // A path qualifies when its lower-case form ends with ".gpx"; the path itself is passed on
    // unchanged.
    static bool isGpxPath(const QString& path);
    // The arguments after the program's own that pass the GPX file test, made absolute against
    // the current folder (a later launch runs in a folder of its own).
    static QStringList gpxArguments(const QStringList& arguments);
    // The channel's socket for one deployment file: instances started with the same deployment
    // settings are one instance. In the user's runtime folder.
    static QString serverNameFor(const QString& deploymentPath);

    explicit DesktopGpxIntake(QString serverName, QObject* parent = nullptr);
    ~DesktopGpxIntake() override;

    // Calls `onPath` at once for every argument after the program's own that passes the GPX
    // file test, in order; then opens the channel, whose "open" calls go to `onPath` for the
    // rest of the run. A socket left behind by an instance that ended without closing it is
    // replaced. Fails when the channel cannot be opened (the arguments were handled anyway).
    Outcome<> listen(const QStringList& arguments, PathHandler onPath);
    QString serverName() const { return _serverName; }

    // The later launch: sends one "open" call per path to the instance listening on
    // `serverName` and completes when every call was answered. Fails when no instance answers
    // within `timeout`.
    static QCoro::Task<Outcome<>> handOver(QString serverName, QStringList paths,
                                           std::chrono::milliseconds timeout = kHandOverTimeout,
                                           TimerSource& timers = QtTimerSource::instance());

private:
    void _accept();
    void _readCalls(QLocalSocket* socket);
    void _handleCall(const QByteArray& line);

    QString _serverName;
    PathHandler _onPath;
    QLocalServer* _server = nullptr;
};
