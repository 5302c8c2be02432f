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
// "kelvara/gpx" instead of opening a second window. With InstanceGate the channel is also what
// keeps Kelvara one running instance per set of per-user data: a launch without files asks the
// running instance to come to the front and ends.
//
// The channel is a local socket that only this user may open, in the user's runtime folder.
// Each call is one line of JSON, {"method": "open", "arguments": "<path>"} or {"method":
// "activate", "arguments": null}, answered by one line "null" (an empty result), whatever the
// call was; only "open" with a text argument that passes the GPX file test reaches the path
// handler, and "activate" emits activationRequested().
//
// The socket is removed only when a connect to it fails (an instance that ended without
// closing it); while an instance answers, it is never replaced, however busy that instance is.
//
//   // at start-up, after the update framework's hooks (InstanceGate::enter does this)
//   const QString channel = DesktopGpxIntake::serverNameFor(perUserConfigFolder);
//   switch (co_await DesktopGpxIntake::handOver(channel, DesktopGpxIntake::gpxArguments(args))) {
//   case HandOver::handedOver: return;  // the running instance has the files, or came forward
//   case HandOver::noAnswer: return;    // one runs but did not answer: it is not replaced
//   case HandOver::noInstance: break;
//   }
//   intake.claim();                     // this is the instance now; calls wait for listen()
//   ...
//   intake.listen(args, importGpxPath); // in its place in the main screen's start
class DesktopGpxIntake final : public QObject {
    Q_OBJECT
public:
    using PathHandler = std::function<void(const QString& path)>;

    // How a later launch's hand-over went.
    enum class HandOver {
        handedOver, // every call was answered
        noInstance, // nobody listens on the channel (or only a socket left behind)
        noAnswer,   // an instance took the connection but did not answer in time
    };

    static inline const QString kChannelName = QStringLiteral("kelvara/gpx");
    static inline const QString kOpenMethod = QStringLiteral("open");
    static inline const QString kActivateMethod = QStringLiteral("activate");
    // A longer call line ends its connection.
    static constexpr qsizetype kMaxCallBytes = 64 * 1024;
    // How long a later launch waits for a busy running instance.
    static constexpr std::chrono::milliseconds kHandOverTimeout{30'000};

    // A path qualifies when its lower-case form ends with ".gpx"; the path itself is passed on
    // unchanged.
    static bool isGpxPath(const QString& path);
    // The arguments after the program's own that pass the GPX file test, made absolute against
    // the current folder (a later launch runs in a folder of its own).
    static QStringList gpxArguments(const QStringList& arguments);
    // The channel's socket for one per-user data folder: launches on the same folder are one
    // instance, whatever deployment file they name. In the user's runtime folder.
    static QString serverNameFor(const QString& dataFolder);

    explicit DesktopGpxIntake(QString serverName, QObject* parent = nullptr);
    ~DesktopGpxIntake() override;

    // Opens the channel, making this process the running instance; "open" calls that arrive
    // before listen() wait for it, in order. Fails when another instance answers on the
    // channel (it is not replaced) or the channel cannot be opened. Once opened, does nothing.
    Outcome<> claim();
    // Calls `onPath` at once for every argument after the program's own that passes the GPX
    // file test, in order, then for the paths handed over since claim(); from then on every
    // "open" call goes to `onPath`. Claims the channel first when that was not done. Fails when
    // the channel cannot be claimed (the arguments were handled anyway).
    Outcome<> listen(const QStringList& arguments, PathHandler onPath);
    QString serverName() const { return _serverName; }

    // The later launch: sends one "open" call per path, or one "activate" call when there are
    // none, to the instance listening on `serverName`, and completes when every call was
    // answered or `timeout` passed.
    static QCoro::Task<HandOver> handOver(QString serverName, QStringList paths,
                                          std::chrono::milliseconds timeout = kHandOverTimeout,
                                          TimerSource& timers = QtTimerSource::instance());

signals:
    // A later launch without files asked for the running window.
    void activationRequested();

private:
    void _accept();
    void _readCalls(QLocalSocket* socket);
    void _handleCall(const QByteArray& line);

    QString _serverName;
    PathHandler _onPath;
    // Paths handed over before listen().
    QStringList _waiting;
    QLocalServer* _server = nullptr;
};
