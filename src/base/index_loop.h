#pragma once

// The one loop over an index range that runs either serially or on the TBB
// pool, as base::Execution says.

#include <concepts>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "base/assert.h"
#include "base/execution.h"

namespace tv::base {

// Calls body(i) for every i in [0, count): in order on this thread when
// `execution` is Serial, on the TBB pool in ranges of about `grain` indices
// when it is Parallel. Bodies must write only what belongs to their index,
// so that both give the same result. Resolve Automatic first.
template <std::unsigned_integral Index, class Body>
void for_each_index(Execution execution, Index count, Index grain, const Body& body) {
    TV_ASSERT(execution != Execution::Automatic);
    if (execution == Execution::Serial) {
        for (Index i = 0; i < count; ++i) body(i);
        return;
    }
    tbb::parallel_for(tbb::blocked_range<Index>(0, count, grain), [&](const tbb::blocked_range<Index>& range) {
        for (Index i = range.begin(); i != range.end(); ++i) body(i);
    });
}

}  // namespace tv::base
