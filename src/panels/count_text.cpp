/*
 * Puts thousands separators into counts by working on their characters, never converting to a
 * number, so a long count cannot overflow. A ratio is split at its slash and both sides take the
 * same path: trim, check for digits, then group.
 */
#include "panels/count_text.h"

#include <algorithm>
#include <array>

namespace tv::panels::counts {
namespace {

// The UTF-8 forms of the Unicode white space characters beyond ASCII.
constexpr std::array<std::string_view, 19> kWideSpaces = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
};

// The range from '\t' to '\r' also takes in line feed, vertical tab and form feed.
bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The length of the white space character that `text` starts (or, with
// `at_end`, ends) with; 0 when it is none.
std::size_t space_length(std::string_view text, bool at_end) {
    if (text.empty()) return 0;
    if (is_ascii_space(at_end ? text.back() : text.front())) return 1;
    // Comparing whole sequences lets the caller cut off a complete character, never part of one.
    for (std::string_view space : kWideSpaces) {
        if (at_end ? text.ends_with(space) : text.starts_with(space)) return space.size();
    }
    return 0;
}

// Each pass removes at least one byte, so both loops end; the result is a view into the caller's
// text.
std::string_view trim(std::string_view text) {
    while (std::size_t n = space_length(text, false)) text.remove_prefix(n);
    while (std::size_t n = space_length(text, true)) text.remove_suffix(n);
    return text;
}

}  // namespace

std::string format_thousands(std::string_view text) {
    const std::string_view digits = trim(text);
    // Empty text passes this test too and comes out as an empty string.
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::string(digits);
    }
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // Counts the digits left, this one included: "1234567" gets commas at i = 1 (6 left) and i
        // = 4 (3 left). The i > 0 test keeps "123" from becoming ",123".
        const std::size_t after = digits.size() - i;
        if (i > 0 && after % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

std::string format_count_ratio(std::string_view text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos || text.find('/', slash + 1) != std::string_view::npos) {
        return format_thousands(text);
    }
    // Each side is trimmed on its own, so "12345 / 678" becomes "12,345/678".
    return format_thousands(text.substr(0, slash)) + "/" + format_thousands(text.substr(slash + 1));
}

}  // namespace tv::panels::counts
