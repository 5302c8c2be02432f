/*
 * Keeps finished tables in a list ordered by last use, guarded by one mutex: a hit in find moves
 * its entry to the front, and insert adds there and drops from the back. A miss returns null and
 * builds nothing.
 */
#include "core/data/services/tiles/conversion/mask_color_table_cache.h"

#include <algorithm>
#include <bit>

std::shared_ptr<const MaskColorTableCache::Table> MaskColorTableCache::find(double maskMin, double maskMax) const
{
    // Comparing bits makes 0.0 and -0.0 different ranges, while a NaN still matches itself.
    const auto minBits = std::bit_cast<std::uint64_t>(maskMin), maxBits = std::bit_cast<std::uint64_t>(maskMax);
    const std::lock_guard lock(_mutex);
    const auto it = std::find_if(_entries.begin(), _entries.end(),
                                 [&](const Entry& e) { return e.minBits == minBits && e.maxBits == maxBits; });
    if (it == _entries.end())
        return nullptr;
    // Hitting C in A, B, C gives C, A, B; the others keep their order.
    std::rotate(_entries.begin(), it, it + 1);
    return _entries.front().table;
}

void MaskColorTableCache::insert(double maskMin, double maskMax, std::shared_ptr<const Table> table) const
{
    const auto minBits = std::bit_cast<std::uint64_t>(maskMin), maxBits = std::bit_cast<std::uint64_t>(maskMax);
    const std::lock_guard lock(_mutex);
    const auto it = std::find_if(_entries.begin(), _entries.end(),
                                 [&](const Entry& e) { return e.minBits == minBits && e.maxBits == maxBits; });
    if (it != _entries.end())
        _entries.erase(it); // another thread built the same table meanwhile
    _entries.insert(_entries.begin(), Entry{minBits, maxBits, std::move(table)});
    // The new entry is in front, so the cut takes the one unused longest.
    if (_entries.size() > _capacity)
        _entries.resize(_capacity);
}
