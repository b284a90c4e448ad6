#pragma once

// Thousands separators for counts that panels show (the import summary, the
// statistics). Both work on text the caller already wrote in decimal, and
// leave any other text alone apart from trimming. The separator is always a
// comma, whatever the UI language.

#include <string>
#include <string_view>

namespace tv::panels::counts {

// Trims white space; a text of ASCII digits only gets a "," before every
// group of three digits counted from the right ("1234567" -> "1,234,567").
// Anything else (signs, decimal points, inner spaces) comes back trimmed.
std::string format_thousands(std::string_view text);

// "a/b" with exactly one slash formats both sides ("12345/678" ->
// "12,345/678"); any other text is formatted as a whole.
std::string format_count_ratio(std::string_view text);

}  // namespace tv::panels::counts
