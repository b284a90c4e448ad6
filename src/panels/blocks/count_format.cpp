/*
 * Formats counts given as text by grouping their digits in threes with commas.
 * format_count_ratio() splits a single "a/b" and sends each side through format_thousands(), which
 * trims UTF-8 white space first and leaves text that isn't purely digits ungrouped.
 */
#include "panels/blocks/internal/count_format.h"

#include <algorithm>
#include <cstdint>

namespace tv::panels {

namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point of a well-formed sequence of `n` bytes at `s`; anything
// malformed reads as U+FFFD, which is not white space, so trimming stops
// there.
char32_t decode(std::string_view s) {
    // `s` must hold at least one byte, which both trimming loops ensure. For example, E3 80 80
    // gives 3 << 12, or U+3000, an ideographic space that is trimmed.
    const auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    const auto tail_ok = [&] {
        return std::all_of(s.begin() + 1, s.end(),
                           [](char c) { return (static_cast<std::uint8_t>(c) & 0xC0) == 0x80; });
    };
    if (s.size() == 1 && b(0) < 0x80) return b(0);
    if (!tail_ok()) return 0xFFFD;
    if (s.size() == 2 && (b(0) & 0xE0) == 0xC0) return ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
    if (s.size() == 3 && (b(0) & 0xF0) == 0xE0) return ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
    return 0xFFFD;  // white space never needs four bytes
}

// A stray continuation byte counts as a sequence of one, so the caller always has a length to work
// with.
std::size_t sequence_length(std::uint8_t lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

std::string_view trim_white_space(std::string_view s) {
    while (!s.empty()) {
        // The clamp keeps a sequence cut off by the end of the text within `s`.
        const std::size_t n = std::min(sequence_length(static_cast<std::uint8_t>(s.front())), s.size());
        if (!is_white_space(decode(s.substr(0, n)))) break;
        s.remove_prefix(n);
    }
    while (!s.empty()) {
        // Step back over continuation bytes to the start of the last character.
        std::size_t start = s.size() - 1;
        while (start > 0 && s.size() - start < 4 && (static_cast<std::uint8_t>(s[start]) & 0xC0) == 0x80) --start;
        if (!is_white_space(decode(s.substr(start)))) break;
        s.remove_suffix(s.size() - start);
    }
    return s;
}

}  // namespace

std::string format_thousands(std::string_view text) {
    const std::string_view trimmed = trim_white_space(text);
    // Signs, decimal points and existing commas all fail this test, so "-1234" and "1,234" come
    // back trimmed but otherwise unchanged. Empty text passes it and yields an empty string.
    if (!std::all_of(trimmed.begin(), trimmed.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::string(trimmed);
    }
    std::string out;
    out.reserve(trimmed.size() + trimmed.size() / 3);
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: "1234567" gets one at i =
        // 1 (six left) and at i = 4 (three left), giving "1,234,567". The test on `i` prevents a
        // leading comma in "123".
        if (i > 0 && (trimmed.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(trimmed[i]);
    }
    return out;
}

std::string format_count_ratio(std::string_view text) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return format_thousands(text);
    const std::string_view after = text.substr(slash + 1);
    // With a second slash the text is no ratio; format_thousands() then finds a non-digit and only
    // trims it.
    if (after.find('/') != std::string_view::npos) return format_thousands(text);
    // Each side is trimmed and grouped by itself, so "1200 / 3400" becomes "1,200/3,400", and a
    // side that isn't a number doesn't stop the other from being grouped.
    return format_thousands(text.substr(0, slash)) + "/" + format_thousands(after);
}

}  // namespace tv::panels
