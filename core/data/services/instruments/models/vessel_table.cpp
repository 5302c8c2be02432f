#include "core/data/services/instruments/models/vessel_table.h"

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

void VesselTable::mergeRecord(const VesselData& record)
{
    Data& d = detach();
    const auto it = d.index.constFind(record.mmsi);
    if (it != d.index.cend()) {
        VesselData& stored = d.vessels[*it];
        stored = stored.merge(record);
        return;
    }
    d.index.insert(record.mmsi, d.vessels.size());
    d.vessels.append(record);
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
