/*
 * Drives a TextField through the application's input handling and checks the edit state, the
 * reported messages, the clipboard and the shapes or strings painted. The first part runs in the
 * shared harness, where a character is 8 px wide, so pixel positions translate directly into
 * character boundaries. The second part swaps in real fonts, where widths vary and clusters of
 * several characters matter, and therefore checks boundaries and limits instead of exact pixels.
 * In both, input goes in first and a frame follows before anything that depends on layout,
 * painting or messages is read.
 */
#include "toolkit/widgets/text_field.h"

#include <gtest/gtest.h>

#include <utility>

#include "harness.h"
#include "toolkit/draw/atlas_text_drawer.h"
#include "toolkit/text/graphemes.h"
#include "toolkit/text/text_measurer.h"

namespace tv::toolkit::widgets {
namespace {

using namespace testing;

enum : std::uint32_t { kA = 4, kC = 6, kV = 25, kX = 27, kReturn = 40, kEscape = 41, kBackspace = 42 };
enum : std::uint32_t { kHome = 74, kDelete = 76, kEnd = 77, kRight = 79, kLeft = 80 };

// A 200 px wide field at the window's origin whose changes come back as
// "changed:<text>".
struct Field : ::testing::Test {
    // The builder in start() reads initial and limit through the fixture each time it runs, so a
    // test that wants other values sets them before calling start().
    std::string initial = "hello";
    std::uint64_t limit = UINT64_MAX;
    std::unique_ptr<Harness> h;

