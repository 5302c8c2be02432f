#include "core/data/services/instruments/links/udp_port_binder.h"

#include <cerrno>
#include <cstring>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString systemError(const char* step)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(step), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

Outcome<std::unique_ptr<QUdpSocket>> UdpPortBinder::bindOnce(quint16 port, bool reusePort)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return Failure{systemError("socket")};
    const int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0
        || (reusePort && ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0)) {
        const QString error = systemError("setsockopt");
        ::close(fd);
        return Failure{error};
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const QString error = systemError("bind");
        ::close(fd);
        return Failure{error};
    }
    auto socket = std::make_unique<QUdpSocket>();
    if (!socket->setSocketDescriptor(fd, QAbstractSocket::BoundState, QIODevice::ReadOnly)) {
        const QString error = socket->errorString();
        ::close(fd);
        return Failure{error};
    }
    return socket;
}

Outcome<std::unique_ptr<QUdpSocket>> UdpPortBinder::bindListening(quint16 port)
{
    Outcome<std::unique_ptr<QUdpSocket>> bound = bindOnce(port, false);
    if (bound)
        return bound;
    bound = bindOnce(port, false);
    if (bound)
        return bound;
    return bindOnce(port, true);
}
