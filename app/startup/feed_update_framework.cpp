#include "app/startup/feed_update_framework.h"

#include "core/data/net/http_client.h"
#include "core/utils/log_categories.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include <cstdio>

namespace {

using Json = nlohmann::json;

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port(-1) == b.port(-1);
}

} // namespace

FeedUpdateFramework::Options FeedUpdateFramework::defaultOptions()
{
    Options options;
    options.programPath = QCoreApplication::applicationFilePath();
    options.stagingDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/updates");
    options.currentVersion = QVersionNumber::fromString(QCoreApplication::applicationVersion());
    return options;
}

FeedUpdateFramework::FeedUpdateFramework(Options options, TimerSource& timers, QObject* parent)
    : QObject(parent), _options(std::move(options)), _timers(timers)
{
    if (!_options.canReplace)
        _options.canReplace = &FeedUpdateFramework::canReplaceProgram;
}

bool FeedUpdateFramework::canReplaceProgram(const QString& programPath)
{
    const QFileInfo program(programPath);
    return program.isFile() && program.isWritable() && QFileInfo(program.absolutePath()).isWritable();
}

QCoro::Task<Outcome<>> FeedUpdateFramework::initialize(QUrl feedUrl, QStringList args)
{
    if (!feedUrl.isValid() || feedUrl.scheme().isEmpty())
        co_return Failure{QStringLiteral("invalid feed URL")};
    _feedUrl = feedUrl;
    if (DesktopUpdater::hasHookArgument(args))
        qCInfo(lcUpdater)
            << "Update hook: nothing to do here; the system's package manager installs and removes Kelvara";
    // Leftovers of an earlier run that did not get to apply them.
    QDir staging(_options.stagingDir);
    if (staging.exists()) {
        for (const QString& name : staging.entryList(QDir::Files))
            staging.remove(name);
    }
    co_return Outcome<>::success();
}

Outcome<std::vector<FeedRelease>> FeedUpdateFramework::parseFeed(const QByteArray& json, const QUrl& feedUrl)
{
    const Json root = Json::parse(json.constData(), json.constData() + json.size(), nullptr, false);
    if (root.is_discarded() || !root.is_object())
        return Failure{QStringLiteral("the feed is not a JSON object")};
    const auto list = root.find("releases");
    if (list == root.end() || !list->is_array())
        return Failure{QStringLiteral("the feed has no \"releases\" list")};
    std::vector<FeedRelease> releases;
    for (const Json& entry : *list) {
        if (!entry.is_object() || !entry.contains("version") || !entry["version"].is_string() || !entry.contains("url")
            || !entry["url"].is_string() || !entry.contains("sha256") || !entry["sha256"].is_string())
            return Failure{QStringLiteral("a release lacks its version, url or sha256")};
        FeedRelease release;
        release.version = QVersionNumber::fromString(QString::fromStdString(entry["version"].get<std::string>()));
        release.fileUrl = feedUrl.resolved(QUrl(QString::fromStdString(entry["url"].get<std::string>())));
        const QByteArray hex = QByteArray::fromStdString(entry["sha256"].get<std::string>()).toLower();
        release.sha256 = QByteArray::fromHex(hex);
        if (release.version.isNull() || !release.fileUrl.isValid() || hex.size() != 64 || release.sha256.size() != 32
            || release.sha256.toHex() != hex)
            return Failure{QStringLiteral("a release has a malformed version, url or sha256")};
        releases.push_back(std::move(release));
    }
    return releases;
}

