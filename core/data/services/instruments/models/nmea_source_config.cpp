#include "core/data/services/instruments/models/nmea_source_config.h"

namespace {

using Json = nlohmann::ordered_json;

const QChar kMiddleDot(0x00B7);

// Reads `key` into `out` when present and not null. False when it holds another type.
bool readText(const Json& json, const char* key, QString& out)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return true;
    if (!it->is_string())
        return false;
    out = QString::fromStdString(it->get<std::string>());
    return true;
}

bool readInt(const Json& json, const char* key, int& out)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return true;
    if (!it->is_number_integer())
        return false;
    // Values beyond int are not a port or a speed; they read as unusable, not as wrapped.
    const auto value = it->get<std::int64_t>();
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return false;
    out = int(value);
    return true;
}

bool readBool(const Json& json, const char* key, bool& out)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return true;
    if (!it->is_boolean())
        return false;
    out = it->get<bool>();
    return true;
}

bool readNumber(const Json& json, const char* key, double& out)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return true;
    if (!it->is_number())
        return false;
    out = it->get<double>();
    return true;
}

bool validPort(int port)
{
    return port >= 1 && port <= 65535;
}

} // namespace

NmeaSourceConfig NmeaSourceConfig::copyWith(const Changes& changes) const
{
    NmeaSourceConfig copy = *this;
    copy.name = changes.name.value_or(name);
    copy.transport = changes.transport.value_or(transport);
    copy.host = changes.host.value_or(host);
    copy.port = changes.port.value_or(port);
    copy.serialPort = changes.serialPort.value_or(serialPort);
    copy.baudRate = changes.baudRate.value_or(baudRate);
    copy.provides = changes.provides.value_or(provides);
    copy.antennaOffsetSternMeters = changes.antennaOffsetSternMeters.value_or(antennaOffsetSternMeters);
    copy.antennaOffsetStarboardMeters = changes.antennaOffsetStarboardMeters.value_or(antennaOffsetStarboardMeters);
    return copy;
}

Outcome<NmeaSourceConfig> NmeaSourceConfig::fromJson(const Json& json)
{
    if (!json.is_object())
        return Failure{QStringLiteral("a source record must be an object")};
    NmeaSourceConfig c;
    c.baudRate = kDefaultBaudRate;
    const struct {
        const char* key;
        bool ok;
    } reads[] = {
        {"id", readText(json, "id", c.id)},
        {"name", readText(json, "name", c.name)},
        {"enabled", readBool(json, "enabled", c.enabled)},
        {"host", readText(json, "host", c.host)},
        {"port", readInt(json, "port", c.port)},
        {"serialPort", readText(json, "serialPort", c.serialPort)},
        {"baudRate", readInt(json, "baudRate", c.baudRate)},
        {"antennaOffsetSternMeters", readNumber(json, "antennaOffsetSternMeters", c.antennaOffsetSternMeters)},
        {"antennaOffsetStarboardMeters",
         readNumber(json, "antennaOffsetStarboardMeters", c.antennaOffsetStarboardMeters)},
    };
    for (const auto& read : reads) {
        if (!read.ok)
            return Failure{
                QStringLiteral("source key \"%1\" holds a value of the wrong type").arg(QLatin1String(read.key))};
    }

    c.transport = NmeaTransport::tcp;
    if (const auto it = json.find("transport"); it != json.end() && it->is_string())
        c.transport =
            NmeaEnums::transportNamed(QString::fromStdString(it->get<std::string>())).value_or(NmeaTransport::tcp);

    if (const auto it = json.find("provides"); it != json.end() && it->is_array()) {
        QList<NmeaDataKind> kinds;
        for (const Json& element : *it) {
            if (!element.is_string())
                continue;
            const auto kind = NmeaEnums::dataKindNamed(QString::fromStdString(element.get<std::string>()));
            if (kind && !kinds.contains(*kind))
                kinds.append(*kind);
        }
        if (!kinds.isEmpty())
            c.provides = kinds;
    }
    return c;
}

Json NmeaSourceConfig::toJson() const
{
    Json provided = Json::array();
    for (NmeaDataKind kind : provides)
        provided.push_back(NmeaEnums::name(kind).toStdString());
    return Json{
        {"id", id.toStdString()},
        {"name", name.toStdString()},
        {"transport", NmeaEnums::name(transport).toStdString()},
        {"enabled", enabled},
        {"host", host.toStdString()},
        {"port", port},
        {"serialPort", serialPort.toStdString()},
        {"baudRate", baudRate},
        {"provides", provided},
        {"antennaOffsetSternMeters", antennaOffsetSternMeters},
        {"antennaOffsetStarboardMeters", antennaOffsetStarboardMeters},
    };
}

bool NmeaSourceConfig::hasValidEndpoint() const
{
    switch (transport) {
    case NmeaTransport::tcp:
        return !host.isEmpty() && validPort(port);
    case NmeaTransport::udp:
        return validPort(port);
    case NmeaTransport::serial:
        return !serialPort.isEmpty() && baudRate > 0;
    }
    return false;
}

bool NmeaSourceConfig::sameEndpoint(const NmeaSourceConfig& other) const
{
    return transport == other.transport && host == other.host && port == other.port && serialPort == other.serialPort
           && baudRate == other.baudRate;
}

QString NmeaSourceConfig::displayLabel() const
{
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() ? endpointLabel() : trimmed;
}

QString NmeaSourceConfig::endpointLabel() const
{
    switch (transport) {
    case NmeaTransport::tcp:
        return host + QLatin1Char(':') + QString::number(port);
    case NmeaTransport::udp:
        return QStringLiteral("UDP:") + QString::number(port);
    case NmeaTransport::serial:
        return serialPort + QLatin1Char('@') + QString::number(baudRate);
    }
    return {};
}

QString NmeaSourceConfig::transportEndpointLabel() const
{
    const QString separator = QLatin1Char(' ') + kMiddleDot + QLatin1Char(' ');
    switch (transport) {
    case NmeaTransport::tcp:
        if (host.isEmpty())
            return QStringLiteral("TCP");
        return NmeaEnums::upperName(transport) + separator + host + QLatin1Char(':') + QString::number(port);
    case NmeaTransport::udp:
        if (port < 1)
            return QStringLiteral("UDP");
        return NmeaEnums::upperName(transport) + separator + QString::number(port);
    case NmeaTransport::serial:
        if (serialPort.isEmpty())
            return QStringLiteral("Serial");
        return NmeaEnums::upperName(transport) + separator + serialPort;
    }
    return {};
}
