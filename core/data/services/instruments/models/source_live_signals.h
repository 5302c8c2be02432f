#pragma once

#include <QList>
#include <QString>

// Which kinds a source is delivering right now: each flag is true while the source's last value
// of that kind is at most 8 s old.
struct SourceLiveSignals {
    bool position = false;
    bool heading = false;
    bool speed = false;
    bool ais = false;

    bool operator==(const SourceLiveSignals&) const = default;
};

// The live signals of one source.
struct SourceLiveSignalsEntry {
    QString sourceId;
    SourceLiveSignals live;

    bool operator==(const SourceLiveSignalsEntry&) const = default;
};

// Live signals of every source heard from, in the order each was first heard from.
using SourceLiveSignalsMap = QList<SourceLiveSignalsEntry>;

namespace SourceLiveSignalsMaps {

// The signals of a source; all false for a source not in the map.
inline SourceLiveSignals of(const SourceLiveSignalsMap& map, const QString& sourceId)
{
    for (const SourceLiveSignalsEntry& entry : map) {
        if (entry.sourceId == sourceId)
            return entry.live;
    }
    return {};
}

} // namespace SourceLiveSignalsMaps
