/*
 * Numbers identities from one atomic counter; the added 1 keeps 0 unused.
 */
#include "base/property_cell.h"

#include <atomic>

namespace tv::base {

std::uint64_t next_unique_id() {
    static std::atomic<std::uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace tv::base
