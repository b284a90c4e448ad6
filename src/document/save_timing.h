#pragma once

// Durations as the save, read and debug-save log lines print them: the
// largest unit that fits (s, ms, µs, ns) with the fraction's digits, e.g.
// "1.204531ms", "2s", "999ns"; with a precision, rounded half up to that
// many digits ("12.35ms").

#include <chrono>
#include <optional>
#include <string>

namespace tv::document {

std::string duration_text(std::chrono::nanoseconds duration, std::optional<int> precision = std::nullopt);

}  // namespace tv::document
