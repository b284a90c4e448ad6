/*
 * Checks the caret and selection arithmetic of a bare TextEditState, then the helpers that map
 * characters to bytes, grapheme clusters and pixels, with no widget or window involved. Positions
 * in the edit state count characters, not bytes, so "añb" has length 3. The operation table sets
 * the state's fields directly, runs one operation and compares text, caret and selection. The last
 * two tests tie the units together: grapheme_stops gives boundaries both in characters and in
 * bytes, byte_offset converts the one into the other, and visible_range turns a byte offset into
 * an x position.
 */
#include "toolkit/widgets/text_edit.h"

#include <gtest/gtest.h>

#include <functional>

namespace tv::toolkit::widgets {
namespace {

// One operation with the state before and after it. A Selection is written as start and length in
// characters and has no direction of its own: whether an extending move grows or shrinks it
// depends on which end the caret stands at.
struct EditCase {
    const char* name;
    std::string text;
    std::uint64_t caret;
    std::optional<Selection> selection;
    // Takes the state by reference and may hold expectations itself, as the delete_selection cases
    // do for the returned bool.
    std::function<void(TextEditState&)> op;
    std::string want_text;
    std::uint64_t want_caret;
    std::optional<Selection> want_selection;
};

TEST(TextEditState, OperationsKeepCaretAndSelectionWhereTheyBelong) {
    const auto none = std::nullopt;
    // The caret may start past the end: 7 on "abcde" counts as 5, the last character goes and the
    // caret ends at 4. An empty selection is still a selection to delete_selection, which returns
    // true and moves the caret to its start; without a selection it returns false and leaves the
    // caret alone.
    const std::vector<EditCase> cases = {
        {"backspace with the caret past the end", "abcde", 7, none, [](auto& s) { s.delete_backward(); }, "abcd", 4,
         none},
        {"backspace on empty text keeps the caret", "", 3, none, [](auto& s) { s.delete_backward(); }, "", 3, none},
        {"backspace removes a whole multi-byte char", "aé", 2, none, [](auto& s) { s.delete_backward(); }, "a", 1,
         none},
        {"delete forward at the end does nothing", "ab", 2, none, [](auto& s) { s.delete_forward(); }, "ab", 2, none},
        {"delete forward keeps the caret", "a€b", 1, none, [](auto& s) { s.delete_forward(); }, "ab", 1, none},
        {"empty selection deletes nothing but moves the caret", "abc", 3, Selection{1, 0},
         [](auto& s) { EXPECT_TRUE(s.delete_selection()); }, "abc", 1, none},
        {"selection past the end is clamped", "abc", 0, Selection{2, 9},
         [](auto& s) { EXPECT_TRUE(s.delete_selection()); }, "ab", 2, none},
        {"no selection: nothing deleted", "abc", 1, none, [](auto& s) { EXPECT_FALSE(s.delete_selection()); }, "abc", 1,
         none},
        {"move left without extend clears the selection", "abc", 2, Selection{1, 1},
         [](auto& s) { s.move_left(false); }, "abc", 1, none},
        {"extend left starts a one-char selection", "abc", 2, none, [](auto& s) { s.move_left(true); }, "abc", 1,
         Selection{1, 1}},
        {"extend left at 0 does nothing", "abc", 0, none, [](auto& s) { s.move_left(true); }, "abc", 0, none},
        {"extend left from the end shrinks", "abcd", 3, Selection{1, 2}, [](auto& s) { s.move_left(true); }, "abcd", 2,
         Selection{1, 1}},
        {"extend left from the start grows", "abcd", 1, Selection{1, 2}, [](auto& s) { s.move_left(true); }, "abcd", 0,
         Selection{0, 3}},
        {"extend right from the end grows", "abcd", 3, Selection{1, 2}, [](auto& s) { s.move_right(true); }, "abcd", 4,
         Selection{1, 3}},
        {"extend right from the start shrinks", "abcd", 1, Selection{1, 2}, [](auto& s) { s.move_right(true); }, "abcd",
         2, Selection{2, 1}},
        {"extend right at the end does nothing", "ab", 2, none, [](auto& s) { s.move_right(true); }, "ab", 2, none},
        {"move right stops at the end", "ab", 2, Selection{0, 2}, [](auto& s) { s.move_right(false); }, "ab", 2, none},
        {"end with extend selects to the end", "abcd", 1, none, [](auto& s) { s.move_to_end(true); }, "abcd", 4,
         Selection{1, 3}},
        {"end with extend at the end clears", "abcd", 4, Selection{0, 4}, [](auto& s) { s.move_to_end(true); }, "abcd",
         4, none},
        {"home with shift selects to the start", "abcd", 3, none, [](auto& s) { s.move_home(true); }, "abcd", 0,
         Selection{0, 3}},
        {"home with shift at 0 clears", "abcd", 0, Selection{0, 2}, [](auto& s) { s.move_home(true); }, "abcd", 0,
         none},
        {"select all", "añb", 0, none, [](auto& s) { s.select_all(); }, "añb", 3, Selection{0, 3}},
    };
    for (const EditCase& c : cases) {
        // Names the case in a failure message, since all cases share the same three expectations.
        SCOPED_TRACE(c.name);
        TextEditState s;
        s.text = c.text;
        s.caret = c.caret;
        s.selection = c.selection;
        c.op(s);
        EXPECT_EQ(s.text, c.want_text);
        EXPECT_EQ(s.caret, c.want_caret);
        EXPECT_EQ(s.selection, c.want_selection);
    }
}

// With the caret at 2, the end of {1, 1}, extending left shrinks the selection to {1, 0} instead
// of clearing it. Caret, start and end then coincide at 1, and the next step left moves the start,
// giving {0, 1}.
TEST(TextEditState, ShrinkingToLengthZeroKeepsTheSelectionAndThenGrowsLeft) {
    TextEditState s;
    s.text = "abcd";
    s.caret = 2;
    s.selection = Selection{1, 1};
    s.move_left(true);
    EXPECT_EQ(s.selection, (Selection{1, 0}));
    EXPECT_EQ(s.caret, 1u);
    s.move_left(true);
    EXPECT_EQ(s.selection, (Selection{0, 1}));
    EXPECT_EQ(s.caret, 0u);
}

// The room left is the limit less the characters already there. "12345678" with a limit of 10 has
// room for two, so "é€x" loses only its x, although é and € take five bytes together.
TEST(TextEditState, InsertCountsCharactersAgainstTheLimit) {
    struct Case {
        std::string text;
        std::uint64_t limit;
        std::string insert;
        std::string want;
        std::uint64_t want_caret;
    } cases[] = {
        {"123456789", 10, "abc", "123456789a", 10},
        {"1234567890", 10, "abc", "1234567890", 10},
        {"12345678", 10, "é€x", "12345678é€", 10},
        {"", 3, "", "", 0},
    };
    for (const Case& c : cases) {
        TextEditState s;
        s.text = c.text;
        s.caret = char_count(c.text);
        s.limit = c.limit;
        s.insert_str(c.insert);
        EXPECT_EQ(s.text, c.want) << c.insert;
        EXPECT_EQ(s.caret, c.want_caret) << c.insert;
    }
}

TEST(TextEditState, SelectedTextAndComposition) {
    TextEditState s;
    s.text = "héllo";
    s.selection = Selection{1, 0};
    // An empty selection yields no text at all, whereas the one below that starts beyond the end
    // yields an empty string.
    EXPECT_EQ(s.selected_text(), std::nullopt);
    s.selection = Selection{1, 3};
    EXPECT_EQ(s.selected_text(), "éll");
    s.selection = Selection{9, 2};
    EXPECT_EQ(s.selected_text(), "");

    // Marked text longer than what is left is removed up to the end.
    s.composition = Composition{3, "xyzzy"};
    // The composition starts at 3 and claims five characters, but "héllo" has only two from there
    // on. Both go, and the caret moves back from 5 to the composition's start.
    s.caret = 5;
    s.clear_composition();
    EXPECT_EQ(s.text, "hél");
    EXPECT_EQ(s.caret, 3u);
    EXPECT_FALSE(s.composition);
}

// Stops include 0 and the end of the text, so an empty text has the single stop 0. A cut sequence
// counts as one character: "a\xE2\x82" has two, the second spanning two bytes, while \xFF and \xFE
// count as one each.
TEST(GraphemeStops, ClustersAndIllFormedBytesGiveCharacterBoundaries) {
    struct Case {
        const char* name;
        std::string text;
        std::uint64_t chars;
        std::vector<std::uint64_t> stops;
    } cases[] = {
        {"empty", "", 0, {0}},
        {"plain", "ab", 2, {0, 1, 2}},
        {"combining acute", "e\u0301x", 3, {0, 2, 3}},
        {"emoji with a skin tone", "\U0001F44D\U0001F3FDa", 3, {0, 2, 3}},
        {"Hangul jamo", "\u1100\u1161\u11A8", 3, {0, 3}},
        {"a stray continuation byte first",
         "\x80"
         "ab",
         3,
         {0, 1, 2, 3}},
        {"a cut sequence last", "a\xE2\x82", 2, {0, 1, 2}},
        {"bytes that are never UTF-8", "\xFF\xFE", 2, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(char_count(c.text), c.chars);
        EXPECT_EQ(byte_offset(c.text, c.chars), c.text.size());
        GraphemeStops stops;
        grapheme_stops(c.text, stops);
        EXPECT_EQ(stops.chars, c.stops);
        // Ends the test on a length mismatch, because the loop indexes stops.bytes by the length
        // of the expected list.
        ASSERT_EQ(stops.bytes.size(), c.stops.size());
        for (std::size_t k = 0; k < c.stops.size(); ++k) EXPECT_EQ(stops.bytes[k], byte_offset(c.text, c.stops[k]));
    }
}

// A cluster is given as first byte, end byte, left x, width and whether it runs right to left. One
// letter of three into a 30 px cluster at x 10 puts the caret at 10 + 30 / 3 = 20, or, counted
// from the right edge, at 40 - 10 = 30.
TEST(VisibleRange, CaretLandsProportionallyInsideACluster) {
    const std::string text = "ffi\x01\x02";
    struct Case {
        GlyphCluster cluster;
        std::size_t offset;
        double want;
    } cases[] = {
        {{0, 3, 10.0, 30.0, false}, 0, 10.0},
        {{0, 3, 10.0, 30.0, false}, 1, 20.0},
        {{0, 3, 10.0, 30.0, false}, 3, 40.0},
        {{0, 3, 10.0, 30.0, true}, 1, 30.0},
        // Only control characters: the caret stays at the cluster's start.
        {{3, 5, 5.0, 8.0, false}, 5, 5.0},
        {{3, 5, 5.0, 8.0, true}, 5, 13.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(visible_range(c.cluster, text, c.offset), c.want) << c.offset;
    }
    // A combining accent belongs to its base letter's grapheme.
    const std::string accented = "e\xCC\x81x";  // e + U+0301, x
    // Offset 1 lies inside the first grapheme, which is not yet passed, so the caret stays at 0.
    // Offset 3 has passed one grapheme of two, giving 20 / 2 = 10.
    EXPECT_DOUBLE_EQ(visible_range({0, accented.size(), 0.0, 20.0, false}, accented, 1), 0.0);
    EXPECT_DOUBLE_EQ(visible_range({0, accented.size(), 0.0, 20.0, false}, accented, 3), 10.0);
}

}  // namespace
}  // namespace tv::toolkit::widgets
