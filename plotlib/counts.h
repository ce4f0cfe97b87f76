// Point and tick counts limited to what the caller's tables hold, so that
// nothing is read past a table's end whatever count is passed.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <initializer_list>
#include <span>

namespace qv {

// The first n values of a table (none for n <= 0, all for n beyond it).
inline std::span<const float> leading(std::span<const float> v, int n) {
    return v.first(static_cast<std::size_t>(std::clamp<long>(n, 0, static_cast<long>(v.size()))));
}

// n limited to -m ... m, where m is the length of the shortest table.
inline int usable_count(int n, std::initializer_list<std::span<const float>> tables) {
    std::size_t available = INT_MAX;
    for (auto table : tables) available = std::min(available, table.size());
    const long m = static_cast<long>(available);
    return static_cast<int>(std::clamp<long>(n, -m, m));
}

}  // namespace qv
