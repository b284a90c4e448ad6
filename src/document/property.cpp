#include "document/property.h"

#include <atomic>

namespace tv::document {
namespace {

std::atomic<std::uint64_t> g_next_property_id{0};

}  // namespace

std::uint64_t next_property_id() { return g_next_property_id.fetch_add(1, std::memory_order_relaxed); }

}  // namespace tv::document
