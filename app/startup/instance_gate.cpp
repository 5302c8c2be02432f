#include "app/startup/instance_gate.h"

#include "core/utils/log_categories.h"
#include "core/utils/one_event.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QObject>
#include <QStandardPaths>

namespace {

QString cleanFolder(const QString& folder)
{
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

} // namespace

InstanceGate::Folders InstanceGate::userFolders()
{
    return Folders{.config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation),
                   .data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)};
}

QString InstanceGate::channelFor(const Folders& folders)
{
    return DesktopGpxIntake::serverNameFor(cleanFolder(folders.config));
}

InstanceGate::InstanceGate(Folders folders, TimerSource& timers, std::chrono::milliseconds startingWait)
    : _folders{.config = cleanFolder(folders.config), .data = cleanFolder(folders.data)}
    , _timers(timers)
    , _startingWait(startingWait)
{
}

InstanceGate::~InstanceGate() = default;

bool InstanceGate::tryLock()
{
    if (!_locks.empty())
        return true;
    QStringList folders{_folders.config};
    if (_folders.data != _folders.config)
        folders << _folders.data;
    std::vector<std::unique_ptr<QLockFile>> locks;
    for (const QString& folder : folders) {
        if (!QDir().mkpath(folder)) {
            _why = QStringLiteral("the folder %1 cannot be made").arg(folder);
            return false;
        }
        auto lock = std::make_unique<QLockFile>(QDir(folder).filePath(kLockName));
        // Held for the whole run: never stale by age; a holder that ended is found by the
        // system lock and its process id.
        lock->setStaleLockTime(0);
        if (!lock->tryLock(0)) {
            _why = lock->error() == QLockFile::LockFailedError
                       ? QStringLiteral("another Kelvara uses the data in %1").arg(folder)
                       : QStringLiteral("the lock file in %1 cannot be made").arg(folder);
            return false; // the locks taken so far go with `locks`
        }
        locks.push_back(std::move(lock));
    }
    _locks = std::move(locks);
    return true;
}

QCoro::Task<> InstanceGate::pause()
{
    OneEvent elapsed;
    QObject context;
    _timers.start(kRetryInterval, &context, [&elapsed] { elapsed.fire(); });
    co_await elapsed.wait();
}

QCoro::Task<InstanceGate::Entry> InstanceGate::enter(DesktopGpxIntake& intake, QStringList gpxPaths,
                                                     std::chrono::milliseconds handOverTimeout)
{
    const auto attempts = _startingWait / kRetryInterval;
    for (qint64 attempt = 0;; ++attempt) {
        if (tryLock()) {
            if (const Outcome<> claimed = intake.claim(); !claimed) {
                _why = claimed.error();
                co_return Entry::refused;
            }
            co_return Entry::firstInstance;
        }
        switch (co_await DesktopGpxIntake::handOver(intake.serverName(), gpxPaths, handOverTimeout, _timers)) {
        case DesktopGpxIntake::HandOver::handedOver:
            co_return Entry::handedOver;
        case DesktopGpxIntake::HandOver::noAnswer:
            _why += QStringLiteral(", and it did not answer within %1 ms").arg(handOverTimeout.count());
            co_return Entry::refused;
        case DesktopGpxIntake::HandOver::noInstance:
            break; // still starting: it claims the channel right after the lock
        }
        if (attempt >= attempts) {
            _why += QStringLiteral(", and it took no hand-over within %1 ms").arg(_startingWait.count());
            co_return Entry::refused;
        }
        qCDebug(lcStartup) << "The instance that holds the data does not listen yet; asking again";
        co_await pause();
    }
}
