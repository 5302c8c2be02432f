#pragma once

#include "tests/support/test_support.h"

#include <QHostAddress>
#include <QUdpSocket>

#include <chrono>
#include <memory>

#include <qcoro/qcorotask.h>

namespace LinkTestSupport {

// Runs `task` to its end within `timeout`; answers whether it ended.
inline bool finish(QCoro::Task<> task, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    auto done = std::make_shared<bool>(false);
    task.then([done] { *done = true; });
    return waitUntil([done] { return *done; }, timeout);
}

// Starts `task` without waiting; the flag turns true when it has ended.
inline std::shared_ptr<bool> start(QCoro::Task<> task)
{
    auto done = std::make_shared<bool>(false);
    task.then([done] { *done = true; });
    return done;
}

// A UDP port nothing listens on (taken from the system, then given up).
inline quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    const quint16 port = probe.localPort();
    probe.close();
    return port;
}

// Sends one datagram to a loopback port.
inline void sendDatagram(quint16 port, const QByteArray& bytes)
{
    QUdpSocket sender;
    sender.writeDatagram(bytes, QHostAddress::LocalHost, port);
}

} // namespace LinkTestSupport
