#include "toolkit/widgets/text_field.h"

#include <gtest/gtest.h>

#include "harness.h"

namespace tv::toolkit::widgets {
namespace {

using namespace testing;

enum : std::uint32_t { kA = 4, kC = 6, kV = 25, kX = 27, kReturn = 40, kEscape = 41, kBackspace = 42 };
enum : std::uint32_t { kHome = 74, kDelete = 76, kEnd = 77, kRight = 79, kLeft = 80 };

// A 200 px wide field at the window's origin whose changes come back as
// "changed:<text>".
struct Field : ::testing::Test {
    std::string initial = "hello";
    std::uint64_t limit = UINT64_MAX;
    std::unique_ptr<Harness> h;

    void start() {
        h = std::make_unique<Harness>([this] {
            auto field = std::make_unique<TextField>(initial, "type here", limit);
            field->callbacks[2] = std::make_shared<const std::function<MessagePtr(const std::string&)>>(
                [](const std::string& t) { return text_message("changed:" + t); });
            Element e(std::move(field));
            e.preferred_size = Size{px(200), 0};
            std::vector<Element> out;
            out.push_back(std::move(e));
            return out;
        });
    }
    TextField& field() { return h->widget<TextField>({0}); }
    TextEditState& edit() { return field().edit(); }
    // The x of the boundary before character i.
    float x_of(int i) const { return static_cast<float>(h->app.theme()->inset(std::pair{0, 256})) / kPixel + 8.0f * i; }
    // Focuses the field with a click at the end of its text: the caret
    // goes there and the select-all of the focus gives way to it.
    void focus() {
        h->click(x_of(static_cast<int>(char_count(initial))) + 1, 5);
        h->frame();
    }
    std::vector<std::string> reported() {
        h->frame();
        return h->messages();
    }
};

TEST_F(Field, FocusStartsTextInputAndSelectsAllAndLosingItStops) {
    start();
    h->pointer(PointerPhase::Down, 5, 5);
    EXPECT_EQ(h->host.services.calls, (std::vector<std::string>{"start 200"}));
    EXPECT_EQ(edit().selection, (Selection{0, 5}));
    EXPECT_EQ(edit().caret, 5u);
    h->pointer(PointerPhase::Up, 5, 5);
    h->pointer(PointerPhase::Down, 500, 500);
    EXPECT_EQ(h->host.services.calls.back(), "stop");
}

TEST_F(Field, TapPlacesTheCaretAndDoubleTapSelectsAll) {
    start();
    h->click(x_of(2) + 3, 5);  // nearer to boundary 2 than to 3
    EXPECT_EQ(edit().caret, 2u);
    EXPECT_FALSE(edit().selection);
    h->click(x_of(2) + 3, 5);
    EXPECT_EQ(edit().selection, (Selection{0, 5}));
    EXPECT_EQ(edit().caret, 5u);
}

TEST_F(Field, DoubleTapOnAnEmptyFieldSelectsNothing) {
    initial = "";
    start();
    h->click(20, 5);
    h->click(20, 5);
    EXPECT_EQ(edit().selection, (Selection{0, 0}));
    EXPECT_EQ(edit().caret, 0u);
}

TEST_F(Field, DragSelectsOnlyFromFivePixels) {
    start();
    focus();
    h->now += 1.0;  // no double tap
    const float press = x_of(4);
    h->pointer(PointerPhase::Down, press, 5);
    h->pointer(PointerPhase::MovePressed, press - 4, 5);
    EXPECT_FALSE(edit().selection) << "a 4 px drag changes nothing";
    h->pointer(PointerPhase::MovePressed, press - 16, 5);
    EXPECT_EQ(edit().selection, (Selection{2, 2}));
    EXPECT_EQ(edit().caret, 2u) << "the caret follows the pointer";
    h->pointer(PointerPhase::MovePressed, press + 8, 5);
    EXPECT_EQ(edit().selection, (Selection{4, 1})) << "dragging right of the press selects forwards";
    EXPECT_EQ(edit().caret, 5u);
}

TEST_F(Field, KeysEditAndEveryHandledKeyReportsTheText) {
    start();
    focus();
    struct Step {
        std::uint32_t key;
        bool shift;
        std::string text;
        std::uint64_t caret;
        std::optional<Selection> selection;
    } steps[] = {
        {kLeft, false, "hello", 4, std::nullopt},      //
        {kLeft, true, "hello", 3, Selection{3, 1}},    // a one-char selection
        {kBackspace, false, "helo", 3, std::nullopt},  // deletes the selection only
        {kHome, true, "helo", 0, Selection{0, 3}},     // to the start, selecting
        {kDelete, false, "o", 0, std::nullopt},        //
        {kEnd, false, "o", 1, std::nullopt},           //
        {kBackspace, false, "", 0, std::nullopt},      //
        {kBackspace, false, "", 0, std::nullopt},      // nothing left
        {kReturn, false, "", 0, std::nullopt},         // reports all the same
        {kRight, false, "", 0, std::nullopt},          //
    };
    for (const Step& s : steps) {
        h->key(s.key, s.shift);
        EXPECT_EQ(edit().text, s.text) << s.key;
        EXPECT_EQ(edit().caret, s.caret) << s.key;
        EXPECT_EQ(edit().selection, s.selection) << s.key;
    }
    EXPECT_EQ(reported().size(), std::size(steps));
    EXPECT_EQ(h->messages().front(), "changed:hello");
    // Keys the field does not know, and letters without a modifier, report
    // nothing.
    h->key(100);
    h->key(kA);
    EXPECT_EQ(reported().size(), std::size(steps));
}

TEST_F(Field, ClipboardCopyCutAndPasteNeedTheCommandModifier) {
    start();
    focus();
    h->key(kLeft, true);  // "o" selected
    h->key(kC, false, false);
    EXPECT_EQ(h->host.services.clipboard, std::nullopt) << "C without command does nothing";
    h->key(kC, false, true);
    EXPECT_EQ(h->host.services.clipboard, "o");
    h->key(kX, false, true);
    EXPECT_EQ(edit().text, "hell");
    h->host.services.clipboard = "p!";
    h->key(kA, false, true);
    h->key(kV, false, true);
    EXPECT_EQ(edit().text, "p!") << "a paste replaces the selection";
    EXPECT_EQ(edit().caret, 2u);
    h->host.services.clipboard.reset();
    h->key(kV, false, true);
    EXPECT_EQ(edit().text, "p!") << "an empty clipboard pastes nothing";
}

TEST_F(Field, PasteAndTypingStopAtTheLimit) {
    limit = 7;
    start();
    focus();
    h->key(kEnd);
    h->host.services.clipboard = "world";
    h->key(kV, false, true);
    EXPECT_EQ(edit().text, "hellowo");
    h->text("x");
    EXPECT_EQ(edit().text, "hellowo");
}

TEST_F(Field, CompositionShowsMarkedTextUntilCommitted) {
    start();
    focus();
    h->key(kEnd);
    h->text("k", true);
    EXPECT_EQ(edit().text, "hellok");
    h->text("ka", true);
    EXPECT_EQ(edit().text, "helloka");
    EXPECT_EQ(edit().composition, (Composition{5, "ka"}));
    EXPECT_EQ(edit().caret, 7u);
    // While composing, editing keys belong to the input method.
    h->key(kBackspace);
    h->key(kLeft);
    EXPECT_EQ(edit().text, "helloka");
    EXPECT_EQ(edit().caret, 7u);
    h->text("か");
    EXPECT_EQ(edit().text, "helloか");
    EXPECT_FALSE(edit().composition);
    EXPECT_EQ(edit().caret, 6u);
    // Escape drops the marked text.
    h->text("ab", true);
    h->key(kEscape);
    EXPECT_EQ(edit().text, "helloか");
    EXPECT_FALSE(edit().composition);
    // An empty marked text ends the composition too.
    h->text("a", true);
    h->text("", true);
    EXPECT_EQ(edit().text, "helloか");
}

TEST_F(Field, ACompositionInAFullFieldStaysActiveButShowsNothing) {
    limit = 5;
    start();
    focus();
    h->key(kEnd);
    h->text("ka", true);
    EXPECT_EQ(edit().text, "hello");
    ASSERT_TRUE(edit().composition);
    EXPECT_EQ(edit().composition->marked, "");
}

TEST_F(Field, TypingSurvivesARebuildOfTheTree) {
    start();
    focus();
    h->text("!");
    h->layer().flags.set_rebuild();
    h->layer().root->view_state = 0;
    h->frame();
    // The panel rebuilt the field from "hello"; the typed text wins.
    EXPECT_EQ(edit().text, "hello!");
    EXPECT_EQ(edit().caret, 6u);
}

// The focused field is painted a second time into its layer's overlay, over
// its own paint: that repaint must show the focus too, or the caret, the
// selection and the outline never reach the screen.
TEST_F(Field, TheOverlayShowsTheCaretSelectionAndOutlineOfTheFocusedField) {
    start();
    focus();
    h->key(kLeft, true);
    h->key(kLeft, true);
    for (int i = 0; i < 60; ++i) h->frame();
    const Theme& theme = *h->app.theme();
    const SurfaceStyle accent = *theme.outline_style(OutlineKind::AccentOutline);
    const std::uint32_t mark = to_shape_rgba(accent.border);
    bool outline = false, caret = false, selection = false;
    for (const Shape& s : h->layer().overlay) {
        if (s.type() != ShapeType::Rect) continue;
        const auto w = static_cast<std::uint16_t>(s.geom[1] & 0xFFFF);
        outline |= s.color_primary == to_shape_rgba(accent.fill) && s.color_secondary == mark && w == 200;
        caret |= s.color_primary == mark && w == 2;
        selection |= s.color_primary == mark && w == 16;  // two characters
    }
    EXPECT_TRUE(outline);
    EXPECT_TRUE(caret);
    EXPECT_TRUE(selection);
}

}  // namespace
}  // namespace tv::toolkit::widgets