    void start() {
        h = std::make_unique<Harness>([this] {
            auto field = std::make_unique<TextField>(initial, "type here", limit);
            // The callback gets the whole text after a key, not the change, and wraps it in a
            // message that the tests can compare as a string.
            field->callbacks[2] = std::make_shared<const std::function<MessagePtr(const std::string&)>>(
                [](const std::string& t) { return text_message("changed:" + t); });
            Element e(std::move(field));
            e.preferred_size = Size{px(200), 0};
            std::vector<Element> out;
            out.push_back(std::move(e));
            return out;
        });
    }
    // Looks the widget up on each call, so the result belongs to the current tree. A rebuild makes
    // a new TextField, which is why tests call edit() again instead of keeping a reference.
    TextField& field() { return h->widget<TextField>({0}); }
    TextEditState& edit() { return field().edit(); }
    // The x of the boundary before character i.
    float x_of(int i) const { return static_cast<float>(h->app.theme()->inset(std::pair{0, 256})) / kPixel + 8.0f * i; }
    // Focuses the field with a click at the end of its text: the caret
    // goes there and the select-all of the focus gives way to it.
    void focus() {
        // One pixel beyond the last boundary is nearest to the end of the text: for "hello" that
        // puts the caret at 5.
        h->click(x_of(static_cast<int>(char_count(initial))) + 1, 5);
        h->frame();
    }
    // Runs a frame before reading, so that reports from the latest input are included. The list is
    // not emptied: a second call returns the earlier messages as well.
    std::vector<std::string> reported() {
        h->frame();
        return h->messages();
    }
};

TEST_F(Field, FocusStartsTextInputAndSelectsAllAndLosingItStops) {
    start();
    h->pointer(PointerPhase::Down, 5, 5);
    EXPECT_EQ(h->host.services.calls, (std::vector<std::string>{"start 200"}));
    // Read between press and release, while the select-all of the new focus still stands. A
    // completed click replaces it with a plain caret, as the tap test shows.
    EXPECT_EQ(edit().selection, (Selection{0, 5}));
    EXPECT_EQ(edit().caret, 5u);
    h->pointer(PointerPhase::Up, 5, 5);
    // A press outside the field is enough to end the text input; no release is needed.
    h->pointer(PointerPhase::Down, 500, 500);
    EXPECT_EQ(h->host.services.calls.back(), "stop");
}

TEST_F(Field, TapPlacesTheCaretAndDoubleTapSelectsAll) {
    start();
    // With 8 px per character the point is 3 px from boundary 2 and 5 px from boundary 3.
    h->click(x_of(2) + 3, 5);  // nearer to boundary 2 than to 3
    EXPECT_EQ(edit().caret, 2u);
    EXPECT_FALSE(edit().selection);
    // The same spot again without advancing the clock by hand, which makes this the second tap of
    // a pair.
    h->click(x_of(2) + 3, 5);
    EXPECT_EQ(edit().selection, (Selection{0, 5}));
    EXPECT_EQ(edit().caret, 5u);
}

TEST_F(Field, DoubleTapOnAnEmptyFieldSelectsNothing) {
    initial = "";
    start();
    h->click(20, 5);
    h->click(20, 5);
    // Select-all on an empty text leaves a selection of length 0, not an absent one.
    EXPECT_EQ(edit().selection, (Selection{0, 0}));
    EXPECT_EQ(edit().caret, 0u);
}

TEST_F(Field, DragSelectsOnlyFromFivePixels) {
    start();
    focus();
    h->now += 1.0;  // no double tap
    // The press sets the anchor at boundary 4. Moving 16 px left reaches boundary 2, so {2, 2} is
    // selected with the caret at its start; moving 8 px right of the press reaches boundary 5,
    // which gives {4, 1} with the caret at its end.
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
    // Each step starts from the state the previous one left, so steps cannot be reordered or
    // removed alone. The first starts with the caret at 5, where focus() put it.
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
    // Ten steps give ten reports, including those that changed nothing. The first is
    // "changed:hello", because moving the caret reports the text as it stands.
    EXPECT_EQ(reported().size(), std::size(steps));
    EXPECT_EQ(h->messages().front(), "changed:hello");
    // Keys the field does not know, and letters without a modifier, report
    // nothing.
    h->key(100);
    h->key(kA);
    EXPECT_EQ(reported().size(), std::size(steps));
}

TEST_F(Field, RawKeysReachTheBindingsOnlyWhileTheFieldIsNotFocused) {
    start();
    // Pointer input that no widget takes reaches the bindings too: only the
    // keys are counted.
    auto press_and_release = [&] {
        // Drops what earlier pointer input left behind, so the returned count covers just the two
        // key events sent here.
        h->host.bindings.clear();
        h->app.handle_input(ButtonInput{kA, true, 0}, h->now);
        h->app.handle_input(ButtonInput{kA, true, 1}, h->now);
        return std::exchange(h->host.bindings, {}).size();
    };
    EXPECT_EQ(press_and_release(), 2u);
    focus();
    EXPECT_EQ(press_and_release(), 0u);
    // Pressing outside takes the focus away, after which the same keys reach the bindings again.
    h->pointer(PointerPhase::Down, 500, 500);
    h->pointer(PointerPhase::Up, 500, 500);
    h->frame();
    EXPECT_EQ(press_and_release(), 2u);
}

TEST_F(Field, ClipboardCopyCutAndPasteNeedTheCommandModifier) {
    start();
    focus();
    h->key(kLeft, true);  // "o" selected
    h->key(kC, false, false);
    EXPECT_EQ(h->host.services.clipboard, std::nullopt) << "C without command does nothing";
    h->key(kC, false, true);
    EXPECT_EQ(h->host.services.clipboard, "o");
    // The cut takes the "o" that is still selected after the copy and leaves "hell", which the
    // select-all below then covers for the paste.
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
    // "hello" leaves room for two characters, so the paste of "world" is cut to "wo" and the typed
    // "x" no longer fits.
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
    // The second argument marks the text as provisional. Marked text already sits in the edit
    // text, and each new one replaces the last: "k" at 5 gives way to "ka", it is not followed by
    // it.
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
    // Unmarked text commits: it replaces "ka" and ends the composition. The caret ends at 6
    // because か is one character, whatever its length in bytes.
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

// There is no room for any marked character, so the marked text is cut to nothing, yet the
// composition itself remains. An empty marked string here is therefore not the same as having no
// composition.
TEST_F(Field, ACompositionInAFullFieldStaysActiveButShowsNothing) {
    limit = 5;
    start();
    focus();
    h->key(kEnd);
    h->text("ka", true);
    EXPECT_EQ(edit().text, "hello");
    // Must hold before the next line looks into the optional.
    ASSERT_TRUE(edit().composition);
    EXPECT_EQ(edit().composition->marked, "");
}

TEST_F(Field, TypingSurvivesARebuildOfTheTree) {
    start();
    focus();
    h->text("!");
    // Makes the next frame run the builder again, which creates a field from initial. The text and
    // caret expected below can therefore only come from state carried over from the old field.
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
    // Two extending steps from the end select "lo", which at 8 px per character is the 16 px wide
    // mark looked for below.
    h->key(kLeft, true);
    h->key(kLeft, true);
    for (int i = 0; i < 60; ++i) h->frame();
    const Theme& theme = *h->app.theme();
    const SurfaceStyle accent = *theme.outline_style(OutlineKind::AccentOutline);
    const std::uint32_t mark = to_shape_rgba(accent.border);
    bool outline = false, caret = false, selection = false;
    for (const Shape& s : h->layer().overlay) {
        if (s.type() != ShapeType::Rect) continue;
        // The low 16 bits of this word hold the rectangle's width.
        const auto w = static_cast<std::uint16_t>(s.geom[1] & 0xFFFF);
        // The three shapes share the accent's border colour and are told apart by where it sits
        // and by width: the outline has it as its secondary colour at the field's full 200 px,
        // while caret and selection are filled with it at 2 px and 16 px.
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

// The field with the fonts the program ships, measured and shaped by the
// real style table.
namespace tv::toolkit::widgets {
namespace shaped_field_test {

using namespace testing;

enum : std::uint32_t { kShapedBackspace = 42, kShapedHome = 74, kShapedDelete = 76, kShapedEnd = 77 };
enum : std::uint32_t { kShapedRight = 79, kShapedLeft = 80 };

// Forwards to the style table and remembers what the field drew.
class RecordingText final : public TextMeasurer {
public:
    // Keeps a reference, so the style table has to outlive this object.
    explicit RecordingText(const text::StyleTable& styles) : styles_(styles) {}
    TextMetrics measure(std::string_view text, std::uint8_t style) const override {
        return styles_.measure(text, style);
    }
    bool has_style(std::uint8_t style) const override { return styles_.has_style(style); }
    // Records the string and its position and paints nothing, so tests that use this measurer look
    // at drawn and not at glyph shapes.
    void draw(Painter&, Point at, std::string_view text, std::uint8_t, Color) const override {
        drawn.push_back({std::string(text), at});
    }
    void caret_positions(std::string_view text, std::uint8_t style, std::span<const std::uint32_t> offsets,
                         std::vector<Length>& out) const override {
        // Counted to prove that the field asks the measurer for caret positions; the answer still
        // comes from the real shaping code.
        ++caret_queries;
        text::caret_positions(*styles_.style(style), text, offsets, out);
    }
    mutable int caret_queries = 0;
    struct Drawn {
        std::string text;
        Point at;
    };
    // Grows with each draw and is not cleared here, so the last entry is the most recent paint. It
    // is mutable because draw is const.
    mutable std::vector<Drawn> drawn;

private:
    const text::StyleTable& styles_;
};

class ShapedHost final : public toolkit::testing::Host {
public:
    // The order of these members matters, since they are initialised from top to bottom: recording
    // and measurer refer to styles, and program_text is built from resources.
    text::StyleTable styles = text::default_style_table(1.0f);
    RecordingText recording{styles};
    draw::ToolkitResources resources{1.0f};
    draw::AtlasTextDrawer program_text{text::default_style_table(1.0f), resources};
    const TextMeasurer* measurer = &styles;
    FakeTextServices services;
    const TextMeasurer* text_measurer() const override { return measurer; }
    TextServices* text_services() override { return &services; }
};

// A field `width` px wide at the window's origin holding `initial`.
struct ShapedField {
    // Declared before app, which is constructed from it, and so also destroyed after it.
    ShapedHost host;
    App app{host};
    double now = 0.0;

    enum class Text { StyleTable, Recording, ProgramDrawer };
    ShapedField(std::string initial, int width, Text text = Text::StyleTable) {
        // The measurer is chosen before the layer opens, so the first layout already uses it. With
        // StyleTable the host's default stays.
        if (text == Text::Recording) host.measurer = &host.recording;
        if (text == Text::ProgramDrawer) host.measurer = &host.program_text;
        app.set_window_size(Size{px(800), px(600)});
        // The builder owns its copy of the text and can run again after the constructor has
        // returned.
        app.open_layer(toolkit::testing::layer_of([initial = std::move(initial), width] {
            Element e(std::make_unique<TextField>(initial, "name"));
            e.preferred_size = Size{px(width), 0};
            std::vector<Element> out;
            out.push_back(std::move(e));
            return out;
        }));
        frame();
    }
    void frame() {
        now += 1.0 / 60.0;
        app.update_frame(now);
    }
    // A click far from the last one in time, so never a double tap.
    void click(float x) {
        now += 1.0;
        app.handle_input(PointerInput{x, 5, 0, PointerPhase::Down, PointerDevice::Mouse}, now);
        now += 0.01;
        app.handle_input(PointerInput{x, 5, 0, PointerPhase::Up, PointerDevice::Mouse}, now);
        frame();
    }
    void key(std::uint32_t code, bool shift = false) {
        app.handle_input(KeyInput{code, false, shift, false, false}, now);
        frame();
    }
    void type(std::string t) {
        app.handle_input(TextInput{std::move(t), false}, now);
        frame();
    }
    Element& element() { return app.layers().front()->root->children.at(0); }
    // The cast to a reference throws std::bad_cast if the element holds some other widget, so a
    // wrong tree cannot pass unnoticed.
    TextEditState& edit() { return dynamic_cast<TextField&>(*element().widget).edit(); }
    // The caret and selection marks painted for the field.
    std::vector<Shape> marks() {
        const Theme& theme = *app.theme();
        const std::uint32_t mark = to_shape_rgba(theme.outline_style(OutlineKind::AccentOutline)->border);
        std::vector<Shape> out;
        for (const Shape& s : app.layers().front()->overlay) {
            // The outline carries this colour as its secondary one, so the test on both colours
            // keeps it out of the result.
            if (s.type() == ShapeType::Rect && s.color_primary == mark && s.color_secondary != mark) out.push_back(s);
        }
        return out;
    }
};

TEST(ShapedTextField, IllFormedBytesNeverStopEditing) {
    const char* texts[] = {
        "\x80"
        "abc",
        "ab\xC3",
        "a\xE2\x82z",
        "\xFF\xFE",
        "\xC0\xAF!",
        "x\xF0\x9F\x98y"};
    for (const char* initial : texts) {
        SCOPED_TRACE(::testing::PrintToString(std::string(initial)));
        ShapedField f(initial, 300);
        f.click(20);
        f.key(kShapedEnd);
        // A text such as "\xFF\xFE" has only two characters, so the third step also tries to
        // extend beyond the start.
        for (int i = 0; i < 3; ++i) f.key(kShapedLeft, true);
        f.key(kShapedRight);
        f.type("\xC3\xA9");
        for (float x = 0; x < 60; x += 7) f.click(x);
        f.key(kShapedHome);
        f.key(kShapedDelete);
        EXPECT_LE(f.edit().caret, f.edit().size());
        f.key(kShapedEnd);
        // Every step removes at least one character.
        const std::uint64_t steps = f.edit().size();
        for (std::uint64_t i = 0; i < steps; ++i) f.key(kShapedBackspace);
        EXPECT_EQ(f.edit().text, "");
        EXPECT_EQ(f.edit().caret, 0u);
    }
}

TEST(ShapedTextField, CaretSelectionAndTapsMoveByGraphemeClusters) {
    struct Case {
        const char* name;
        std::string cluster;
    } cases[] = {
        {"e with a combining acute", "e\u0301"},
        {"thumbs up with a skin tone", "\U0001F44D\U0001F3FD"},
        {"a family joined by zero-width joiners", "\U0001F469\u200D\U0001F469\u200D\U0001F467"},
        {"a Hangul syllable of three jamo", "\u1100\u1161\u11A8"},
        {"a flag of two regional indicators", "\U0001F1EF\U0001F1F5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = "a" + c.cluster + "b";
        // The number of characters in the cluster, which stands between "a" and "b". For the
        // family it is 5, three people and two joiners, so the caret may stand at 0, 1, 6 or 7 and
        // nowhere in between.
        const std::uint64_t k = char_count(c.cluster);
        ShapedField f(text, 300);
        f.click(200);
        f.key(kShapedHome);
        f.key(kShapedRight);
        EXPECT_EQ(f.edit().caret, 1u);
        f.key(kShapedRight);
        EXPECT_EQ(f.edit().caret, 1 + k) << "one step over the whole cluster";
        f.key(kShapedLeft, true);
        EXPECT_EQ(f.edit().selection, (Selection{1, k}));
        // End and one step left put the caret between the cluster and "b", so the backspace meets
        // the cluster and not the letter.
        f.key(kShapedEnd);
        f.key(kShapedLeft);
        f.key(kShapedBackspace);
        EXPECT_EQ(f.edit().text, "ab") << "backspace takes the whole cluster";
        EXPECT_EQ(f.edit().caret, 1u);
        f.type(c.cluster);
        EXPECT_EQ(f.edit().text, text);
        // Typing left the caret after the cluster; one step left returns it to 1, from where
        // delete forward must take the cluster whole.
        f.key(kShapedLeft);
        f.key(kShapedDelete);
        EXPECT_EQ(f.edit().text, "ab") << "delete takes the whole cluster";
        // Puts the cluster back, since the taps below need it in the text.
        f.type(c.cluster);

        // Taps anywhere land on a cluster boundary.
        for (float x = 0; x < 80; x += 1.5f) {
            f.click(x);
            const std::uint64_t at = f.edit().caret;
            EXPECT_TRUE(at == 0 || at == 1 || at == 1 + k || at == 2 + k) << "tap at " << x << " gave " << at;
        }
    }
}

// A 10,000-character name: a tap, a key or a typed letter costs one pass
// over the text (a field that measured every prefix for a tap would not
// finish here), and the caret stays inside the field.
TEST(ShapedTextField, LongTextsEditAndKeepTheCaretInView) {
    std::string initial;
    while (char_count(initial) < 10'000) initial += "Tavrilo e\u0301\U0001F44D\U0001F3FD ";
    // Whole pieces of 13 characters are appended until 10,000 is reached, which gives 10,010. The
    // checks below therefore use n and not the round number.
    const std::uint64_t n = char_count(initial);
    for (const auto text : {ShapedField::Text::StyleTable, ShapedField::Text::ProgramDrawer}) {
        SCOPED_TRACE(text == ShapedField::Text::StyleTable ? "style table" : "the program's text drawer");
        ShapedField f(initial, 200, text);
        f.click(190);
        f.key(kShapedEnd);
        f.type("!");
        EXPECT_EQ(f.edit().caret, n + 1);
        // ASSERT_FALSE returns from the lambda alone, which is why the lambda returns void; the
        // test goes on after a failure in it.
        const auto caret_in_view = [&] {
            const std::vector<Shape> marks = f.marks();
            ASSERT_FALSE(marks.empty());
            for (const Shape& s : marks) {
                // The x is read as signed, so a mark that starts left of the window shows up as
                // negative instead of as a large positive number.
                const int x = low_i16(s.geom[0]), w = s.geom[1] & 0xFFFF;
                EXPECT_GE(x, 0);
                EXPECT_LE(x + w, 200);
            }
        };
        caret_in_view();
        for (float x = 10; x < 200; x += 45) f.click(x);
        for (int i = 0; i < 5; ++i) f.key(kShapedLeft, true);
        ASSERT_TRUE(f.edit().selection);
        // Saved before the backspace, which removes the selection along with its text. The size
        // expected afterwards is n + 1, counting the typed "!", less this length.
        const std::uint64_t selected = f.edit().selection->length;
        EXPECT_GE(selected, 5u) << "five clusters, some of two characters";
        f.key(kShapedBackspace);
        EXPECT_EQ(f.edit().size(), n + 1 - selected);
        caret_in_view();
        f.key(kShapedHome);
        caret_in_view();
        EXPECT_EQ(f.edit().caret, 0u);
    }
}

// The field draws only the clusters inside its padding: a long text never
// spills over its neighbours, and the caret's end of the text is the part
// shown.
TEST(ShapedTextField, TextWiderThanTheFieldIsCutToItAndFollowsTheCaret) {
    const std::string initial = "The quick brown fox jumps over the lazy dog, twice over";
    ShapedField f(initial, 120, ShapedField::Text::Recording);
    f.click(100);
    const Length width = px(120);
    // Returns the string drawn last, so it cannot use the ASSERT macros, which need a void
    // function. If nothing was drawn it returns an empty string, and the callers' checks for
    // emptiness turn that into a failure.
    const auto check_inside = [&](const char* when) -> std::string {
        SCOPED_TRACE(when);
        if (f.host.recording.drawn.empty()) return {};
        const RecordingText::Drawn& last = f.host.recording.drawn.back();
        const Length pad = f.app.theme()->inset(std::pair{0, 256});
        EXPECT_GE(last.at.x, pad);
        // Measured with the same style table that the recorder forwards to, so the right edge
        // compared here matches the field's own layout.
        EXPECT_LE(last.at.x + f.host.styles.measure(last.text, 0).width, width - pad);
        return last.text;
    };
    f.key(kShapedEnd);
    const std::string at_end = check_inside("end");
    EXPECT_FALSE(at_end.empty());
    // At the end of the text the visible part must be a suffix, and the shorter size below proves
    // that something was cut. After Home it must be a prefix, so the view has moved back with the
    // caret.
    EXPECT_TRUE(initial.ends_with(at_end)) << at_end;
    EXPECT_LT(at_end.size(), initial.size());
    EXPECT_GT(f.host.recording.caret_queries, 0) << "a measurer's own caret positions are used";
    f.key(kShapedHome);
    const std::string at_start = check_inside("start");
    EXPECT_FALSE(at_start.empty());
    EXPECT_TRUE(initial.starts_with(at_start)) << at_start;
}

}  // namespace shaped_field_test
}  // namespace tv::toolkit::widgets
