#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

// A named TCP endpoint of the discovery tables.
struct DiscoveryTarget {
    QString label;
    QString host;
    int port = 0;
};

// Where and how long instrument discovery looks. defaults() holds the real tables (marine
// gateways' factory addresses, local simulators, the usual NMEA ports and the machine's own
// private /24 network); tests hand in loopback tables of their own, so that no test ever probes a
// real network.
struct DiscoveryTables {
    // Probed in one batch each.
    QList<DiscoveryTarget> gateways;
    // Probed only with experimental features on.
    QList<DiscoveryTarget> simulators;
    // Local UDP ports listened on, in this order.
    QList<int> udpPorts;
    // TCP ports of the sweep, per host, in this order.
    QList<int> sweepPorts;
    // Host numbers of the sweep.
    int sweepFirstHost = 1;
    int sweepLastHost = 254;
    // The first three numbers of the network to sweep ("192.168.1"), or none for no sweep.
    std::function<std::optional<QString>()> subnetPrefix;

    std::chrono::milliseconds udpListen{1800};
    std::chrono::milliseconds gatewayConnectTimeout{2000};
    std::chrono::milliseconds gatewayReadTimeout{2500};
    std::chrono::milliseconds sweepConnectTimeout{400};
    std::chrono::milliseconds sweepReadTimeout{1200};
    int simulatorBatchSize = 8;
    int gatewayBatchSize = 13;
    int sweepBatchSize = 64;

    // The application's tables; the prefix comes from the machine's network interfaces.
    static DiscoveryTables defaults();

    // "a.b.c" of the first private IPv4 address in `addresses`, in their order; none without one.
    static std::optional<QString> localSubnetPrefix(const QStringList& addresses);
    // Four dot-separated parts whose first two are integers: 10.x, 192.168.x or 172.16-31.x.
    static bool isPrivateIpv4(const QString& address);
};
