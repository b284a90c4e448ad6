#pragma once

// Grapheme clusters (what a reader takes for one character: a letter with
// its combining marks, an emoji with its modifiers and joiners, a Hangul
// syllable made of jamo) of UTF-8 text, by ICU's character break rules.
// Ill-formed bytes are read as U+FFFD, one replacement per ill-formed
// sequence as ICU's UTF-8 decoder takes them, so any byte string has
// boundaries and nothing here fails.

#include <cstdint>
#include <string_view>
#include <vector>

namespace tv::toolkit::text {

// The byte offsets of the grapheme boundaries of `text` in increasing order,
// from 0 to text.size() (just {0} for empty text), into `out`. Linear in
// the text; `out` keeps its capacity between calls.
void grapheme_boundaries(std::string_view text, std::vector<std::uint32_t>& out);

}  // namespace tv::toolkit::text
