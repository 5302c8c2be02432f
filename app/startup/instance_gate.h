#pragma once

#include "app/startup/desktop_gpx_intake.h"
#include "core/utils/timer_source.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

class QLockFile;

// One running Kelvara per set of per-user data, whatever deployment file a launch names. The
// per-user folders decide (the config folder with the preference store, the data folder with
// the web profile and the tile cache): the GPX channel is named after the config folder, and
// the running instance holds a lock file in each folder for its whole life.
//
// A launch first takes the locks. With them it is the instance and claims the channel. Without
// them another process has the data: the launch hands its files (or, without files, an
// "activate" call) to it over the channel and ends. While that process is still starting and
// does not listen yet, the launch asks again every kRetryInterval for a while (kStartingWait). When
// nothing takes the hand-over, the launch says why and ends without having opened anything in
// the folders. A lock left by a process that ended is taken over (the system releases its
// file lock with the process).
//
//   InstanceGate gate(InstanceGate::userFolders());
//   DesktopGpxIntake intake(InstanceGate::channelFor(gate.folders()));
//   switch (co_await gate.enter(intake, DesktopGpxIntake::gpxArguments(args))) { ... }
class InstanceGate final {
public:
    enum class Entry {
        firstInstance, // this process holds the data and the channel
        handedOver,    // the running instance took the files (or came to the front)
        refused,       // another process holds the data and took nothing: end without it
    };
    struct Folders {
        QString config; // holds preferences.db
        QString data;   // holds the web profile and the tile cache
    };

    static constexpr std::chrono::milliseconds kStartingWait{15'000};
    static constexpr std::chrono::milliseconds kRetryInterval{250};
    static inline const QString kLockName = QStringLiteral("kelvara.lock");

    // This application's per-user folders (the XDG config and data folders).
    static Folders userFolders();
    // The channel of a set of folders: the same config folder, the same channel.
    static QString channelFor(const Folders& folders);

    // `startingWait`: how long a launch keeps asking an instance that holds the data but does
    // not listen yet.
    explicit InstanceGate(Folders folders, TimerSource& timers = QtTimerSource::instance(),
                          std::chrono::milliseconds startingWait = kStartingWait);
    ~InstanceGate();

    const Folders& folders() const { return _folders; }

    // `intake` listens on channelFor(folders()). firstInstance: the channel is claimed and the
    // locks stay held while the gate lives. refused: why() says why.
    QCoro::Task<Entry> enter(DesktopGpxIntake& intake, QStringList gpxPaths,
                             std::chrono::milliseconds handOverTimeout = DesktopGpxIntake::kHandOverTimeout);
    QString why() const { return _why; }

private:
    // Takes every folder's lock, or none.
    bool tryLock();
    QCoro::Task<> pause();

    Folders _folders;
    TimerSource& _timers;
    std::chrono::milliseconds _startingWait;
    std::vector<std::unique_ptr<QLockFile>> _locks;
    QString _why;
};
