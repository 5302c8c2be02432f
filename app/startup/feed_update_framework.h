#pragma once

#include "app/startup/desktop_updater.h"
#include "core/utils/timer_source.h"

#include <QByteArray>
#include <QObject>
#include <QVersionNumber>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

// One release of the update feed.
struct FeedRelease {
    QVersionNumber version;
    QUrl fileUrl;
    QByteArray sha256; // 32 bytes
};

// The update layer over a release feed. The feed URL (".../linux/") holds "releases.json":
//
//   {"releases": [{"version": "1.2.0", "url": "kelvara-1.2.0", "sha256": "<64 hex digits>"}]}
//
// ("url" may be relative to the feed). A release newer than the running program is downloaded
// in the background into the per-user data folder and put in place of the program file as the
// process exits, and only when the download's SHA-256 matches the feed's and the user may write
// the program file; otherwise the log says that the system's package manager updates this
// installation. File URLs must be https or on the feed's own origin. A hook invocation has
// nothing to do on Linux, where the package manager installs and removes the program.
class FeedUpdateFramework final : public QObject, public UpdateFramework {
    Q_OBJECT
public:
    struct Options {
        QString programPath; // the file an update replaces
        QString stagingDir;  // where downloads wait for the exit
        QVersionNumber currentVersion;
        std::chrono::milliseconds feedTimeout{30'000};
        std::chrono::milliseconds downloadTimeout{600'000};
        // The feed lists releases (kilobytes); a release is the program file, read whole to check
        // its SHA-256 before it is written. Larger answers are refused unread.
        qint64 maxFeedBytes = 1LL * 1024 * 1024;
        qint64 maxDownloadBytes = 512LL * 1024 * 1024;
        // Whether the user may replace the program file; the default asks the file system.
        std::function<bool(const QString& programPath)> canReplace;
    };

    // Defaults: this program, "<per-user data folder>/updates", the application version.
    static Options defaultOptions();

    // `timers` times the requests and must outlive this object.
    FeedUpdateFramework(Options options, TimerSource& timers, QObject* parent = nullptr);

    QCoro::Task<Outcome<>> initialize(QUrl feedUrl, QStringList args) override;
    // Reads the feed; downloads, checks and stages the newest release above the running one.
    // Success also when there is nothing to do.
    QCoro::Task<Outcome<>> waitExitThenUpdate() override;

    // The staged file waiting for the exit, if any.
    std::optional<QString> stagedFile() const { return _staged; }
    // Puts the staged file in place of the program (called as the application quits).
    Outcome<> applyStagedUpdate();

    // The feed's releases; a malformed feed or entry is a failure naming what is wrong.
    static Outcome<std::vector<FeedRelease>> parseFeed(const QByteArray& json, const QUrl& feedUrl);
    static bool canReplaceProgram(const QString& programPath);

private:
    Options _options;
    TimerSource& _timers;
    QUrl _feedUrl;
    std::optional<QString> _staged;
    bool _applyOnQuit = false;
};
