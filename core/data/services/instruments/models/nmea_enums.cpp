#include "core/data/services/instruments/models/nmea_enums.h"

namespace NmeaEnums {

QString name(NmeaTransport transport)
{
    switch (transport) {
    case NmeaTransport::tcp:
        return QStringLiteral("tcp");
    case NmeaTransport::udp:
        return QStringLiteral("udp");
    case NmeaTransport::serial:
        return QStringLiteral("serial");
    }
    return {};
}

QString name(NmeaDataKind kind)
{
    switch (kind) {
    case NmeaDataKind::position:
        return QStringLiteral("position");
    case NmeaDataKind::heading:
        return QStringLiteral("heading");
    case NmeaDataKind::speed:
        return QStringLiteral("speed");
    case NmeaDataKind::ais:
        return QStringLiteral("ais");
    }
    return {};
}

QString name(NmeaLinkStatus status)
{
    switch (status) {
    case NmeaLinkStatus::disconnected:
        return QStringLiteral("disconnected");
    case NmeaLinkStatus::connecting:
        return QStringLiteral("connecting");
    case NmeaLinkStatus::connected:
        return QStringLiteral("connected");
    case NmeaLinkStatus::error:
        return QStringLiteral("error");
    }
    return {};
}

std::optional<NmeaTransport> transportNamed(QStringView text)
{
    for (NmeaTransport t : {NmeaTransport::tcp, NmeaTransport::udp, NmeaTransport::serial}) {
        if (text == name(t))
            return t;
    }
    return std::nullopt;
}

std::optional<NmeaDataKind> dataKindNamed(QStringView text)
{
    for (NmeaDataKind k : kAllDataKinds) {
        if (text == name(k))
            return k;
    }
    return std::nullopt;
}

QString upperName(NmeaTransport transport)
{
    return name(transport).toUpper();
}

QList<NmeaDataKind> allDataKinds()
{
    return QList<NmeaDataKind>(std::begin(kAllDataKinds), std::end(kAllDataKinds));
}

} // namespace NmeaEnums
