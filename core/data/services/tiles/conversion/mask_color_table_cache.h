#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// Colour tables of one colorizer by mask range, kept for the next tiles with the same range (a
// screen of tiles is converted with one range). Bounded: when full, the range used least
// recently goes. Safe to use from any number of threads; tables are shared read-only.
class MaskColorTableCache {
public:
    using Table = std::vector<std::uint32_t>;

    explicit MaskColorTableCache(std::size_t capacity) : _capacity(capacity) {}

    // The table kept for exactly this range (bit for bit), or null.
    std::shared_ptr<const Table> find(double maskMin, double maskMax) const;
    // Keeps `table` for the range as the most recently used one.
    void insert(double maskMin, double maskMax, std::shared_ptr<const Table> table) const;

private:
    struct Entry {
        std::uint64_t minBits;
        std::uint64_t maxBits;
        std::shared_ptr<const Table> table;
    };

    std::size_t _capacity;
    mutable std::mutex _mutex;
    mutable std::vector<Entry> _entries; // most recently used first
};
