#pragma once

// The fill candidates of regions for one search: a region's list depends on
// nothing but the region and the states of its edge paths, so it is listed
// once for each set of those states and shared after.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "solver/search.h"

namespace tv::solver::internal {

class CandidateLists {
public:
    CandidateLists(std::size_t limit, const CancelFlag& cancel) : limit_(limit), cancel_(cancel) {}

    // enumerate_fill_candidates of the region under `state` (nothing when
    // the region cannot be filled). A list the cancel flag cut short is not
    // kept.
    std::shared_ptr<const std::vector<FillCandidate>> of(const FillRegion& region, const FillState& state,
                                                         bool even_totals);

private:
    // The region, whether totals must be even, and each edge path's state
    // (all ones for a path beyond the states).
    using Key = std::pair<std::uint64_t, std::vector<std::uint32_t>>;
    std::size_t limit_;
    const CancelFlag& cancel_;
    std::map<Key, std::shared_ptr<const std::vector<FillCandidate>>> lists_;
};

}  // namespace tv::solver::internal
