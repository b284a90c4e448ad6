#pragma once

// Durations as log lines print them (save, read, debug save ...): the
// largest unit that fits (s, ms, µs, ns) with the fraction's digits, e.g.
// "1.204531ms", "2s", "999ns"; with a precision, rounded half up to that
// many digits ("12.35ms").

#include <chrono>
#include <optional>
#include <string>

namespace tv::base {

std::string duration_text(std::chrono::nanoseconds duration, std::optional<int> precision = std::nullopt);

}  // namespace tv::base
