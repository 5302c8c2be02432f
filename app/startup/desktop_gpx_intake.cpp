#include "app/startup/desktop_gpx_intake.h"

#include "core/utils/log_categories.h"
#include "core/utils/one_event.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <nlohmann/json.hpp>

#include <memory>

namespace {

using Json = nlohmann::ordered_json;

const QByteArray kEmptyResult = QByteArrayLiteral("null\n");

QByteArray openCall(const QString& path)
{
    const Json call{{"method", DesktopGpxIntake::kOpenMethod.toStdString()}, {"arguments", path.toStdString()}};
    return QByteArray::fromStdString(call.dump()) + '\n';
}

} // namespace

bool DesktopGpxIntake::isGpxPath(const QString& path)
{
    return path.toLower().endsWith(QLatin1String(".gpx"));
}

QStringList DesktopGpxIntake::gpxArguments(const QStringList& arguments)
{
    QStringList paths;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (isGpxPath(arguments.at(i)))
            paths.append(QFileInfo(arguments.at(i)).absoluteFilePath());
    }
    return paths;
}

QString DesktopGpxIntake::serverNameFor(const QString& deploymentPath)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    const QString key = QDir::cleanPath(QFileInfo(deploymentPath).absoluteFilePath());
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QDir(folder).filePath(QStringLiteral("kelvara-gpx-") + QString::fromLatin1(digest));
}

DesktopGpxIntake::DesktopGpxIntake(QString serverName, QObject* parent)
    : QObject(parent), _serverName(std::move(serverName))
{
}

DesktopGpxIntake::~DesktopGpxIntake() = default;

Outcome<> DesktopGpxIntake::listen(const QStringList& arguments, PathHandler onPath)
{
    _onPath = std::move(onPath);
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (isGpxPath(arguments.at(i)))
            _onPath(arguments.at(i));
    }

    if (_server)
        return Outcome<>::success();
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(_serverName)) {
        // No instance answered on this name (the caller asked first), so a socket file there is
        // one a crashed instance left behind.
        QLocalServer::removeServer(_serverName);
        if (!server->listen(_serverName)) {
            const QString error = server->errorString();
            delete server;
            qCWarning(lcSharing).noquote() << "GPX channel not opened on" << _serverName << ":" << error;
            return Failure{QStringLiteral("cannot listen on %1: %2").arg(_serverName, error)};
        }
    }
    _server = server;
    connect(_server, &QLocalServer::newConnection, this, &DesktopGpxIntake::_accept);
    return Outcome<>::success();
}

void DesktopGpxIntake::_accept()
{
    while (QLocalSocket* socket = _server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { _readCalls(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        _readCalls(socket);
    }
}

void DesktopGpxIntake::_readCalls(QLocalSocket* socket)
{
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine(kMaxCallBytes + 1);
        if (!line.endsWith('\n')) {
            qCWarning(lcSharing) << "GPX channel: a call longer than" << kMaxCallBytes << "bytes; connection closed";
            socket->abort();
            return;
        }
        _handleCall(line.chopped(1));
        socket->write(kEmptyResult);
    }
    if (socket->bytesAvailable() > kMaxCallBytes) {
        qCWarning(lcSharing) << "GPX channel: a call longer than" << kMaxCallBytes << "bytes; connection closed";
        socket->abort();
    }
}

void DesktopGpxIntake::_handleCall(const QByteArray& line)
{
    const Json call = Json::parse(line.constData(), line.constData() + line.size(), nullptr, false);
    if (!call.is_object())
        return;
    const auto method = call.find("method");
    const auto argument = call.find("arguments");
    if (method == call.end() || !method->is_string() || argument == call.end() || !argument->is_string())
        return;
    if (QString::fromStdString(method->get<std::string>()) != kOpenMethod)
        return;
    const QString path = QString::fromStdString(argument->get<std::string>());
    if (isGpxPath(path) && _onPath)
        _onPath(path);
}

QCoro::Task<Outcome<>> DesktopGpxIntake::handOver(QString serverName, QStringList paths,
                                                  std::chrono::milliseconds timeout, TimerSource& timers)
{
    OneEvent done;
    QString failure;
    qsizetype answered = 0;
    // Declared last, so it goes first: no signal of it reaches the state above after that is gone.
    auto socket = std::make_unique<QLocalSocket>();
    const auto finish = [&done, &failure](const QString& why = {}) {
        if (done.hasFired())
            return;
        failure = why;
        done.fire();
    };
    QObject::connect(socket.get(), &QLocalSocket::connected, socket.get(), [&] {
        for (const QString& path : paths)
            socket->write(openCall(path));
        if (paths.isEmpty())
            finish();
    });
    QObject::connect(socket.get(), &QLocalSocket::readyRead, socket.get(), [&] {
        while (socket->canReadLine()) {
            socket->readLine();
            if (++answered >= paths.size())
                finish();
        }
    });
    QObject::connect(socket.get(), &QLocalSocket::errorOccurred, socket.get(), [&] { finish(socket->errorString()); });
    const TimerSource::TimerId timer = timers.start(timeout, socket.get(), [&] {
        finish(QStringLiteral("no answer within %1 ms").arg(timeout.count()));
    });
    socket->connectToServer(serverName);
    co_await done.wait();
    timers.cancel(timer);
    if (!failure.isEmpty())
        co_return Failure{QStringLiteral("GPX channel %1: %2").arg(serverName, failure)};
    socket->disconnectFromServer();
    co_return Outcome<>::success();
}
