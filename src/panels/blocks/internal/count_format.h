#pragma once

// Counts shown with thousands separators ("1,234,567"), applied to text the
// caller has already formatted: only a text made of ASCII digits alone is
// grouped; anything else (a sign, a decimal point, letters, inner spaces)
// comes back trimmed but otherwise unchanged. The separator is a comma in
// every UI language.

#include <string>
#include <string_view>

namespace tv::panels {

// Trims Unicode white space from both ends, then groups the digits by three
// when the text is all digits.
std::string format_thousands(std::string_view text);

// "selected/total": each side grouped on its own. Without a slash it is
// format_thousands of the whole text; with more than one slash the whole
// text is left as it is (trimmed).
std::string format_count_ratio(std::string_view text);

}  // namespace tv::panels
