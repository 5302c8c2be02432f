#include "app/startup/desktop_webview_bootstrap.h"

#include "core/utils/log_categories.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStandardPaths>
#include <QWebEngineProfile>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

namespace {

QWebEngineProfile*& profileSlot()
{
    static QWebEngineProfile* profile = nullptr;
    return profile;
}

} // namespace

QString webViewUserDataFolder(const QString& userDataRoot)
{
    return userDataRoot + QStringLiteral("/WebEngine");
}

QString QtWebEngineRuntime::helperProcessPath()
{
    const QString fromEnv = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QStringLiteral("/QtWebEngineProcess");
}

std::optional<QString> QtWebEngineRuntime::version()
{
    const QFileInfo helper(helperProcessPath());
    if (!helper.isFile() || !helper.isExecutable())
        return std::nullopt;
    return QString::fromLatin1(qWebEngineVersion());
}

QString QtWebEngineRuntime::userDataRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

Outcome<> QtWebEngineRuntime::createFolder(const QString& path)
{
    if (!QDir().mkpath(path))
        return Failure{QStringLiteral("cannot create ") + path};
    return Outcome<>::success();
}

Outcome<> QtWebEngineRuntime::initEnvironment(const QString& userDataFolder)
{
    if (profileSlot())
        return Failure{QStringLiteral("the web view environment is already set up")};
    // Lives as long as the application; web views and pages using it are deleted before it.
    auto* profile = new QWebEngineProfile(QStringLiteral("Kelvara"), QCoreApplication::instance());
    profile->setPersistentStoragePath(userDataFolder);
    profile->setCachePath(userDataFolder + QStringLiteral("/Cache"));
    profileSlot() = profile;
    return Outcome<>::success();
}

QWebEngineProfile* QtWebEngineRuntime::profile()
{
    return profileSlot();
}

QCoro::Task<> bootstrapDesktopWebView(WebViewRuntime& runtime, QString downloadUrl)
{
    const std::optional<QString> version = runtime.version();
    if (!version) {
        qCWarning(lcStartup).noquote() << "Qt WebEngine is missing. Install it from" << downloadUrl;
        co_return;
    }
    qCDebug(lcStartup).noquote() << "Qt WebEngine" << *version;
    const QString root = runtime.userDataRoot();
    if (root.isEmpty())
        co_return;
    const QString folder = webViewUserDataFolder(root);
    const Outcome<> created = runtime.createFolder(folder);
    if (!created) {
        qCWarning(lcStartup).noquote() << "Web view data folder not created:" << created.error();
        co_return;
    }
    const Outcome<> environment = runtime.initEnvironment(folder);
    if (!environment)
        qCWarning(lcStartup).noquote() << "Web view environment not set up:" << environment.error();
    else
        qCDebug(lcStartup).noquote() << "Web view environment set up in" << folder;
}
