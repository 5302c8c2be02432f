#pragma once

#include "core/utils/outcome.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

#include <qcoro/qcorotask.h>

// An open serial port and the reader that produces its byte stream. Its bytes arrive in order
// as bytesReceived on the thread that opened it; a read error ends the stream with failed, the
// end of the port with finished.
class SerialHandle : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Stops reading, waits until the reader has let go of the port, then closes the port.
    // Nothing is emitted once this has begun. Errors while closing are ignored.
    virtual QCoro::Task<> close() = 0;

signals:
    void bytesReceived(const QByteArray& bytes);
    void failed(const QString& error);
    void finished();
};

// An open port with its byte stream (the handle's signals), or the error text.
using SerialOpenResult = Outcome<std::unique_ptr<SerialHandle>>;

// The system's serial ports: listing and opening (8 data bits, no parity, 1 stop bit, no flow
// control, read only). The link reaches ports only through this, so that its logic is tested
// with a scripted backend.
class SerialPortBackend {
public:
    virtual ~SerialPortBackend() = default;

    // The system's port names; a failure when the system cannot list them.
    virtual Outcome<QStringList> listPorts() = 0;
    // An open port being read, or the system's error text.
    virtual SerialOpenResult open(const QString& name, int baudRate) = 0;
};

// libserialport: each open port is read by a thread of its own that waits for bytes and hands
// them to the opening thread's event loop.
class LibSerialPortBackend final : public SerialPortBackend {
public:
    Outcome<QStringList> listPorts() override;
    SerialOpenResult open(const QString& name, int baudRate) override;

    static LibSerialPortBackend& instance();
};
