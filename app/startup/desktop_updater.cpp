#include "app/startup/desktop_updater.h"

#include "core/utils/async/detach.h"
#include "core/utils/log_categories.h"

const QStringList DesktopUpdater::kHookArguments = {
    QStringLiteral("--veloapp-install"),
    QStringLiteral("--veloapp-updated"),
    QStringLiteral("--veloapp-obsolete"),
    QStringLiteral("--veloapp-uninstall"),
};

std::optional<QUrl> DesktopUpdater::feedUrl(const QString& feedBaseUrl)
{
    QString url = feedBaseUrl.trimmed();
    if (!url.startsWith(QLatin1String("https://")))
        return std::nullopt;
    if (!url.endsWith(QLatin1Char('/')))
        url += QLatin1Char('/');
    url += QLatin1String(kFeedPlatformFolder);
    return QUrl(url);
}

bool DesktopUpdater::hasHookArgument(const QStringList& args)
{
    for (const QString& arg : args) {
        if (kHookArguments.contains(arg))
            return true;
    }
    return false;
}

QCoro::Task<DesktopUpdater::Start> DesktopUpdater::init(QString feedBaseUrl, QStringList args)
{
    const std::optional<QUrl> feed = feedUrl(feedBaseUrl);
    if (!feed)
        co_return Start::carryOn;
    const bool hook = hasHookArgument(args);
    const Outcome<> initialized = co_await _framework.initialize(*feed, args);
    if (!initialized) {
        // No stack trace: errors here are values, not exceptions.
        qCWarning(lcUpdater).noquote() << "Update layer init failed:" << initialized.error();
        co_return hook ? Start::endProcess : Start::carryOn;
    }
    if (hook)
        co_return Start::endProcess;
    detach(prepareUpdateForNextLaunch(), QStringLiteral("update preparation"));
    co_return Start::carryOn;
}

QCoro::Task<> DesktopUpdater::prepareUpdateForNextLaunch()
{
    const Outcome<> prepared = co_await _framework.waitExitThenUpdate();
    if (!prepared)
        qCWarning(lcUpdater).noquote() << "Desktop update check skipped:" << prepared.error();
}
