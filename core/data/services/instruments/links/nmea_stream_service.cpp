#include "core/data/services/instruments/links/nmea_stream_service.h"

#include "core/data/services/instruments/links/serial_port_backend.h"
#include "core/data/services/instruments/links/udp_port_binder.h"
#include "core/data/services/instruments/telemetry/instruments_telemetry.h"
#include "core/utils/async/detach.h"
#include "core/utils/clock.h"
#include "core/utils/log_categories.h"
#include "core/utils/one_event.h"

#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QUdpSocket>

#include <exception>
#include <utility>

namespace {

const char* const kExcludedSerialNames[] = {"bluetooth",     "wlan-debug", "debug-console",
                                            "incoming-port", "bose",       "airpods"};
// Serial device name stems under /dev on Linux: on-board UARTs, USB adapters, USB modems
// (CDC ACM), ARM board UARTs and the usual vendor drivers.
const char* const kSerialDeviceStems[] = {"ttyS",   "ttyUSB", "ttyACM",   "ttyAMA", "ttymxc", "ttyO",
                                          "ttySAC", "ttyTHS", "ttyXRUSB", "ttyMFD", "ttyHS",  "ttyLP"};

// Fires `event` when it goes, so a waiter is resumed on every way out of a scope.
struct FireOnExit {
    std::shared_ptr<OneEvent> event;
    ~FireOnExit() { event->fire(); }
};

// Waits until `socket` is connected, has failed, or `timeout` has passed on `timers`.
QCoro::Task<bool> waitForConnected(QTcpSocket* socket, TimerSource& timers, std::chrono::milliseconds timeout)
{
    auto settled = std::make_shared<OneEvent>();
    QObject context;
    QObject::connect(socket, &QTcpSocket::connected, &context, [settled] { settled->fire(); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, &context, [settled] { settled->fire(); });
    const TimerSource::TimerId timer = timers.start(timeout, &context, [settled] { settled->fire(); });
    co_await settled->wait();
    timers.cancel(timer);
    co_return socket->state() == QAbstractSocket::ConnectedState;
}

QString outcomeFor(NmeaLinkStatus status)
{
    switch (status) {
    case NmeaLinkStatus::connected:
        return QStringLiteral("connected");
    case NmeaLinkStatus::connecting:
        return QStringLiteral("listening");
    case NmeaLinkStatus::disconnected:
        return QStringLiteral("disconnected");
    case NmeaLinkStatus::error:
        break;
    }
    return QStringLiteral("error");
}

} // namespace

void NmeaStreamService::DeleteLater::operator()(QObject* object) const
{
    // Sockets may be closed from inside their own signals; they go once those have returned.
    object->disconnect();
    object->deleteLater();
}

NmeaStreamService::NmeaStreamService(NmeaLinkContext context, QObject* parent) : QObject(parent), _context(context) {}

NmeaStreamService::~NmeaStreamService()
{
    // Nothing of a link that is going may reach its listeners any more.
    _disposed = true;
    stopHeartbeat();
    if (_tcp) {
        _tcp->disconnect(this);
        _tcp->abort();
    }
    if (_serialHandle)
        _serialHandle->disconnect(this);
    // A reader not closed by disconnect() stops in its own destructor.
}

QCoro::Task<> NmeaStreamService::connectConfig(NmeaSourceConfig config)
{
    std::shared_ptr<OneEvent> previous = std::exchange(_pendingConnect, std::make_shared<OneEvent>());
    const FireOnExit done{_pendingConnect};
    QPointer<NmeaStreamService> self(this);
    if (previous)
        co_await previous->wait();
    if (!self)
        co_return;
    try {
        co_await connectLocked(config);
    } catch (const std::exception& error) {
        if (self) {
            const QString text = QString::fromLocal8Bit(error.what());
            trackConnect(config, QStringLiteral("error"), 0, text);
            _context.telemetry.trackException(TrackedError::from(error), QStringLiteral("instruments.connect"));
            // Down until the next attempt, which closes whatever this one left open.
            setStatus(NmeaLinkStatus::error);
        }
        throw;
    }
}

QCoro::Task<> NmeaStreamService::connectLocked(NmeaSourceConfig config)
{
    if (_status == NmeaLinkStatus::connected && _config && _config->sameEndpoint(config)) {
        trackConnect(config, QStringLiteral("skipped_same"), 0, std::nullopt);
        co_return;
    }
    const int attempt = ++_generation;
    const qint64 startMicros = _context.clock.nowMicros();
    QPointer<NmeaStreamService> self(this);
    co_await closeLink();
    if (!self || attempt != _generation)
        co_return;
    _config = config;

    if (!config.hasValidEndpoint()) {
        setStatus(NmeaLinkStatus::error);
        trackConnect(config, QStringLiteral("invalid_endpoint"), 0, QStringLiteral("invalid_endpoint"));
        co_return;
    }
    setStatus(NmeaLinkStatus::connecting);
    switch (config.transport) {
    case NmeaTransport::tcp:
        co_await connectTcp(config, attempt);
        break;
    case NmeaTransport::udp:
        co_await connectUdp(config, attempt);
        break;
    case NmeaTransport::serial:
        co_await connectSerial(config, attempt);
        break;
    }
    if (!self || attempt != _generation)
        co_return;
    const qint64 durationMs = (_context.clock.nowMicros() - startMicros) / 1000;
    const QString outcome = outcomeFor(_status);
    trackConnect(config, outcome, durationMs,
                 _status == NmeaLinkStatus::error ? std::optional<QString>(QStringLiteral("connect_failed"))
                                                  : std::nullopt);
}

QCoro::Task<> NmeaStreamService::connectTcp(const NmeaSourceConfig& config, int attempt)
{
    std::unique_ptr<QTcpSocket, DeleteLater> socket(new QTcpSocket);
    socket->connectToHost(config.host, quint16(config.port));
    QPointer<NmeaStreamService> self(this);
    const bool connected = co_await waitForConnected(socket.get(), _context.timers, kTcpConnectTimeout);
    if (!self || attempt != _generation) {
        socket->abort();
        co_return;
    }
    if (!connected) {
        qCInfo(lcInstruments) << "TCP connect to" << config.host << config.port << "failed:" << socket->errorString();
        socket->abort();
        setStatus(NmeaLinkStatus::error);
        co_await closeLink();
        co_return;
    }
    _tcp = std::move(socket);
    _streamDecoder.resetState();
    setStatus(NmeaLinkStatus::connected);
    const int epoch = _readEpoch;
    QTcpSocket* tcp = _tcp.get();
    connect(tcp, &QTcpSocket::readyRead, this, [this, tcp] { onBytes(tcp->readAll(), true); });
    // A peer that closes reports the end of the stream (and RemoteHostClosedError); both fail
    // the link the same way, once.
    connect(tcp, &QTcpSocket::errorOccurred, this, [this] { failLink(); });
    connect(tcp, &QTcpSocket::disconnected, this, [this] { failLink(); });
    startHeartbeat(true);
    if (epoch == _readEpoch && tcp->bytesAvailable() > 0)
        onBytes(tcp->readAll(), true);
}

QCoro::Task<> NmeaStreamService::connectUdp(const NmeaSourceConfig& config, int attempt)
{
    Outcome<std::unique_ptr<QUdpSocket>> bound = UdpPortBinder::bindListening(quint16(config.port));
    if (attempt != _generation)
        co_return;
    if (!bound) {
        qCInfo(lcInstruments) << "UDP bind of port" << config.port << "failed:" << bound.error();
        setStatus(NmeaLinkStatus::error);
        co_await closeLink();
        co_return;
    }
    _udp.reset(bound->release());
    QUdpSocket* udp = _udp.get();
    const int port = config.port;
    connect(udp, &QUdpSocket::readyRead, this, [this, udp, port] {
        const int epoch = _readEpoch;
        while (epoch == _readEpoch && udp->hasPendingDatagrams()) {
            const QNetworkDatagram datagram = udp->receiveDatagram();
            noteUdpSender(port, datagram.senderAddress().toString());
            onBytes(datagram.data(), false);
        }
    });
    connect(udp, &QUdpSocket::errorOccurred, this, [this] { failLink(); });
    _lastDataMicros = _context.clock.nowMicros();
    startHeartbeat(false);
}

QCoro::Task<> NmeaStreamService::connectSerial(const NmeaSourceConfig& config, int attempt)
{
    SerialOpenResult opened = openSerialPort(_context.serialPorts, config.serialPort, config.baudRate);
    if (attempt != _generation) {
        if (opened)
            co_await closeSerialPort(std::move(*opened));
        co_return;
    }
    if (!opened) {
        qCInfo(lcInstruments) << "Serial port" << config.serialPort << "did not open:" << opened.error();
        setStatus(NmeaLinkStatus::error);
        trackConnect(config, QStringLiteral("error"), 0,
                     opened.error().isEmpty() ? QStringLiteral("serial_open_failed") : opened.error());
        co_await closeLink();
        co_return;
    }
    _serialHandle = std::move(*opened);
    _streamDecoder.resetState();
    SerialHandle* reader = _serialHandle.get();
    connect(reader, &SerialHandle::bytesReceived, this, [this](const QByteArray& bytes) { onBytes(bytes, true); });
    connect(reader, &SerialHandle::failed, this, [this](const QString& error) {
        qCInfo(lcInstruments) << "Serial port read failed:" << error;
        failLink();
    });
    connect(reader, &SerialHandle::finished, this, [this] { failLink(); });
    _lastDataMicros = _context.clock.nowMicros();
    startHeartbeat(false);
}

QCoro::Task<> NmeaStreamService::closeLink()
{
    ++_readEpoch;
    _framer.clear();
    _streamDecoder.resetState();
    if (_tcp) {
        _tcp->disconnect(this);
        _tcp->abort();
        _tcp.reset();
    }
    if (_udp) {
        _udp->disconnect(this);
        _udp->close();
        _udp.reset();
    }
    _udpSenders.clear();
    if (_serialHandle)
        _serialHandle->disconnect(this);
    co_await closeSerialPort(std::move(_serialHandle));
}

void NmeaStreamService::noteUdpSender(int port, const QString& sender)
{
    // So a user can see which device feeds the port, without the log filling up with every
    // datagram, nor with every address of whoever floods the port.
    if (_udpSenders.contains(sender))
        return;
    if (_udpSenders.size() >= kMaxUdpSenders)
        _udpSenders.clear();
    _udpSenders.insert(sender);
    ++_udpSendersUnlogged;
    _udpSenderLog.run([&] {
        const int others = std::exchange(_udpSendersUnlogged, 0) - 1;
        if (others > 0)
            qCInfo(lcInstruments).noquote() << "UDP port" << port << "receiving from" << sender << "and" << others
                                            << "other new senders since the last such line";
        else
            qCInfo(lcInstruments).noquote() << "UDP port" << port << "receiving from" << sender;
    });
}

void NmeaStreamService::failLink()
{
    stopHeartbeat();
    const int generation = _generation;
    QPointer<NmeaStreamService> self(this);
    detach(
        [](QPointer<NmeaStreamService> link, int generation) -> QCoro::Task<> {
            if (!link)
                co_return;
            co_await link->closeLink();
            // A connect or disconnect that began meanwhile owns the status now.
            if (link && link->_generation == generation)
                link->setStatus(NmeaLinkStatus::error);
        }(self, generation),
        QStringLiteral("closing a failed instrument link"));
}

void NmeaStreamService::onBytes(const QByteArray& bytes, bool streamed)
{
    if (bytes.isEmpty())
        return;
    // Malformed UTF-8 becomes the replacement character on every transport; a garbled byte
    // costs its sentence's checksum, never the link.
    const QString text = streamed ? _streamDecoder.decode(bytes) : QString::fromUtf8(bytes);
    onText(text);
}

void NmeaStreamService::onText(QStringView text)
{
    if (text.isEmpty())
        return;
    _lastDataMicros = _context.clock.nowMicros();
    if (_status == NmeaLinkStatus::connecting)
        setStatus(NmeaLinkStatus::connected);
    const int epoch = _readEpoch;
    QPointer<NmeaStreamService> self(this);
    _framer.push(text, [&](QStringView line, qint64) {
        // A listener may disconnect or delete the link; the rest of the piece then goes.
        if (self && epoch == _readEpoch && !_disposed)
            emit lineReceived(line.toString());
    });
}

void NmeaStreamService::startHeartbeat(bool resetLastData)
{
    if (resetLastData)
        _lastDataMicros = _context.clock.nowMicros();
    stopHeartbeat();
    _heartbeat = _context.timers.start(kHeartbeatInterval, this, [this] { onHeartbeat(); });
}

void NmeaStreamService::stopHeartbeat()
{
    if (_heartbeat)
        _context.timers.cancel(*std::exchange(_heartbeat, std::nullopt));
}

void NmeaStreamService::onHeartbeat()
{
    _heartbeat = _context.timers.start(kHeartbeatInterval, this, [this] { onHeartbeat(); });
    const qint64 limitMicros = std::chrono::duration_cast<std::chrono::microseconds>(kSilenceLimit).count();
    if (_lastDataMicros && _context.clock.nowMicros() - *_lastDataMicros > limitMicros) {
        qCInfo(lcInstruments) << "No data from" << (_config ? _config->endpointLabel() : QString())
                              << "for more than 15 s";
        failLink();
    }
}

QCoro::Task<> NmeaStreamService::disconnect()
{
    ++_generation;
    stopHeartbeat();
    QPointer<NmeaStreamService> self(this);
    co_await closeLink();
    if (!self)
        co_return;
    _config.reset();
    setStatus(NmeaLinkStatus::disconnected);
}

QCoro::Task<> NmeaStreamService::dispose()
{
    QPointer<NmeaStreamService> self(this);
    co_await disconnect();
    if (self)
        _disposed = true;
}

void NmeaStreamService::setStatus(NmeaLinkStatus status)
{
    if (status == _status)
        return;
    const NmeaLinkStatus previous = std::exchange(_status, status);
    if (!_disposed)
        emit statusChanged(status);
    if (_config) {
        _context.telemetry.trackLinkStatus({_config->host, _config->port, NmeaEnums::name(previous),
                                            NmeaEnums::name(status), NmeaEnums::name(_config->transport)});
    }
}

void NmeaStreamService::trackConnect(const NmeaSourceConfig& config, const QString& outcome, qint64 durationMs,
                                     std::optional<QString> error)
{
    InstrumentsConnectRecord record;
    record.transport = NmeaEnums::name(config.transport);
    record.outcome = outcome;
    record.durationMs = durationMs;
    record.port = config.port;
    if (config.transport == NmeaTransport::serial)
        record.baudRate = config.baudRate;
    record.host = config.host;
    record.error = std::move(error);
    _context.telemetry.trackConnect(record);
}

QStringList NmeaStreamService::listSerialPorts(SerialPortBackend& backend)
{
    const Outcome<QStringList> ports = backend.listPorts();
    if (!ports) {
        qCInfo(lcInstruments) << "Listing serial ports failed:" << ports.error();
        return {};
    }
    QStringList usable;
    for (const QString& name : *ports) {
        if (isUsableSerialPort(name))
            usable.append(name);
    }
    return usable;
}

bool NmeaStreamService::isUsableSerialPort(const QString& name)
{
    const QString lower = name.toLower();
    for (const char* excluded : kExcludedSerialNames) {
        if (lower.contains(QLatin1String(excluded)))
            return false;
    }
    if (lower.startsWith(QLatin1String("com")))
        return true;
    if (!name.startsWith(QLatin1String("/dev/")))
        return false;
    const QString device = name.mid(5);
    for (const char* stem : kSerialDeviceStems) {
        const QLatin1String s(stem);
        if (device.startsWith(s) && device.size() > s.size() && device.at(s.size()).isDigit())
            return true;
    }
    return false;
}

SerialOpenResult NmeaStreamService::openSerialPort(SerialPortBackend& backend, const QString& name, int baudRate)
{
    if (!isUsableSerialPort(name))
        return Failure{QStringLiteral("Unsupported serial device: ") + name};
    SerialOpenResult opened = backend.open(name, baudRate);
    if (!opened && opened.error().isEmpty())
        return Failure{QStringLiteral("open failed")};
    return opened;
}

QCoro::Task<> NmeaStreamService::closeSerialPort(std::unique_ptr<SerialHandle> handle)
{
    if (handle)
        co_await handle->close();
}
