#include "app/shell/support_email.h"

#include "core/utils/log_categories.h"
#include "core/utils/one_event.h"
#include "core/utils/telemetry/package_info.h"
#include "core/utils/uri_encoding.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QSysInfo>
#include <QTimer>

namespace {

// The opener of a desktop session hands the link on and ends at once; one that hangs is given up.
constexpr int kOpenerTimeoutMs = 30'000;

// Logging stays out of the coroutines (GCC cannot build the message logger's function name there).
void logLaunchFailure(const QString& error)
{
    qCDebug(lcApp).noquote() << "External mailto launch failed:" << error;
}

void logHandlerFailure(const QString& link)
{
    qCDebug(lcApp).noquote() << "Could not launch support email:" << link;
}

} // namespace

SupportEmail::Platform SupportEmail::currentPlatform()
{
    Platform platform;
    platform.appName = QCoreApplication::applicationName();
    if (platform.appName.isEmpty())
        platform.appName = QStringLiteral("Kelvara");
    if (const std::optional<PackageInfo> info = PackageInfo::current()) {
        platform.version = info->version;
        platform.build = info->build;
    }
    platform.osName = QSysInfo::kernelType();
    platform.osVersion = QSysInfo::prettyProductName();
    return platform;
}

QString SupportEmail::body(const Platform& platform)
{
    const QStringList lines{
        QStringLiteral("\n\n\n---"),
        QStringLiteral("%1 %2 (%3)").arg(platform.appName, platform.version, platform.build),
        QStringLiteral("%1 %2").arg(platform.osName, platform.osVersion),
    };
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString SupportEmail::encodeMailtoQuery(const QList<QPair<QString, QString>>& pairs)
{
    QStringList parts;
    for (const auto& [key, value] : pairs)
        parts << UriEncoding::encodeComponent(key) + QLatin1Char('=') + UriEncoding::encodeComponent(value);
    return parts.join(QLatin1Char('&'));
}

QString SupportEmail::mailtoLink(const QString& address, const QString& subject, const Platform& platform)
{
    return QStringLiteral("mailto:") + address + QLatin1Char('?')
           + encodeMailtoQuery({{QStringLiteral("subject"), subject}, {QStringLiteral("body"), body(platform)}});
}

QCoro::Task<bool> SupportEmail::openExternally(const QString& link, const QString& program)
{
    return runOpener(link, program);
}

QCoro::Task<bool> SupportEmail::runOpener(QString link, QString program)
{
    // The process and what it answered outlive this coroutine if the caller drops it.
    struct Run {
        QProcess process;
        OneEvent ended;
        bool accepted = false;
    };
    auto run = std::make_shared<Run>();
    // No terminal and nothing added to the environment: the opener inherits ours.
    run->process.setProcessChannelMode(QProcess::ForwardedChannels);
    run->process.setStandardInputFile(QProcess::nullDevice());
    QObject::connect(&run->process, &QProcess::finished, &run->process,
                     [weak = std::weak_ptr<Run>(run)](int code, QProcess::ExitStatus status) {
                         if (auto r = weak.lock()) {
                             r->accepted = status == QProcess::NormalExit && code == 0;
                             r->ended.fire();
                         }
                     });
    QObject::connect(&run->process, &QProcess::errorOccurred, &run->process,
                     [weak = std::weak_ptr<Run>(run)](QProcess::ProcessError error) {
                         auto r = weak.lock();
                         if (!r || error != QProcess::FailedToStart)
                             return;
                         logLaunchFailure(r->process.errorString());
                         r->ended.fire();
                     });
    QTimer::singleShot(kOpenerTimeoutMs, &run->process, [weak = std::weak_ptr<Run>(run)] {
        if (auto r = weak.lock()) {
            r->process.kill();
            r->ended.fire();
        }
    });
    run->process.start(program, QStringList() << link);
    co_await run->ended.wait();
    co_return run->accepted;
}

QCoro::Task<> launchSupportEmail(const QString& address, const QString& subject, const SupportEmail::Openers& openers,
                                 const SupportEmail::Platform& platform)
{
    const QString link = SupportEmail::mailtoLink(address, subject, platform);
    return SupportEmail::launch(link, openers);
}

QCoro::Task<> SupportEmail::launch(QString link, Openers openers)
{
    const QString program = openers.program.isEmpty() ? QString::fromLatin1("xdg-open") : openers.program;
    if (co_await runOpener(link, program))
        co_return;
    const QUrl url(link, QUrl::StrictMode);
    const auto handler = openers.urlHandler ? openers.urlHandler : std::function<bool(const QUrl&)>([](const QUrl& u) {
        return QDesktopServices::openUrl(u);
    });
    if (url.scheme() != QLatin1String("mailto") || !handler(url))
        logHandlerFailure(link);
}
