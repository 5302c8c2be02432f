#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// How an NMEA source is reached. Stored and compared by its lower-case name.
enum class NmeaTransport { tcp, udp, serial };

// What a source may supply to the own-ship fusion. Stored by its lower-case name.
enum class NmeaDataKind { position, heading, speed, ais };

// State of one instrument link, and of all links together. Its names also go to telemetry.
enum class NmeaLinkStatus { disconnected, connecting, connected, error };

namespace NmeaEnums {

inline constexpr NmeaDataKind kAllDataKinds[] = {NmeaDataKind::position, NmeaDataKind::heading, NmeaDataKind::speed,
                                                 NmeaDataKind::ais};

QString name(NmeaTransport transport);
QString name(NmeaDataKind kind);
QString name(NmeaLinkStatus status);

// Nothing for a text that names no value (names are matched exactly, in lower case).
std::optional<NmeaTransport> transportNamed(QStringView text);
std::optional<NmeaDataKind> dataKindNamed(QStringView text);

// The transport's name in capital letters, as labels show it ("TCP", "UDP", "SERIAL").
QString upperName(NmeaTransport transport);

QList<NmeaDataKind> allDataKinds();

} // namespace NmeaEnums
