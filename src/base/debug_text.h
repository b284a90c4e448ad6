#pragma once

// Texts in the fixed debug notation that logs and error messages quote:
// strings between double quotes with backslash escapes.

#include <string>
#include <string_view>

namespace tv::base {

// `text` between double quotes; a quote and a backslash are escaped with a
// backslash, TAB, CR, LF and NUL become \t, \r, \n and \0, and other control
// characters \u{hex}. Everything else is kept as it is.
std::string debug_quoted(std::string_view text);

}  // namespace tv::base
