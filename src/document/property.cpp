#include "document/property.h"

#include "base/property_cell.h"

namespace tv::document {

// One counter with the settings and tool settings: a change message names
// its property by id alone, so ids must never repeat across the two.
std::uint64_t next_property_id() { return base::next_unique_id(); }

}  // namespace tv::document
