#pragma once

#include "core/data/models/vessel_data.h"

#include <QHash>
#include <QList>

#include <functional>
#include <memory>

// The vessels around own ship by MMSI, in the order they were first heard. A value that is
// cheap to copy: copies share their vessels until one of them changes (copy on write), so a
// reader may keep a table it was given while the AIS service goes on changing its own.
//
// At most kCapacity vessels: anyone who reaches an AIS port can invent MMSIs. A new vessel
// that finds the table full first makes room by dropping the least recently heard
// kEvictionBatch vessels (a batch, so that a flood of new MMSIs costs one pass per batch
// rather than one per message).
class VesselTable {
public:
    static constexpr qsizetype kCapacity = 10'000;
    static constexpr qsizetype kEvictionBatch = kCapacity / 100;

    VesselTable();
    // Copies share the vessels. No moves: a moved-from table would hold nothing at all.
    VesselTable(const VesselTable&) = default;
    VesselTable& operator=(const VesselTable&) = default;

    qsizetype size() const { return _d->vessels.size(); }
    bool isEmpty() const { return _d->vessels.isEmpty(); }
    bool contains(int mmsi) const { return _d->index.contains(mmsi); }
    // The vessel, or nullptr; valid until this table changes.
    const VesselData* find(int mmsi) const;
    // In the order first heard.
    const QList<VesselData>& vessels() const { return _d->vessels; }

    // Stores `record` under its MMSI: merged into the vessel already there, else appended (after
    // making room when the table is full). Answers how many vessels were dropped for room.
    qsizetype mergeRecord(const VesselData& record);
    // Answers whether a vessel was removed.
    bool remove(int mmsi);
    // Removes every vessel `stale` holds for; answers how many went.
    qsizetype removeIf(const std::function<bool(const VesselData&)>& stale);

    // Same vessels with the same fields, in the same order.
    bool operator==(const VesselTable& other) const;

private:
    struct Data {
        QList<VesselData> vessels;
        QHash<int, qsizetype> index;
    };
    Data& detach();
    void reindex(Data& d);
    qsizetype dropLeastRecentlyHeard(Data& d, qsizetype count);

    std::shared_ptr<Data> _d;
};
