#pragma once

#include "core/utils/outcome.h"

#include <QUdpSocket>

#include <memory>

// Binds a receive-only UDP socket on any IPv4 address. Made from a native socket, because
// port reuse (SO_REUSEPORT) has no Qt option.
class UdpPortBinder {
public:
    // Up to three tries in a row: two with address reuse, the third with address and port
    // reuse, so a port that another program holds with port reuse can still be shared. The
    // error is that of the last try.
    static Outcome<std::unique_ptr<QUdpSocket>> bindListening(quint16 port);
    // One try.
    static Outcome<std::unique_ptr<QUdpSocket>> bindOnce(quint16 port, bool reusePort);
};
