#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

// A table keyed by text that keeps its entries in the order they were first put in. Putting a
// key again replaces the value in its place; removing a key closes the gap. Lookups are hashed;
// removal is linear in the entries after the removed one.
template <typename V>
class InsertionOrderedMap {
public:
    using Entry = std::pair<QString, V>;

    qsizetype size() const { return qsizetype(_entries.size()); }
    bool isEmpty() const { return _entries.empty(); }
    bool contains(const QString& key) const { return _index.contains(key); }

    const V* find(const QString& key) const
    {
        const auto it = _index.constFind(key);
        return it == _index.constEnd() ? nullptr : &_entries[std::size_t(*it)].second;
    }
    V* find(const QString& key)
    {
        const auto it = _index.constFind(key);
        return it == _index.constEnd() ? nullptr : &_entries[std::size_t(*it)].second;
    }

    // Replaces the value of an existing key in its place, or appends a new entry.
    void put(const QString& key, V value)
    {
        if (V* existing = find(key)) {
            *existing = std::move(value);
            return;
        }
        _index.insert(key, qsizetype(_entries.size()));
        _entries.emplace_back(key, std::move(value));
    }

    // Answers whether the key was there.
    bool remove(const QString& key)
    {
        const auto it = _index.constFind(key);
        if (it == _index.constEnd())
            return false;
        const std::size_t at = std::size_t(*it);
        _index.erase(it);
        _entries.erase(_entries.begin() + qsizetype(at));
        for (std::size_t i = at; i < _entries.size(); ++i)
            _index[_entries[i].first] = qsizetype(i);
        return true;
    }

    // Removes every key of `keys` in one pass over the entries (rather than one pass per key);
    // answers how many were there.
    template <typename KeySet>
    qsizetype removeAll(const KeySet& keys)
    {
        if (keys.isEmpty() || _entries.empty())
            return 0;
        std::vector<Entry> kept;
        kept.reserve(_entries.size());
        for (Entry& e : _entries) {
            if (!keys.contains(e.first))
                kept.push_back(std::move(e));
        }
        const qsizetype removed = qsizetype(_entries.size() - kept.size());
        _entries = std::move(kept);
        _index.clear();
        _index.reserve(qsizetype(_entries.size()));
        for (std::size_t i = 0; i < _entries.size(); ++i)
            _index.insert(_entries[i].first, qsizetype(i));
        return removed;
    }

    void clear()
    {
        _entries.clear();
        _index.clear();
    }

    QStringList keys() const
    {
        QStringList out;
        out.reserve(size());
        for (const Entry& e : _entries)
            out << e.first;
        return out;
    }

    // Entries in order, as (key, value) pairs.
    auto begin() const { return _entries.cbegin(); }
    auto end() const { return _entries.cend(); }
    auto begin() { return _entries.begin(); }
    auto end() { return _entries.end(); }

    bool operator==(const InsertionOrderedMap& other) const { return _entries == other._entries; }

private:
    std::vector<Entry> _entries;
    QHash<QString, qsizetype> _index;
};
