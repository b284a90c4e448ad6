/*
 * Edits UTF-8 text through a caret, selection and length limit that count characters, and finds
 * where a byte offset falls inside a drawn glyph cluster. Edits turn character indices into byte
 * offsets by walking the text from its start, just before they touch the string. Caret steps and
 * single deletions go by grapheme stops, which are computed afresh from the current text, so no
 * stop list outlives an edit. The erase helper leaves the caret alone, and its callers set it
 * where needed.
 */
#include "toolkit/widgets/text_edit.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

#include "base/assert.h"
#include "toolkit/text/graphemes.h"

namespace tv::toolkit::widgets {

namespace {

// One step of ICU's UTF-8 decoder: an ill-formed sequence counts as one
// character (U+FFFD), as the grapheme rules see it, so every byte belongs
// to exactly one character and no position falls inside one.
std::size_t next_char(std::string_view text, std::size_t at) {
    // ICU indexes with 32-bit integers, so the text's size must fit in one.
    auto i = static_cast<std::int32_t>(at);
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, static_cast<std::int32_t>(text.size()), c);
    return static_cast<std::size_t>(i);
}

}  // namespace

std::uint64_t char_count(std::string_view text) {
    std::uint64_t n = 0;
    for (std::size_t at = 0; at < text.size(); at = next_char(text, at)) ++n;
    return n;
}

// An index past the end gives text.size(), so the result can be used as a cut position.
std::size_t byte_offset(std::string_view text, std::uint64_t index) {
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < index && at < text.size(); ++i) at = next_char(text, at);
    return at;
}

std::string_view first_chars(std::string_view text, std::uint64_t count) {
    return text.substr(0, byte_offset(text, count));
}

void grapheme_stops(std::string_view text, GraphemeStops& out) {
    text::grapheme_boundaries(text, out.bytes);
    out.chars.clear();
    std::size_t at = 0;
    std::uint64_t index = 0;
    // One forward walk serves all boundaries because they ascend; chars[k] and bytes[k] then name
    // the same stop. For "e", a combining accent and "x", the stop after the accent is character
    // 2.
    for (const std::uint32_t b : out.bytes) {
        while (at < b) {
            at = next_char(text, at);
            ++index;
        }
        out.chars.push_back(index);
    }
}

// Strictly before: with stops 0, 1, 3, both index 2 and index 3 give 1. Without an earlier stop
// the result is 0.
std::uint64_t GraphemeStops::before(std::uint64_t index) const {
    const auto it = std::lower_bound(chars.begin(), chars.end(), index);
    return it == chars.begin() ? 0 : *std::prev(it);
}

// Strictly after: with stops 0, 1, 3, index 1 gives 3, and index 3 stays at 3, the last stop.
std::uint64_t GraphemeStops::after(std::uint64_t index) const {
    const auto it = std::upper_bound(chars.begin(), chars.end(), index);
    return it == chars.end() ? (chars.empty() ? 0 : chars.back()) : *it;
}

// Returns a position in the stop arrays, not a character index: with stops 0, 1, 3, index 2 gives
// position 1.
std::size_t GraphemeStops::at_or_before(std::uint64_t index) const {
    const auto it = std::upper_bound(chars.begin(), chars.end(), index);
    return it == chars.begin() ? 0 : static_cast<std::size_t>(it - chars.begin()) - 1;
}

void TextEditState::erase_chars(std::uint64_t from, std::uint64_t to) {
    const std::size_t a = byte_offset(text, from);
    const std::size_t b = byte_offset(text, to);
    // An empty or reversed range erases nothing; it also keeps b - a from wrapping round.
    if (b > a) text.erase(a, b - a);
}

GraphemeStops TextEditState::stops() const {
    GraphemeStops out;
    grapheme_stops(text, out);
    return out;
}

// The marked text sits inside the text itself, so ending the composition cuts out as many
// characters as it holds, from its start.
void TextEditState::clear_composition() {
    if (!composition) return;
    const std::uint64_t n = size();
    const std::uint64_t start = std::min(composition->start, n);
    const std::uint64_t end = std::min(composition->start + char_count(composition->marked), n);
    erase_chars(start, end);
    caret = composition->start;
    composition.reset();
}

// True means a selection existed, even one of length zero.
bool TextEditState::delete_selection() {
    if (!selection) return false;
    const Selection s = *selection;
    selection.reset();
    const std::uint64_t n = size();
    erase_chars(std::min(s.start, n), std::min(s.start + s.length, n));
    caret = std::min(s.start, n);
    return true;
}

std::uint64_t TextEditState::insert_str(std::string_view s) {
    const std::uint64_t n = size();
    // Returning here when the text is full keeps limit - n below from wrapping. With limit 10 and
    // 8 characters present, a 5-character string adds 2.
    if (s.empty() || n >= limit) return 0;
    const std::string_view part = first_chars(s, limit - n);
    const std::uint64_t at = std::min(caret, n);
    text.insert(byte_offset(text, at), part);
    const std::uint64_t inserted = char_count(part);
    caret = at + inserted;
    return inserted;
}

