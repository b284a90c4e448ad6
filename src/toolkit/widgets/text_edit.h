#pragma once

// The editable content of a single-line text field: text, caret, selection,
// input-method composition and a length limit. Every position and length
// counts characters (Unicode scalar values of the UTF-8 text), never bytes,
// so a caret can never land inside a multi-byte character.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
