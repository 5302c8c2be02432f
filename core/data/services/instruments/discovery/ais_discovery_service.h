#pragma once

#include "core/data/services/instruments/discovery/ais_endpoint.h"
#include "core/data/services/instruments/discovery/discovery_tables.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class TimerSource;

// Looks for NMEA 0183 feeds the user has not configured: a short listen on the usual UDP ports,
// TCP probes of the marine gateways' factory addresses (and of local simulators when asked), then
// a sweep of the machine's own private /24 network over the usual NMEA ports. A feed counts as
// found when it sends an AIS or navigation sentence within the read window.
//
// All probing runs on the owner's event loop with non-blocking sockets; concurrency comes from
// the probes of one batch waiting together. A probe reads at most 64 KiB. Unreachable hosts,
// refusals, time-outs and bind failures only mean "not found".
class AisDiscoveryService : public QObject {
    Q_OBJECT
public:
    using ProgressCallback = std::function<void(const QString& label)>;

    // Does not take ownership of `timers`, which must outlive every scan.
    AisDiscoveryService(DiscoveryTables tables, TimerSource& timers, QObject* parent = nullptr);
    ~AisDiscoveryService() override;

    const DiscoveryTables& tables() const { return _tables; }

    // The endpoints found, in the order found, without those whose key is in `knownKeys` and
    // without repeats. `onProgress` hears the label of each probe as it starts.
    QCoro::Task<QList<AisEndpoint>> scan(QSet<QString> knownKeys, bool includeSimulators, ProgressCallback onProgress);
    // Probes not yet started are skipped; running ones end by their own time-outs.
    bool cancel();
    bool isCancelled() const { return _cancelled; }

    // The label of a UDP feed heard from `address` on `port`: a gateway with both, else a
    // simulator with the port when the address is local, else "UDP :port" (from 127.0.0.1) or
    // "UDP address:port".
    QString udpLabel(const QString& address, int port) const;

    // One TCP endpoint: connect within `connectTimeout`, then read until both kinds were seen, the
    // peer closes or fails, 64 KiB were read or `readTimeout` has passed. The endpoint with what it
    // sent, or none.
    QCoro::Task<std::optional<AisEndpoint>> probe(AisEndpoint endpoint, std::chrono::milliseconds connectTimeout,
                                                  std::chrono::milliseconds readTimeout);
    // Listens on a UDP port for the first datagram that shows either kind.
    QCoro::Task<std::optional<AisEndpoint>> probeUdp(int port);

private:
    QCoro::Task<QList<AisEndpoint>> _probeUdpPorts(QSet<QString> seen, ProgressCallback onProgress);
    QCoro::Task<QList<AisEndpoint>> _probeBatchAll(QList<AisEndpoint> endpoints, int batchSize,
                                                   std::chrono::milliseconds connectTimeout,
                                                   std::chrono::milliseconds readTimeout, ProgressCallback onProgress);
    static QList<AisEndpoint> _endpointsOf(const QList<DiscoveryTarget>& targets, const QSet<QString>& seen);

    DiscoveryTables _tables;
    TimerSource& _timers;
    bool _cancelled = false;
};
