#pragma once

#include "core/utils/insertion_ordered_map.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <utility>
#include <vector>

// A table of the team sharing's stored state that is written one entry at a time: it remembers
// which keys changed since the last write (put, removed, or handed out by findForChange), and gives every key a
// sequence number when it is first put in, stored with the entry, so that the order of first insertion survives a
// restart although the store keeps no order of its own.
//
// Same reading interface as InsertionOrderedMap; entries can only be changed through
// findForChange, put and the removals, so that no change escapes the record of changed keys.
template <typename V>
class TrackedTable {
public:
    using Entry = typename InsertionOrderedMap<V>::Entry;

    qsizetype size() const { return _map.size(); }
    bool isEmpty() const { return _map.isEmpty(); }
    bool contains(const QString& key) const { return _map.contains(key); }
    const V* find(const QString& key) const { return _map.find(key); }
    // For changing the entry in place: it counts as changed.
    V* findForChange(const QString& key)
    {
        V* found = _map.find(key);
        if (found)
            _changed.insert(key);
        return found;
    }

    void put(const QString& key, V value)
    {
        if (!_map.contains(key))
            _sequence.insert(key, _nextSequence++);
        _map.put(key, std::move(value));
        _changed.insert(key);
    }

    bool remove(const QString& key)
    {
        if (!_map.remove(key))
            return false;
        _sequence.remove(key);
        _changed.insert(key);
        return true;
    }

    // Removes every key of `keys` in one pass; answers how many were there.
    template <typename KeySet>
    qsizetype removeAll(const KeySet& keys)
    {
        for (const QString& key : keys) {
            if (_sequence.remove(key))
                _changed.insert(key);
        }
        return _map.removeAll(keys);
    }

    void clear()
    {
        for (const Entry& entry : _map)
            _changed.insert(entry.first);
        _map.clear();
        _sequence.clear();
    }

    QStringList keys() const { return _map.keys(); }
    auto begin() const { return _map.begin(); }
    auto end() const { return _map.end(); }

    bool operator==(const TrackedTable& other) const { return _map == other._map; }

    // ---- the store's side ----

    // The order number the entry of `key` is stored with; -1 for a key not in the table.
    qint64 sequenceOf(const QString& key) const { return _sequence.value(key, -1); }

    // Fills an empty table from stored entries (key, value, sequence number) in their stored
    // order. Nothing counts as changed; later keys are numbered after the highest one read.
    void load(std::vector<std::pair<Entry, qint64>> stored)
    {
        std::stable_sort(stored.begin(), stored.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
        for (auto& [entry, sequence] : stored) {
            if (_map.contains(entry.first))
                continue;
            _map.put(entry.first, std::move(entry.second));
            _sequence.insert(entry.first, sequence);
            _nextSequence = std::max(_nextSequence, sequence + 1);
        }
    }

    // Every key changed since the last call (removed ones included), and forgets them.
    QSet<QString> takeChanged() { return std::exchange(_changed, {}); }
    // Gives keys back after a write that failed, so that the next write tries them again.
    void markChanged(const QSet<QString>& keys) { _changed.unite(keys); }
    // Every key in the table counts as changed (to rewrite all of them).
    void markAllChanged()
    {
        for (const Entry& entry : _map)
            _changed.insert(entry.first);
    }
    bool hasChanges() const { return !_changed.isEmpty(); }

private:
    InsertionOrderedMap<V> _map;
    QHash<QString, qint64> _sequence;
    qint64 _nextSequence = 0;
    QSet<QString> _changed;
};
