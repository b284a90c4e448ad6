#pragma once

// The editable content of a single-line text field: text, caret, selection,
// input-method composition and a length limit. Every position and length
// counts characters (Unicode scalar values of the UTF-8 text, an ill-formed
// byte sequence counting as one), never bytes, so a caret can never land
// inside a multi-byte character, whatever bytes the text holds. The caret
// moves and deletes by grapheme clusters: a letter with its combining marks
// or an emoji with its modifiers is one step.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::toolkit::widgets {

struct Selection {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    friend bool operator==(const Selection&, const Selection&) = default;
};

// Text the input method has inserted at `start` but not committed yet.
struct Composition {
    std::uint64_t start = 0;
    std::string marked;
    friend bool operator==(const Composition&, const Composition&) = default;
};

// Characters in UTF-8 text: the bytes that are not continuation bytes.
std::uint64_t char_count(std::string_view text);
// Byte offset of character `index`; the text's length past the end.
std::size_t byte_offset(std::string_view text, std::uint64_t index);
// The first `count` characters of `text`.
std::string_view first_chars(std::string_view text, std::uint64_t count);

// The grapheme boundaries of a text, as byte offsets and as character
// indices (parallel lists, increasing, from 0 to the end).
struct GraphemeStops {
    std::vector<std::uint32_t> bytes;
    std::vector<std::uint64_t> chars;

    // The boundary before `index` (0 at the start) and the one after it
    // (the end at the end).
    std::uint64_t before(std::uint64_t index) const;
    std::uint64_t after(std::uint64_t index) const;
    // The position in the lists of the last boundary at or before `index`.
    std::size_t at_or_before(std::uint64_t index) const;
};
// Linear in the text; `out` keeps its capacity.
void grapheme_stops(std::string_view text, GraphemeStops& out);

struct TextEditState {
    std::optional<Selection> selection;
    std::string text;
    std::string placeholder;
    std::optional<Composition> composition;
    std::uint64_t caret = 0;
    std::uint64_t limit = UINT64_MAX;

    std::uint64_t size() const { return char_count(text); }

    // Removes the composed characters and puts the caret at their start.
    void clear_composition();
    // True when a selection was present (even of length 0).
    bool delete_selection();
    // Inserts as much of `s` as the limit leaves room for; returns the
    // number of characters inserted.
    std::uint64_t insert_str(std::string_view s);
    void delete_backward();
    void delete_forward();
    void move_left(bool extend);
    void move_right(bool extend);
    void move_home(bool extend);
    void move_to_end(bool extend);
    void select_all();
    std::optional<std::string> selected_text() const;

    // Removes characters [from, to) (both clamped to the count).
    void erase_chars(std::uint64_t from, std::uint64_t to);

private:
    GraphemeStops stops() const;
    // Puts the caret at `target`; extending moves the selection's end that
    // the caret is at.
    void move_to(std::uint64_t target, bool extend);
};

// The caret's x inside one glyph cluster (bytes [start, end) of `text`,
// drawn at x with `width`): a proportional point by the visible graphemes
// before `offset`, so a caret inside a ligature lands inside it.
struct GlyphCluster {
    std::size_t start = 0;
    std::size_t end = 0;
    double x = 0;
    double width = 0;
    bool rtl = false;
};
double visible_range(const GlyphCluster& cluster, std::string_view text, std::size_t offset);

}  // namespace tv::toolkit::widgets
