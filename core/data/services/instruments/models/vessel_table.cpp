#include "core/data/services/instruments/models/vessel_table.h"

#include <algorithm>
#include <utility>
#include <vector>

VesselTable::VesselTable() : _d(std::make_shared<Data>()) {}

const VesselData* VesselTable::find(int mmsi) const
{
    const auto it = _d->index.constFind(mmsi);
    return it == _d->index.cend() ? nullptr : &_d->vessels.at(*it);
}

VesselTable::Data& VesselTable::detach()
{
    if (_d.use_count() > 1)
        _d = std::make_shared<Data>(*_d);
    return *_d;
}

void VesselTable::reindex(Data& d)
{
    d.index.clear();
    d.index.reserve(d.vessels.size());
    for (qsizetype i = 0; i < d.vessels.size(); ++i)
        d.index.insert(d.vessels.at(i).mmsi, i);
}

qsizetype VesselTable::mergeRecord(const VesselData& record)
{
    Data& d = detach();
    const auto it = d.index.constFind(record.mmsi);
    if (it != d.index.cend()) {
        VesselData& stored = d.vessels[*it];
        stored = stored.merge(record);
        return 0;
    }
    const qsizetype dropped = d.vessels.size() >= kCapacity
                                  ? dropLeastRecentlyHeard(d, d.vessels.size() - kCapacity + kEvictionBatch)
                                  : 0;
    d.index.insert(record.mmsi, d.vessels.size());
    d.vessels.append(record);
    return dropped;
}

qsizetype VesselTable::dropLeastRecentlyHeard(Data& d, qsizetype count)
{
    count = std::min(count, d.vessels.size());
    if (count <= 0)
        return 0;
    // The `count` oldest by time last heard (the earlier first heard among equal times).
    std::vector<std::pair<qint64, qsizetype>> heard;
    heard.reserve(std::size_t(d.vessels.size()));
    for (qsizetype i = 0; i < d.vessels.size(); ++i)
        heard.emplace_back(d.vessels.at(i).lastUpdated.toMSecsSinceEpoch(), i);
    std::nth_element(heard.begin(), heard.begin() + (count - 1), heard.end());
    std::vector<bool> drop(std::size_t(d.vessels.size()), false);
    for (qsizetype i = 0; i < count; ++i)
        drop[std::size_t(heard[std::size_t(i)].second)] = true;
    QList<VesselData> kept;
    kept.reserve(d.vessels.size() - count);
    for (qsizetype i = 0; i < d.vessels.size(); ++i) {
        if (!drop[std::size_t(i)])
            kept.append(d.vessels.at(i));
    }
    d.vessels = std::move(kept);
    reindex(d);
    return count;
}

bool VesselTable::remove(int mmsi)
{
    if (!contains(mmsi))
        return false;
    Data& d = detach();
    d.vessels.removeAt(d.index.value(mmsi));
    reindex(d);
    return true;
}

qsizetype VesselTable::removeIf(const std::function<bool(const VesselData&)>& stale)
{
    qsizetype count = 0;
    for (const VesselData& v : _d->vessels)
        count += stale(v) ? 1 : 0;
    if (count == 0)
        return 0;
    Data& d = detach();
    d.vessels.removeIf(stale);
    reindex(d);
    return count;
}

bool VesselTable::operator==(const VesselTable& other) const
{
    if (_d == other._d)
        return true;
    if (size() != other.size())
        return false;
    for (qsizetype i = 0; i < size(); ++i) {
        if (!_d->vessels.at(i).sameFields(other._d->vessels.at(i)))
            return false;
    }
    return true;
}
