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
#include <utility>

namespace {

using Json = nlohmann::ordered_json;

const QByteArray kEmptyResult = QByteArrayLiteral("null\n");

QByteArray openCall(const QString& path)
{
    const Json call{{"method", DesktopGpxIntake::kOpenMethod.toStdString()}, {"arguments", path.toStdString()}};
    return QByteArray::fromStdString(call.dump()) + '\n';
}

QByteArray activateCall()
{
    const Json call{{"method", DesktopGpxIntake::kActivateMethod.toStdString()}, {"arguments", nullptr}};
    return QByteArray::fromStdString(call.dump()) + '\n';
}

// Whether an instance takes connections on `serverName`. A local socket connects at once or
// fails at once (a busy instance's connections wait in its backlog), so this blocks for no
// longer than the system call.
bool instanceAnswers(const QString& serverName)
{
    QLocalSocket probe;
    probe.connectToServer(serverName);
    const bool connected = probe.waitForConnected(1000);
    probe.abort();
    return connected;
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

QString DesktopGpxIntake::serverNameFor(const QString& dataFolder)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    const QString key = QDir::cleanPath(QFileInfo(dataFolder).absoluteFilePath());
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QDir(folder).filePath(QStringLiteral("kelvara-gpx-") + QString::fromLatin1(digest));
}

DesktopGpxIntake::DesktopGpxIntake(QString serverName, QObject* parent)
    : QObject(parent), _serverName(std::move(serverName))
{
}

DesktopGpxIntake::~DesktopGpxIntake() = default;

Outcome<> DesktopGpxIntake::claim()
{
    if (_server)
        return Outcome<>::success();
    // Asked before listening: with user-only access the server is made aside and moved over
    // the name, which would take the name from a live instance too.
    if (instanceAnswers(_serverName)) {
        qCWarning(lcSharing).noquote() << "GPX channel" << _serverName << "belongs to a running instance; not replaced";
        return Failure{QStringLiteral("another instance listens on %1").arg(_serverName)};
    }
    // Nobody answers on it: at most a socket a crashed instance left behind.
    QLocalServer::removeServer(_serverName);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(_serverName)) {
        const QString error = server->errorString();
        delete server;
        qCWarning(lcSharing).noquote() << "GPX channel not opened on" << _serverName << ":" << error;
        return Failure{QStringLiteral("cannot listen on %1: %2").arg(_serverName, error)};
    }
    _server = server;
    connect(_server, &QLocalServer::newConnection, this, &DesktopGpxIntake::_accept);
    return Outcome<>::success();
}

Outcome<> DesktopGpxIntake::listen(const QStringList& arguments, PathHandler onPath)
{
    _onPath = std::move(onPath);
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (isGpxPath(arguments.at(i)))
            _onPath(arguments.at(i));
    }
    for (const QString& path : std::exchange(_waiting, {}))
        _onPath(path);
    return claim();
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
    if (method == call.end() || !method->is_string())
        return;
    const QString name = QString::fromStdString(method->get<std::string>());
    if (name == kActivateMethod) {
        emit activationRequested();
        return;
    }
    if (name != kOpenMethod || argument == call.end() || !argument->is_string())
        return;
    const QString path = QString::fromStdString(argument->get<std::string>());
    if (!isGpxPath(path))
        return;
    if (_onPath)
        _onPath(path);
    else
        _waiting.append(path);
}

QCoro::Task<DesktopGpxIntake::HandOver> DesktopGpxIntake::handOver(QString serverName, QStringList paths,
                                                                   std::chrono::milliseconds timeout,
                                                                   TimerSource& timers)
{
    OneEvent done;
    HandOver result = HandOver::handedOver;
    QString why;
    qsizetype answered = 0;
    bool connected = false;
    const qsizetype calls = paths.isEmpty() ? 1 : paths.size();
    // Declared last, so it goes first: no signal of it reaches the state above after that is gone.
    auto socket = std::make_unique<QLocalSocket>();
    const auto finish = [&](HandOver outcome, const QString& cause = {}) {
        if (done.hasFired())
            return;
        result = outcome;
        why = cause;
        done.fire();
    };
    QObject::connect(socket.get(), &QLocalSocket::connected, socket.get(), [&] {
        connected = true;
        if (paths.isEmpty())
            socket->write(activateCall());
        for (const QString& path : paths)
            socket->write(openCall(path));
    });
    QObject::connect(socket.get(), &QLocalSocket::readyRead, socket.get(), [&] {
        while (socket->canReadLine()) {
            socket->readLine();
            if (++answered >= calls)
                finish(HandOver::handedOver);
        }
    });
    // Refused or not there before connecting: nobody runs. Closed after connecting: the
    // instance took the calls and went without answering them.
    QObject::connect(socket.get(), &QLocalSocket::errorOccurred, socket.get(),
                     [&] { finish(connected ? HandOver::noAnswer : HandOver::noInstance, socket->errorString()); });
    const TimerSource::TimerId timer = timers.start(timeout, socket.get(), [&] {
        finish(HandOver::noAnswer, QStringLiteral("no answer within %1 ms").arg(timeout.count()));
    });
    socket->connectToServer(serverName);
    co_await done.wait();
    timers.cancel(timer);
    // Nobody listening is the usual start and goes unlogged: the socket's error text for it
    // ("Invalid name") would read as a fault.
    if (result == HandOver::noAnswer)
        qCInfo(lcSharing).noquote() << "GPX channel" << serverName << ":" << why;
    else if (result == HandOver::handedOver)
        socket->disconnectFromServer();
    co_return result;
}
