#pragma once

// Number texts of the text formats: a 32-bit float as the shortest decimal
// that reads back to the same value, never in exponent notation ("1", "0.5",
// "-0", "NaN", "inf", "-inf").

#include <string>

namespace tv::formatio::internal {

void append_shortest(std::string& out, float value);

}  // namespace tv::formatio::internal
