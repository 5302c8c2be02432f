#pragma once

#include "core/data/services/instruments/links/serial_port_backend.h"
#include "core/utils/one_event.h"

#include <QPointer>

#include <memory>
#include <stdexcept>

// A serial backend whose ports a test scripts: which names open, what each open port
// delivers, and when a close completes.
class ScriptedSerialBackend final : public SerialPortBackend {
public:
    class Reader final : public SerialHandle {
    public:
        explicit Reader(ScriptedSerialBackend& backend) : _backend(backend) {}

        QCoro::Task<> close() override
        {
            ++_backend.closesStarted;
            if (_backend.holdCloses) {
                auto release = _backend._closeRelease;
                co_await release->wait();
            }
            ++_backend.closesDone;
        }

        void deliver(const QByteArray& bytes) { emit bytesReceived(bytes); }
        void fail(const QString& error) { emit failed(error); }
        void end() { emit finished(); }

    private:
        ScriptedSerialBackend& _backend;
    };

    Outcome<QStringList> listPorts() override
    {
        if (listFails)
            return Failure{QStringLiteral("no port list")};
        return ports;
    }

    SerialOpenResult open(const QString& name, int baudRate) override
    {
        opens.append({name, baudRate});
        if (openThrows)
            throw std::runtime_error("serial backend fault");
        if (!openError.isNull())
            return Failure{openError};
        auto reader = std::make_unique<Reader>(*this);
        lastReader = reader.get();
        return std::unique_ptr<SerialHandle>(std::move(reader));
    }

    // Lets every close that waits, and every later one, complete.
    void releaseCloses()
    {
        holdCloses = false;
        _closeRelease->fire();
    }

    QStringList ports;
    bool listFails = false;
    // Set (even to an empty text) to make every open fail with it.
    QString openError;
    // While set, every open throws (a fault in the backend rather than a port that fails).
    bool openThrows = false;
    // While set, a close waits for releaseCloses().
    bool holdCloses = false;
    QList<QPair<QString, int>> opens;
    int closesStarted = 0;
    int closesDone = 0;
    QPointer<Reader> lastReader;

private:
    std::shared_ptr<OneEvent> _closeRelease = std::make_shared<OneEvent>();
};
