#include "core/data/services/instruments/discovery/discovery_tables.h"

#include <QHostAddress>
#include <QNetworkInterface>

DiscoveryTables DiscoveryTables::defaults()
{
    DiscoveryTables tables;
    tables.gateways = {
        {QStringLiteral("Vesper XB-8000"), QStringLiteral("192.168.15.1"), 39150},
        {QStringLiteral("Vesper Cortex"), QStringLiteral("10.1.1.1"), 39150},
        {QStringLiteral("Digital Yacht"), QStringLiteral("192.168.1.1"), 2000},
        {QStringLiteral("Digital Yacht (legacy)"), QStringLiteral("169.254.1.1"), 2000},
        {QStringLiteral("Quark-elec"), QStringLiteral("192.168.1.100"), 2000},
        {QStringLiteral("em-trak"), QStringLiteral("192.168.2.1"), 5000},
        {QStringLiteral("em-trak B400"), QStringLiteral("192.168.50.1"), 49200},
        {QStringLiteral("Yacht Devices"), QStringLiteral("192.168.4.1"), 1456},
        {QStringLiteral("Actisense W2K"), QStringLiteral("192.168.4.1"), 60001},
        {QStringLiteral("Shipmodul MiniPlex"), QStringLiteral("10.0.0.1"), 10110},
        {QStringLiteral("Furuno FA-170"), QStringLiteral("172.31.24.4"), 10000},
        {QStringLiteral("vYacht"), QStringLiteral("192.168.10.1"), 2947},
        {QStringLiteral("Brookhouse iMux"), QStringLiteral("192.168.1.99"), 10110},
    };
    const QString loopback = QStringLiteral("127.0.0.1");
    tables.simulators = {
        {QStringLiteral("Sim SF Ferry"), loopback, 2000},       {QStringLiteral("Sim Container"), loopback, 2001},
        {QStringLiteral("Sim Fishing"), loopback, 2002},        {QStringLiteral("Sim Pilot"), loopback, 2003},
        {QStringLiteral("Sim Own-ship AIVDO"), loopback, 2004}, {QStringLiteral("Sim GPS Primary"), loopback, 10110},
        {QStringLiteral("Sim GPS Failover"), loopback, 10111},  {QStringLiteral("Sim GPS UDP"), loopback, 10112},
    };
    tables.udpPorts = {2000, 10110, 10111, 10112, 1456, 5000};
    tables.sweepPorts = {2000, 2001,  2002,  2003,  2004,  10110, 10111, 10112, 39150, 5000,
                         1456, 60001, 60002, 60003, 49200, 3000,  10000, 2947,  20220};
    tables.subnetPrefix = [] {
        QStringList addresses;
        for (const QHostAddress& address : QNetworkInterface::allAddresses())
            addresses.append(address.toString());
        return localSubnetPrefix(addresses);
    };
    return tables;
}

bool DiscoveryTables::isPrivateIpv4(const QString& address)
{
    const QStringList parts = address.split(u'.');
    if (parts.size() != 4)
        return false;
    bool firstOk = false;
    bool secondOk = false;
    const int first = parts[0].toInt(&firstOk);
    const int second = parts[1].toInt(&secondOk);
    if (!firstOk || !secondOk)
        return false;
    return first == 10 || (first == 192 && second == 168) || (first == 172 && second >= 16 && second <= 31);
}

std::optional<QString> DiscoveryTables::localSubnetPrefix(const QStringList& addresses)
{
    for (const QString& address : addresses) {
        if (isPrivateIpv4(address))
            return address.section(u'.', 0, 2);
    }
    return std::nullopt;
}
