#pragma once

// Grapheme clusters (what a reader takes for one character: a letter with
// its combining marks, an emoji with its modifiers and joiners, a Hangul
// syllable made of jamo) of UTF-8 text, by ICU's character break rules.
// Ill-formed bytes are read as U+FFFD, one replacement per ill-formed
// sequence as ICU's UTF-8 decoder takes them, so any byte string has
// boundaries and nothing here fails.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "toolkit/text/text_layout.h"

namespace tv::toolkit::text {

// The byte offsets of the grapheme boundaries of `text` in increasing order,
// from 0 to text.size() (just {0} for empty text), into `out`. Linear in
// the text; `out` keeps its capacity between calls.
void grapheme_boundaries(std::string_view text, std::vector<std::uint32_t>& out);

// Where a caret stands before each byte offset in `offsets` (increasing) on
// one unwrapped line of `text` in `style`: 1/256 logical px from the line's
// start, read from the clusters of one shaping (an offset inside a ligature
// lands inside it, in proportion). Linear in the text.
void caret_positions(const TextStyle& style, std::string_view text, std::span<const std::uint32_t> offsets,
                     std::vector<Length>& out);

}  // namespace tv::toolkit::text
