#include "core/data/services/instruments/models/nav_failover_matrix.h"

#include "core/data/services/instruments/models/nmea_source_config.h"

#include <algorithm>

namespace {

using Json = nlohmann::ordered_json;

int transportRank(NmeaTransport transport)
{
    switch (transport) {
    case NmeaTransport::serial:
        return 0;
    case NmeaTransport::tcp:
        return 1;
    case NmeaTransport::udp:
        return 2;
    }
    return 3;
}

struct Candidate {
    QString id;
    int rank;
    int listPosition;
};

QStringList fitOrder(const QStringList& stored, const QList<Candidate>& candidates)
{
    const auto find = [&candidates](const QString& id) -> const Candidate* {
        for (const Candidate& c : candidates) {
            if (c.id == id)
                return &c;
        }
        return nullptr;
    };

    QList<Candidate> ranked = candidates;
    std::stable_sort(ranked.begin(), ranked.end(), [](const Candidate& a, const Candidate& b) {
        return a.rank != b.rank ? a.rank < b.rank : a.listPosition < b.listPosition;
    });

    QStringList result;
    if (stored.isEmpty()) {
        for (const Candidate& c : ranked)
            result.append(c.id);
        return result;
    }
    for (const QString& id : stored) {
        if (id == NavFailoverMatrix::kDeviceLocationId || !find(id) || result.contains(id))
            continue;
        result.append(id);
    }
    for (const Candidate& c : ranked) {
        if (result.contains(c.id))
            continue;
        qsizetype at = result.size();
        for (qsizetype i = 0; i < result.size(); ++i) {
            if (find(result[i])->rank > c.rank) {
                at = i;
                break;
            }
        }
        result.insert(at, c.id);
    }
    return result;
}

QStringList readOrder(const Json& json, const char* key)
{
    QStringList order;
    if (!json.is_object())
        return order;
    const auto it = json.find(key);
    if (it == json.end() || !it->is_array())
        return order;
    for (const Json& element : *it) {
        if (element.is_string())
            order.append(QString::fromStdString(element.get<std::string>()));
    }
    return order;
}

Json writeOrder(const QStringList& order)
{
    Json list = Json::array();
    for (const QString& id : order)
        list.push_back(id.toStdString());
    return list;
}

} // namespace

QStringList NavFailoverMatrix::orderFor(NmeaDataKind kind) const
{
    switch (kind) {
    case NmeaDataKind::position:
        return positionOrder;
    case NmeaDataKind::heading:
        return headingOrder;
    case NmeaDataKind::speed:
        return speedOrder;
    case NmeaDataKind::ais:
        break;
    }
    return {};
}

NavFailoverMatrix NavFailoverMatrix::withOrder(NmeaDataKind kind, QStringList order) const
{
    NavFailoverMatrix copy = *this;
    switch (kind) {
    case NmeaDataKind::position:
        copy.positionOrder = std::move(order);
        break;
    case NmeaDataKind::heading:
        copy.headingOrder = std::move(order);
        break;
    case NmeaDataKind::speed:
        copy.speedOrder = std::move(order);
        break;
    case NmeaDataKind::ais:
        break;
    }
    return copy;
}

NavFailoverMatrix NavFailoverMatrix::ensureSources(const QList<NmeaSourceConfig>& sources) const
{
    const auto candidatesFor = [&sources](NmeaDataKind kind) {
        QList<Candidate> candidates;
        int position = 0;
        for (const NmeaSourceConfig& source : sources) {
            if (!source.hasValidEndpoint())
                continue;
            if (source.providesKind(kind))
                candidates.append({source.id, transportRank(source.transport), position});
            ++position;
        }
        return candidates;
    };
    NavFailoverMatrix fitted;
    fitted.positionOrder = fitOrder(positionOrder, candidatesFor(NmeaDataKind::position));
    fitted.headingOrder = fitOrder(headingOrder, candidatesFor(NmeaDataKind::heading));
    fitted.speedOrder = fitOrder(speedOrder, candidatesFor(NmeaDataKind::speed));
    return fitted;
}

NavFailoverMatrix NavFailoverMatrix::fromJson(const Json& json)
{
    NavFailoverMatrix matrix;
    matrix.positionOrder = readOrder(json, "positionOrder");
    matrix.headingOrder = readOrder(json, "headingOrder");
    matrix.speedOrder = readOrder(json, "speedOrder");
    return matrix;
}

Json NavFailoverMatrix::toJson() const
{
    return Json{
        {"positionOrder", writeOrder(positionOrder)},
        {"headingOrder", writeOrder(headingOrder)},
        {"speedOrder", writeOrder(speedOrder)},
    };
}
