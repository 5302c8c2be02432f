#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// Colour tables of one colorizer by mask range, kept for the next tiles with the same range (a
// screen of tiles is converted with one range). Bounded: when full, the range used least
// recently goes. Safe to use from any number of threads; a table handed out stays alive while
// a caller holds it, even after it has left the cache, and must itself be safe to share.
template <typename Table>
class MaskColorTableCache {
public:
    explicit MaskColorTableCache(std::size_t capacity) : _capacity(capacity) {}

    // The table kept for exactly this range (bit for bit), made empty by `Table()` when there is
    // none; either way it becomes the most recently used one.
    std::shared_ptr<Table> obtain(double maskMin, double maskMax) const
    {
        const auto minBits = std::bit_cast<std::uint64_t>(maskMin), maxBits = std::bit_cast<std::uint64_t>(maskMax);
        const std::lock_guard lock(_mutex);
        const auto it = std::find_if(_entries.begin(), _entries.end(),
                                     [&](const Entry& e) { return e.minBits == minBits && e.maxBits == maxBits; });
        if (it != _entries.end()) {
            std::rotate(_entries.begin(), it, it + 1);
            return _entries.front().table;
        }
        _entries.insert(_entries.begin(), Entry{minBits, maxBits, std::make_shared<Table>()});
        if (_entries.size() > _capacity)
            _entries.resize(_capacity);
        return _entries.front().table;
    }

private:
    struct Entry {
        std::uint64_t minBits;
        std::uint64_t maxBits;
        std::shared_ptr<Table> table;
    };

    std::size_t _capacity;
    mutable std::mutex _mutex;
    mutable std::vector<Entry> _entries; // most recently used first
};
