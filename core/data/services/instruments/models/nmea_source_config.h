#pragma once

#include "core/data/services/instruments/models/nmea_enums.h"
#include "core/utils/outcome.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

// One instrument feed as the user describes it: where its sentences come from, whether it is
// switched on, what it may supply and where its antenna sits. A value: every change makes a
// new one (copyWith).
struct NmeaSourceConfig {
    static constexpr int kDefaultBaudRate = 38400;

    QString id;
    QString name;
    NmeaTransport transport = NmeaTransport::tcp;
    bool enabled = true;
    // TCP server host; not used for UDP and serial.
    QString host;
    // TCP server port, or the local UDP port to listen on; not used for serial.
    int port = 0;
    // Serial port name (such as /dev/ttyUSB0); not used for TCP and UDP.
    QString serialPort;
    int baudRate = kDefaultBaudRate;
    // The kinds this source may supply, in the order they were added, each once.
    QList<NmeaDataKind> provides = NmeaEnums::allDataKinds();
    // How far the antenna lies aft of and to starboard of the ship's reference point (CCRP).
    double antennaOffsetSternMeters = 0;
    double antennaOffsetStarboardMeters = 0;

    // Fields to replace in copyWith; `id` and `enabled` are always kept.
    struct Changes {
        std::optional<QString> name;
        std::optional<NmeaTransport> transport;
        std::optional<QString> host;
        std::optional<int> port;
        std::optional<QString> serialPort;
        std::optional<int> baudRate;
        std::optional<QList<NmeaDataKind>> provides;
        std::optional<double> antennaOffsetSternMeters;
        std::optional<double> antennaOffsetStarboardMeters;
    };
    NmeaSourceConfig copyWith(const Changes& changes) const;

    // Reads the stored form with its defaults. A key holding a value of the wrong JSON type
    // makes the record unreadable (a failure naming the key); "transport" and "provides" of
    // the wrong type fall back to their defaults instead. `json` must be an object.
    static Outcome<NmeaSourceConfig> fromJson(const nlohmann::ordered_json& json);
    // The stored form, keys in their fixed order.
    nlohmann::ordered_json toJson() const;

    // TCP: a host and a port in 1..65535; UDP: a port in 1..65535; serial: a port name and a
    // baud rate above 0.
    bool hasValidEndpoint() const;
    bool providesKind(NmeaDataKind kind) const { return provides.contains(kind); }
    // Transport, host, port, serial port and baud rate: what a link connects to.
    bool sameEndpoint(const NmeaSourceConfig& other) const;

    // The name without surrounding white space, or the endpoint label when that is empty.
    QString displayLabel() const;
    // "host:port", "UDP:port" or "port@baud".
    QString endpointLabel() const;
    // "TCP · host:port", "UDP · port", "SERIAL · port", or the bare transport when the
    // endpoint is missing ("TCP", "UDP", "Serial").
    QString transportEndpointLabel() const;

    bool operator==(const NmeaSourceConfig&) const = default;
};
