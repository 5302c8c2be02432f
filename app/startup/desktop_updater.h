#pragma once

#include "core/utils/outcome.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

// The installer and self-update layer as start-up drives it: initialised with the feed URL
// (also when the process was started for one of its hook actions), then asked once per normal
// start to look for a newer release and apply it after this process has exited.
class UpdateFramework {
public:
    virtual ~UpdateFramework() = default;

    virtual QCoro::Task<Outcome<>> initialize(QUrl feedUrl, QStringList args) = 0;
    virtual QCoro::Task<Outcome<>> waitExitThenUpdate() = 0;
};

// Start-up's side of the update layer: whether it runs at all, and what a hook invocation does.
class DesktopUpdater {
public:
    // The hook arguments, compared as whole, case-sensitive command-line arguments.
    static const QStringList kHookArguments;
    // The platform folder of the feed.
    static constexpr const char* kFeedPlatformFolder = "linux/";

    enum class Start {
        carryOn,    // start-up goes on
        endProcess, // a hook invocation: the process ends with exit code 0, no window opens
    };

    // Does not take ownership of `framework`, which must outlive every started preparation.
    explicit DesktopUpdater(UpdateFramework& framework) : _framework(framework) {}

    // The feed URL for a configured base: trimmed, "/" added unless present, then "linux/".
    // Nothing unless the base begins with "https://": then updates are off entirely.
    static std::optional<QUrl> feedUrl(const QString& feedBaseUrl);
    static bool hasHookArgument(const QStringList& args);

    // Without an https feed: carries on at once (hook arguments are not looked at). Otherwise
    // initialises the framework with the feed URL; with a hook argument the process then ends
    // (also when the initialisation failed, which is logged); without one, a successful
    // initialisation starts the update preparation, not awaited.
    QCoro::Task<Start> init(QString feedBaseUrl, QStringList args);

    // The framework's update check, apply after exit; a failure is logged and dropped.
    QCoro::Task<> prepareUpdateForNextLaunch();

private:
    UpdateFramework& _framework;
};