void TextEditState::delete_backward() {
    const std::uint64_t n = size();
    if (caret == 0 || n == 0) return;
    const std::uint64_t at = std::min(caret, n);
    // A caret after "e" and a combining accent goes back two characters, so both are erased
    // together.
    const std::uint64_t from = stops().before(at);
    erase_chars(from, at);
    caret = from;
}

void TextEditState::delete_forward() {
    if (caret >= size()) return;
    erase_chars(caret, stops().after(caret));
}

void TextEditState::move_to(std::uint64_t target, bool extend) {
    if (!extend) {
        selection.reset();
        caret = target;
        return;
    }
    if (target == caret) return;
    std::uint64_t anchor = caret;
    if (selection) {
        // Only a caret at one end of the selection moves that end.
        const Selection s = *selection;
        // The anchor is the end opposite the caret. Selection 2 to 5 with the caret at 5 has
        // anchor 2: moving to 7 selects 2 to 7, moving to 1 selects 1 to 2.
        if (caret == s.start) anchor = s.start + s.length;
        else if (caret == s.start + s.length) anchor = s.start;
        else return;
    }
    caret = target;
    selection = Selection{std::min(anchor, target), anchor > target ? anchor - target : target - anchor};
}

void TextEditState::move_left(bool extend) { move_to(caret == 0 ? 0 : stops().before(caret), extend); }

void TextEditState::move_right(bool extend) { move_to(std::min(stops().after(caret), size()), extend); }

void TextEditState::move_home(bool extend) {
    if (extend && caret != 0) {
        // The new selection replaces the old one without consulting its anchor.
        selection = Selection{0, std::min(caret, size())};
    } else {
        selection.reset();
    }
    caret = 0;
}

void TextEditState::move_to_end(bool extend) {
    const std::uint64_t n = size();
    if (extend && caret < n) {
        selection = Selection{caret, n - caret};
    } else {
        selection.reset();
    }
    caret = n;
}

void TextEditState::select_all() {
    const std::uint64_t n = size();
    selection = Selection{0, n};
    caret = n;
}

std::optional<std::string> TextEditState::selected_text() const {
    // A zero-length selection, as left by moving the caret back onto its anchor, counts as no
    // text.
    if (!selection || selection->length == 0) return std::nullopt;
    const std::uint64_t n = size();
    const std::size_t a = byte_offset(text, std::min(selection->start, n));
    const std::size_t b = byte_offset(text, std::min(selection->start + selection->length, n));
    return text.substr(a, b - a);
}

namespace {

// A grapheme is visible when one of its code points is not a C0 or C1
// control character.
bool is_visible(std::string_view grapheme) {
    std::int32_t i = 0;
    const auto length = static_cast<std::int32_t>(grapheme.size());
    while (i < length) {
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(grapheme.data()), i, length, c);
        // U8_NEXT yields a negative value for an ill-formed sequence, which fails this test too.
        if (c >= 0x20 && !(c >= 0x7F && c <= 0x9F)) return true;
    }
    return false;
}

}  // namespace

// Places the offset by the share of the cluster's visible graphemes that end at or before it. With
// x 30, width 12 and three graphemes, two of them before the offset, the result is 38, or 34 when
// right to left.
double visible_range(const GlyphCluster& cluster, std::string_view text, std::size_t offset) {
    TV_ASSERT(cluster.start <= cluster.end && cluster.end <= text.size());
    const std::string_view part = text.substr(cluster.start, cluster.end - cluster.start);

    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, part.data(), static_cast<std::int64_t>(part.size()), &status);
    std::unique_ptr<icu::BreakIterator> graphemes(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::uint64_t total = 0, before = 0;
    bool counting = true;
    if (U_SUCCESS(status)) {
        graphemes->setText(utext, status);
        std::int32_t a = graphemes->first();
        // Over a UTF-8 UText the boundaries are byte offsets into part, hence cluster.start is
        // added before comparing with offset.
        for (std::int32_t b = graphemes->next(); b != icu::BreakIterator::DONE; a = b, b = graphemes->next()) {
            if (!is_visible(part.substr(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a)))) continue;
            ++total;
            if (counting && cluster.start + static_cast<std::size_t>(b) <= offset) {
                ++before;
            } else {
                // Counting stops at the first visible grapheme that ends past the offset, while
                // total still takes in the rest.
                counting = false;
            }
        }
    }
    utext_close(utext);
    // With no visible grapheme, or when ICU fails to open, the divisor of 1 makes f 0: the
    // cluster's leading edge.
    const double f = static_cast<double>(before) / static_cast<double>(std::max<std::uint64_t>(total, 1));
    return cluster.x + cluster.width * (cluster.rtl ? 1.0 - f : f);
}

}  // namespace tv::toolkit::widgets
