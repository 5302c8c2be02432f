#include "core/data/services/instruments/links/serial_port_backend.h"

#include "core/utils/one_event.h"

#include <QPointer>
#include <QThread>

#include <atomic>

#include <libserialport.h>

namespace {

// How long one blocking read waits before it looks at the stop flag again.
constexpr unsigned kReadWaitMs = 100;
constexpr std::size_t kReadChunk = 4096;

QString lastErrorOr(const QString& fallback)
{
    char* message = sp_last_error_message();
    QString text = message ? QString::fromLocal8Bit(message).trimmed() : QString();
    sp_free_error_message(message);
    return text.isEmpty() ? fallback : text;
}

void closeAndFree(sp_port* port)
{
    sp_close(port);
    sp_free_port(port);
}

class LibSerialPortHandle final : public SerialHandle {
public:
    explicit LibSerialPortHandle(sp_port* port) : _port(port)
    {
        _thread.reset(QThread::create([this] { readLoop(); }));
        _thread->setObjectName(QStringLiteral("serial reader"));
        _thread->start();
    }

    ~LibSerialPortHandle() override
    {
        // close() was not awaited: stop the reader here, waiting at most one read period.
        _stop.store(true);
        if (_thread) {
            _thread->wait();
            _thread.reset();
        }
        if (_port)
            closeAndFree(std::exchange(_port, nullptr));
    }

    QCoro::Task<> close() override
    {
        _closing = true;
        _stop.store(true);
        if (_thread && !_thread->isFinished()) {
            auto ended = std::make_shared<OneEvent>();
            QObject::connect(_thread.get(), &QThread::finished, this, [ended] { ended->fire(); });
            QPointer<LibSerialPortHandle> self(this);
            if (!_thread->isFinished())
                co_await ended->wait();
            if (!self)
                co_return;
        }
        if (_thread) {
            _thread->wait();
            _thread.reset();
        }
        if (_port)
            closeAndFree(std::exchange(_port, nullptr));
    }

private:
    // On the reader thread: only the port and the stop flag are touched here; everything
    // else is posted to the owner's thread, where a closing reader drops it.
    void readLoop()
    {
        QByteArray buffer(qsizetype(kReadChunk), Qt::Uninitialized);
        while (!_stop.load()) {
            const sp_return n = sp_blocking_read_next(_port, buffer.data(), kReadChunk, kReadWaitMs);
            if (n > 0) {
                post([bytes = QByteArray(buffer.constData(), n)](LibSerialPortHandle* r) {
                    emit r->bytesReceived(bytes);
                });
            } else if (n < 0) {
                const QString error = lastErrorOr(QStringLiteral("read failed"));
                post([error](LibSerialPortHandle* r) { emit r->failed(error); });
                return;
            }
        }
    }

    template <typename F>
    void post(F&& deliver)
    {
        QMetaObject::invokeMethod(
            this,
            [this, deliver = std::forward<F>(deliver)] {
                if (!_closing)
                    deliver(this);
            },
            Qt::QueuedConnection);
    }

    sp_port* _port;
    std::atomic<bool> _stop{false};
    bool _closing = false;
    std::unique_ptr<QThread> _thread;
};

} // namespace

Outcome<QStringList> LibSerialPortBackend::listPorts()
{
    sp_port** ports = nullptr;
    if (sp_list_ports(&ports) != SP_OK)
        return Failure{lastErrorOr(QStringLiteral("listing serial ports failed"))};
    QStringList names;
    for (sp_port** p = ports; p && *p; ++p)
        names.append(QString::fromLocal8Bit(sp_get_port_name(*p)));
    sp_free_port_list(ports);
    return names;
}

SerialOpenResult LibSerialPortBackend::open(const QString& name, int baudRate)
{
    const QByteArray path = name.toLocal8Bit();
    sp_port* port = nullptr;
    if (sp_get_port_by_name(path.constData(), &port) != SP_OK || !port)
        return Failure{lastErrorOr(QStringLiteral("open failed"))};
    if (sp_open(port, SP_MODE_READ) != SP_OK) {
        const QString error = lastErrorOr(QStringLiteral("open failed"));
        sp_free_port(port);
        return Failure{error};
    }
    if (sp_set_baudrate(port, baudRate) != SP_OK || sp_set_bits(port, 8) != SP_OK
        || sp_set_parity(port, SP_PARITY_NONE) != SP_OK || sp_set_stopbits(port, 1) != SP_OK
        || sp_set_flowcontrol(port, SP_FLOWCONTROL_NONE) != SP_OK) {
        const QString error = lastErrorOr(QStringLiteral("configuring the port failed"));
        closeAndFree(port);
        return Failure{error};
    }
    return std::unique_ptr<SerialHandle>(std::make_unique<LibSerialPortHandle>(port));
}

LibSerialPortBackend& LibSerialPortBackend::instance()
{
    static LibSerialPortBackend backend;
    return backend;
}
