#pragma once

#include "core/data/services/instruments/models/nmea_enums.h"

#include <QList>
#include <QString>

#include <optional>

// The last known status of each instrument link, in the order the links were made.
struct NmeaLinkStatusEntry {
    QString sourceId;
    NmeaLinkStatus status = NmeaLinkStatus::disconnected;

    bool operator==(const NmeaLinkStatusEntry&) const = default;
};

using NmeaLinkStatusMap = QList<NmeaLinkStatusEntry>;

namespace NmeaLinkStatuses {

inline std::optional<NmeaLinkStatus> statusOf(const NmeaLinkStatusMap& map, const QString& sourceId)
{
    for (const NmeaLinkStatusEntry& entry : map) {
        if (entry.sourceId == sourceId)
            return entry.status;
    }
    return std::nullopt;
}

// One status for all links: the first rule that applies of: none → disconnected, any
// connected → connected, any connecting → connecting, any error → error, else disconnected.
inline NmeaLinkStatus aggregate(const NmeaLinkStatusMap& map)
{
    const auto any = [&map](NmeaLinkStatus status) {
        for (const NmeaLinkStatusEntry& entry : map) {
            if (entry.status == status)
                return true;
        }
        return false;
    };
    if (map.isEmpty())
        return NmeaLinkStatus::disconnected;
    for (NmeaLinkStatus status : {NmeaLinkStatus::connected, NmeaLinkStatus::connecting, NmeaLinkStatus::error}) {
        if (any(status))
            return status;
    }
    return NmeaLinkStatus::disconnected;
}

} // namespace NmeaLinkStatuses
