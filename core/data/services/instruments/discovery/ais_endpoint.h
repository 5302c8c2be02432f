#pragma once

#include <QString>

#include <optional>

// What a probed feed sent: AIS sentences, navigation sentences (position, course, speed or
// heading), or both.
struct NmeaCapabilities {
    bool hasAis = false;
    bool hasNavigation = false;

    bool any() const { return hasAis || hasNavigation; }
    bool both() const { return hasAis && hasNavigation; }
    NmeaCapabilities& operator|=(const NmeaCapabilities& other)
    {
        hasAis = hasAis || other.hasAis;
        hasNavigation = hasNavigation || other.hasNavigation;
        return *this;
    }
    bool operator==(const NmeaCapabilities&) const = default;
};

// A place where an NMEA feed may be found: a TCP server, or a local UDP port to listen on.
struct AisEndpoint {
    // The gateway's address; for a UDP feed the sender of the datagram that classified it
    // ("0.0.0.0" while listening).
    QString host;
    // TCP port, or the local UDP port.
    int port = 0;
    // A name from the discovery tables or the UDP naming rule; none for the network sweep.
    std::optional<QString> label;
    NmeaCapabilities capabilities;
    bool isUdp = false;

    AisEndpoint withCapabilities(NmeaCapabilities newCapabilities) const
    {
        AisEndpoint copy = *this;
        copy.capabilities = newCapabilities;
        return copy;
    }

    // "UDP:port", or "host:port".
    QString text() const
    {
        return isUdp ? QStringLiteral("UDP:%1").arg(port) : QStringLiteral("%1:%2").arg(host).arg(port);
    }
    // "udp:port" (the host plays no part), or "tcp:host:port": what is already known or found.
    QString key() const { return isUdp ? udpKey(port) : tcpKey(host, port); }
    // "UDP host:port" or "TCP host:port", shown while the endpoint is probed.
    QString progressLabel() const
    {
        return QStringLiteral("%1 %2:%3").arg(isUdp ? QStringLiteral("UDP") : QStringLiteral("TCP"), host).arg(port);
    }

    static QString udpKey(int port) { return QStringLiteral("udp:%1").arg(port); }
    static QString tcpKey(const QString& host, int port) { return QStringLiteral("tcp:%1:%2").arg(host).arg(port); }

    bool operator==(const AisEndpoint&) const = default;
};
