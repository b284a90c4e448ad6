#pragma once

// Sizing the arrays of a new subdivision level. Growing a vector fills it
// with zeros on one thread, and for a level of millions of elements those
// fills (and the page faults behind them) cost as much as the level's own
// work; independent arrays are therefore sized on the pool side by side,
// each with the pages of fresh storage faulted in on the pool first.

#include <cstddef>

#include <tbb/parallel_invoke.h>

#include "base/execution.h"
#include "base/fresh_pages.h"

namespace tv::editmesh::internal {

// resize(n) on every array: concurrently when `execution` is Parallel.
template <class... Arrays>
void resize_side_by_side(base::Execution execution, std::size_t n, Arrays&... arrays) {
    static_assert(sizeof...(Arrays) >= 2);
    if (execution == base::Execution::Parallel) {
        tbb::parallel_invoke([&arrays, n] { base::resize_faulted_in(arrays, n); }...);
    } else {
        (base::resize_faulted_in(arrays, n), ...);
    }
}

}  // namespace tv::editmesh::internal