QCoro::Task<Outcome<>> FeedUpdateFramework::waitExitThenUpdate()
{
    if (!_feedUrl.isValid())
        co_return Failure{QStringLiteral("the update layer is not initialised")};
    const QUrl feedFile = _feedUrl.resolved(QUrl(QStringLiteral("releases.json")));
    // Connections of their own: one to a feed that never answers (not even its TLS handshake)
    // is closed at the time-out rather than kept for the rest of the run.
    const Outcome<HttpResponse> answer = co_await HttpClient(_timers).get(
        feedFile, {.timeout = _options.feedTimeout, .freshConnection = true, .maxBodyBytes = _options.maxFeedBytes});
    if (!answer)
        co_return Failure{QStringLiteral("update feed unreachable: ") + answer.error()};
    if (answer->status != 200 || !answer->complete())
        co_return Failure{QStringLiteral("update feed answered HTTP %1").arg(answer->status)};
    const Outcome<std::vector<FeedRelease>> releases = parseFeed(answer->body, _feedUrl);
    if (!releases)
        co_return Failure{QStringLiteral("update feed unreadable: ") + releases.error()};

    const FeedRelease* newest = nullptr;
    for (const FeedRelease& release : *releases) {
        if (release.version > _options.currentVersion && (!newest || release.version > newest->version))
            newest = &release;
    }
    if (!newest) {
        qCDebug(lcUpdater) << "Kelvara is up to date";
        co_return Outcome<>::success();
    }
    const FeedRelease release = *newest;
    const QString version = release.version.toString();
    if (!_options.canReplace(_options.programPath)) {
        qCInfo(lcUpdater).noquote() << "Kelvara" << version
                                    << "is available; the system's package manager updates this installation";
        co_return Outcome<>::success();
    }
    if (release.fileUrl.scheme() != QLatin1String("https") && !sameOrigin(release.fileUrl, _feedUrl))
        co_return Failure{QStringLiteral("release %1 is not offered over https").arg(version)};

    const Outcome<HttpResponse> download = co_await HttpClient(_timers).get(
        release.fileUrl,
        {.timeout = _options.downloadTimeout, .freshConnection = true, .maxBodyBytes = _options.maxDownloadBytes});
    if (!download)
        co_return Failure{QStringLiteral("download of %1 failed: ").arg(version) + download.error()};
    if (download->status != 200 || !download->complete())
        co_return Failure{QStringLiteral("download of %1 answered HTTP %2").arg(version).arg(download->status)};
    if (QCryptographicHash::hash(download->body, QCryptographicHash::Sha256) != release.sha256)
        co_return Failure{QStringLiteral("release %1 discarded: its SHA-256 does not match the feed").arg(version)};

    if (!QDir().mkpath(_options.stagingDir))
        co_return Failure{QStringLiteral("cannot create ") + _options.stagingDir};
    const QString staged = _options.stagingDir + QStringLiteral("/kelvara-") + version;
    QSaveFile file(staged);
    if (!file.open(QIODevice::WriteOnly) || file.write(download->body) != download->body.size() || !file.commit())
        co_return Failure{QStringLiteral("cannot store the download in ") + staged};
    QFile::setPermissions(staged, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    _staged = staged;
    qCInfo(lcUpdater).noquote() << "Kelvara" << version
                                << "is downloaded and checked; it replaces this version at exit";
    if (!_applyOnQuit && QCoreApplication::instance()) {
        _applyOnQuit = true;
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
            const Outcome<> applied = applyStagedUpdate();
            if (!applied)
                qCWarning(lcUpdater).noquote() << "Update not applied:" << applied.error();
        });
    }
    co_return Outcome<>::success();
}

Outcome<> FeedUpdateFramework::applyStagedUpdate()
{
    if (!_staged)
        return Outcome<>::success();
    const QString staged = *_staged;
    _staged.reset();
    const QFileInfo program(_options.programPath);
    if (!_options.canReplace(_options.programPath))
        return Failure{QStringLiteral("the program file is not writable any more")};
    // Copied next to the program first (same file system), then renamed over it in one step:
    // the running process keeps its open file, and no half-written program is ever in place.
    const QString next = program.absolutePath() + QStringLiteral("/.") + program.fileName() + QStringLiteral(".update");
    QFile::remove(next);
    if (!QFile::copy(staged, next))
        return Failure{QStringLiteral("cannot write ") + next};
    QFile::setPermissions(next, QFile::permissions(_options.programPath) | QFileDevice::ExeOwner);
    if (std::rename(QFile::encodeName(next).constData(), QFile::encodeName(_options.programPath).constData()) != 0) {
        QFile::remove(next);
        return Failure{QStringLiteral("cannot replace ") + _options.programPath};
    }
    QFile::remove(staged);
    qCInfo(lcUpdater).noquote() << "Update applied to" << _options.programPath;
    return Outcome<>::success();
}
