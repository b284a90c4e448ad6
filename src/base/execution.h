#pragma once

// How a data-parallel loop runs. Production code passes Automatic and lets
// each loop choose by its element count; tests and benchmarks force Serial
// or Parallel to compare the two paths, which must give the same result to
// the bit.

#include <cstdint>

namespace tv::base {

enum class Execution : std::uint8_t {
    Automatic,  // parallel when the loop is large enough to gain from it
    Serial,
    Parallel,
};

// Serial or Parallel for one loop: a forced mode as it is, Automatic by
// `large`.
constexpr Execution resolve(Execution execution, bool large) {
    if (execution != Execution::Automatic) return execution;
    return large ? Execution::Parallel : Execution::Serial;
}

}  // namespace tv::base
