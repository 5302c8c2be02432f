#pragma once

#include "core/data/services/instruments/framing/nmea_line_framer.h"
#include "core/data/services/instruments/links/serial_port_backend.h"
#include "core/data/services/instruments/models/nmea_source_config.h"
#include "core/utils/outcome.h"
#include "core/utils/rate_limiter.h"
#include "core/utils/timer_source.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class Clock;
class InstrumentsTelemetry;
class OneEvent;
class QTcpSocket;
class QUdpSocket;

// What every instrument link works with. None of it is owned by the link; all of it must
// outlive the links (and the hub) made with it.
struct NmeaLinkContext {
    const Clock& clock;
    TimerSource& timers;
    SerialPortBackend& serialPorts;
    InstrumentsTelemetry& telemetry;
};

// The link to one NMEA source: connects to a TCP server, listens on a UDP port or reads a
// serial port, turns the bytes into trimmed lines and watches that data keeps arriving.
//
// States: disconnected → connecting (attempt running; UDP and serial stay here until their
// first data) → connected; any of them → error on a failed connect, a stream error or end, or
// more than 15 s without data (checked every 10 s). A link in error stays closed until the
// next connectConfig. Connect attempts are queued and never overlap; a newer connect or a
// disconnect makes an older, still waiting attempt stale, and a stale attempt closes what it
// opened and changes nothing else.
class NmeaStreamService : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kTcpConnectTimeout{2000};
    static constexpr std::chrono::milliseconds kHeartbeatInterval{10000};
    static constexpr std::chrono::milliseconds kSilenceLimit{15000};
    static constexpr std::chrono::milliseconds kUdpSenderLogInterval{60'000};
    static constexpr qsizetype kMaxUdpSenders = 1024;

    explicit NmeaStreamService(NmeaLinkContext context, QObject* parent = nullptr);
    ~NmeaStreamService() override;

    // Queues a connect attempt behind the previous one and completes when it has run. On the
    // same endpoint as a connected link nothing changes (a new name, kinds or antenna offsets
    // never reconnect).
    QCoro::Task<> connectConfig(NmeaSourceConfig config);
    // Makes pending attempts stale, stops the watch, closes the link, forgets the
    // configuration and ends in disconnected.
    QCoro::Task<> disconnect();
    // disconnect(), then nothing more is emitted.
    QCoro::Task<> dispose();

    NmeaLinkStatus status() const { return _status; }
    const std::optional<NmeaSourceConfig>& currentConfig() const { return _config; }
    // Number of the newest connect or disconnect.
    int generation() const { return _generation; }

    // The system's serial ports that isUsableSerialPort accepts; empty when listing fails.
    static QStringList listSerialPorts(SerialPortBackend& backend);
    // Not a Bluetooth, debug-console or audio device, and a serial device by name: a Windows
    // "COM" port or a Linux /dev/tty{S,USB,ACM,AMA,...} device.
    static bool isUsableSerialPort(const QString& name);
    // An open port being read, or why not ("Unsupported serial device: ..." for a name
    // isUsableSerialPort refuses, else the system's error text or "open failed").
    static SerialOpenResult openSerialPort(SerialPortBackend& backend, const QString& name, int baudRate);
    // Stops the handle's reader and closes its port (errors ignored); nothing without a handle.
    // The caller disconnects from the handle's signals first if it no longer wants them.
    static QCoro::Task<> closeSerialPort(std::unique_ptr<SerialHandle> handle);

signals:
    // One received line, trimmed and not empty.
    void lineReceived(const QString& line);
    // After every change of status().
    void statusChanged(NmeaLinkStatus status);

private:
    struct DeleteLater {
        void operator()(QObject* object) const;
    };

    QCoro::Task<> connectLocked(NmeaSourceConfig config);
    QCoro::Task<> connectTcp(const NmeaSourceConfig& config, int attempt);
    QCoro::Task<> connectUdp(const NmeaSourceConfig& config, int attempt);
    QCoro::Task<> connectSerial(const NmeaSourceConfig& config, int attempt);
    // Closes sockets and port and empties the line buffer; the watch is left running.
    QCoro::Task<> closeLink();
    // A stream error, a stream end or silence: close, then error.
    void failLink();
    // Logs a sender the UDP socket has not heard from before (rate-limited).
    void noteUdpSender(int port, const QString& sender);

    void onBytes(const QByteArray& bytes, bool streamed);
    void onText(QStringView text);
    void startHeartbeat(bool resetLastData);
    void stopHeartbeat();
    void onHeartbeat();
    void setStatus(NmeaLinkStatus status);
    void trackConnect(const NmeaSourceConfig& config, const QString& outcome, qint64 durationMs,
                      std::optional<QString> error);

    NmeaLinkContext _context;
    NmeaLinkStatus _status = NmeaLinkStatus::disconnected;
    std::optional<NmeaSourceConfig> _config;
    std::unique_ptr<QTcpSocket, DeleteLater> _tcp;
    std::unique_ptr<QUdpSocket, DeleteLater> _udp;
    std::unique_ptr<SerialHandle> _serialHandle;
    NmeaLineFramer _framer;
    // TCP and serial bytes are one stream: a character split over two reads stays whole.
    QStringDecoder _streamDecoder{QStringDecoder::Utf8};
    // Counts closes, so that lines of a piece cut short by a close are not emitted.
    int _readEpoch = 0;
    // The sender addresses the UDP socket has heard from (bounded: forgotten all at once when
    // full). A new sender is logged at most once a minute; the senders the limit kept quiet
    // about are counted in the next line.
    QSet<QString> _udpSenders;
    RateLimiter _udpSenderLog{kUdpSenderLogInterval, _context.clock};
    int _udpSendersUnlogged = 0;
    std::optional<TimerSource::TimerId> _heartbeat;
    std::optional<qint64> _lastDataMicros;
    std::shared_ptr<OneEvent> _pendingConnect;
    int _generation = 0;
    bool _disposed = false;
};
