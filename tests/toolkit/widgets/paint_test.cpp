// What each widget paints, in the dark and the light theme: the shape
// records that the renderer draws.

#include <gtest/gtest.h>

#include <vector>

#include "harness.h"
#include "toolkit/widgets/basic.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/text_field.h"
#include "toolkit/widgets/value_field.h"

namespace tv::toolkit::widgets {
namespace {

using namespace testing;

// The result of one draw call: shapes in the order they were painted, which tests rely on when
// they index them, and the texts that the fake measurer was asked to draw.
struct Painted {
    std::vector<Shape> shapes;
    std::vector<FakeMeasurer::Drawn> texts;
};

// Paints one widget at (10, 20) px with the given size and state.
Painted paint(const Widget& widget, const Theme& theme, Size size, DrawState state = DrawState::Normal,
              bool focused = false) {
    FakeMeasurer measurer;
    // The widget is cloned because an Element owns its widget, while callers pass theirs by const
    // reference.
    Element e(widget.clone_box());
    e.position = {px(10), px(20)};
    e.size = size;
    Painter p;
    // Focus is given as a path. The empty path names the element entered directly below, and
    // nullopt means that nothing has the focus.
    p.begin(&theme, 1.0f, focused ? std::optional<ElementPath>(ElementPath{}) : std::nullopt);
    p.set_text(&measurer);
    // Entering the element applies its position, so shape coordinates in the tests include the
    // (10, 20) px origin.
    p.enter_element(e);
    e.widget->draw(p, state);
    return {p.output().shapes, measurer.drawn};
}

// The first geometry word packs x in its low 16 bits and y in its high 16 bits.
std::int16_t x0(const Shape& s) { return low_i16(s.geom[0]); }
std::int16_t y0(const Shape& s) { return high_i16(s.geom[0]); }
// Meaningful for lines only, whose second word holds the end point. For rectangles and circles
// that word holds the packed width and height.
std::int16_t x1(const Shape& s) { return low_i16(s.geom[1]); }

// Collects the x of each line shape in drawing order. This works for the slider because its ruler
// ticks are its line shapes.
std::vector<int> tick_xs(const Painted& p) {
    std::vector<int> xs;
    for (const Shape& s : p.shapes) {
        if (s.type() == ShapeType::Line) xs.push_back(x0(s));
    }
    return xs;
}

NumericSlider slider(double value, std::uint8_t style = 0) {
    ValueSettings s;
    s.record.value = value;
    NumericSlider w(s);
    w.style = style;
    return w;
}

// Each test runs once per theme. Expected colours are looked up in the same theme, so the tests
// hold whatever the palette is.
struct Themes : ::testing::TestWithParam<bool> {
    Theme theme{GetParam() ? dark_theme_data() : light_theme_data()};
};

// Hover and Pressed draw only the feedback that goes on top of a widget. A frame has none, so
// those states give no shapes, while Normal and Disabled each fill the rectangle.
TEST_P(Themes, FrameFillsItsRectangleOnlyOutsideTheOverlay) {
    const SurfaceRole role{1, 0, {}};
    const Frame frame(role, {0, 256});
    const Painted idle = paint(frame, theme, {px(50), px(40)});
    ASSERT_EQ(idle.shapes.size(), 1u);
    EXPECT_EQ(idle.shapes[0].type(), ShapeType::Rect);
    EXPECT_EQ(idle.shapes[0].color_primary, to_shape_rgba(theme.color(role, VisualState::Normal).fill));
    EXPECT_EQ(idle.shapes[0].geom[1], pack_u16(50, 40));
    EXPECT_TRUE(paint(frame, theme, {px(50), px(40)}, DrawState::Hover).shapes.empty());
    EXPECT_TRUE(paint(frame, theme, {px(50), px(40)}, DrawState::Pressed).shapes.empty());
    const Painted disabled = paint(frame, theme, {px(50), px(40)}, DrawState::Disabled);
    EXPECT_EQ(disabled.shapes[0].color_primary, to_shape_rgba(theme.color(role, VisualState::Disabled).fill));
}

TEST_P(Themes, AColorSwatchIsABarOfItsColour) {
    const Color c = opaque_rgb(200, 30, 40);
    const Element swatch = color_swatch(c);
    // The minimum height is 0 because the bar stretches vertically through expand[1]. Only its
    // width of 4 px is fixed.
    EXPECT_EQ(swatch.min_size, (Size{px(4), 0}));
    EXPECT_TRUE(swatch.expand[1]);
    const Painted p = paint(*swatch.widget, theme, {px(4), px(20)});
    ASSERT_EQ(p.shapes.size(), 1u);
    EXPECT_EQ(p.shapes[0].color_primary, to_shape_rgba(c));
    EXPECT_EQ(p.shapes[0].color_secondary, to_shape_rgba(c));
}

TEST_P(Themes, LabelDrawsItsFirstLineAlignedAndCutToFit) {
    Label label("Display\nsecond line", 1);
    label.align(Align::Centre, Align::End);
    const Painted p = paint(label, theme, {px(100), px(30)});
    ASSERT_EQ(p.texts.size(), 1u);
    EXPECT_EQ(p.texts[0].text, "Display");
    // The fake font is 8 px wide and 16 px high per character, so "Display" takes 56 px: x is (100
    // - 56) / 2 = 22 and y is 30 - 16 = 14. Unlike shapes, texts are recorded relative to the
    // element, without the (10, 20) origin.
    EXPECT_EQ(p.texts[0].at, (Point{px(100 - 56) / 2, px(30 - 16)}));
    EXPECT_EQ(p.texts[0].color, theme.content_color({2, 0, 0}, VisualState::Normal));
    label.fit_to_width(true);
    // 43 px hold five whole characters of 8 px, so the text is cut to "Displ". At 80 px all 56 px
    // fit and nothing is cut.
    EXPECT_EQ(paint(label, theme, {px(43), px(30)}).texts[0].text, "Displ");
    EXPECT_EQ(paint(label, theme, {px(80), px(30)}).texts[0].text, "Display");
}

TEST_P(Themes, SeparatorRunsThroughThePaddingWhenExtended) {
    const SeparatorLine line({0, 256}, {kPixel, 0}, {0, 0, 0}, false, true);
    const Painted p = paint(line, theme, {px(100), px(10)});
    ASSERT_EQ(p.shapes.size(), 1u);
    // Extending moves both ends outwards by the theme's padding, so the line can start left of the
    // element's own x of 10.
    const Length unit = theme.padding();
    // From x = 0.5 - unit to 100 - 0.5 + unit at mid height, 1 px wide.
    EXPECT_EQ(p.shapes[0].type(), ShapeType::Line);
    EXPECT_EQ(x0(p.shapes[0]), device_pixels_i16(px(10) + kPixel / 2 - unit, 1.0f));
    EXPECT_EQ(x1(p.shapes[0]), device_pixels_i16(px(110) - kPixel / 2 + unit, 1.0f));
    // The element starts at y = 20 and is 10 px high, so its middle is at 25.
    EXPECT_EQ(y0(p.shapes[0]), 25);
    // For a line, the low byte of style_geom is its width in pixels.
    EXPECT_EQ(p.shapes[0].style_geom & 0xFF, 1u);
}

TEST_P(Themes, ButtonShowsFeedbackByItsHighlightKind) {
    ButtonBehavior button;
    const Painted idle = paint(button, theme, {px(60), px(24)});
    ASSERT_EQ(idle.shapes.size(), 1u);
    EXPECT_EQ(idle.shapes[0].color_primary, to_shape_rgba(theme.color(button.surface, VisualState::Normal).fill));
    // Hover does not repaint the button's fill. It gives one transparent rectangle with a border,
    // meant to lie over the normal drawing.
    const Painted hover = paint(button, theme, {px(60), px(24)}, DrawState::Hover);
    ASSERT_EQ(hover.shapes.size(), 1u);
    EXPECT_EQ(hover.shapes[0].color_primary, 0u) << "an outline only";
    // The second byte of style_geom is the border width: 1 px for hover and 2 px for pressed.
    EXPECT_EQ((hover.shapes[0].style_geom >> 8) & 0xFF, 1u);
    EXPECT_EQ((paint(button, theme, {px(60), px(24)}, DrawState::Pressed).shapes[0].style_geom >> 8) & 0xFF, 2u);
    // Without a highlight the overlay is empty, but the normal drawing still has its one
    // background shape.
    button.highlight.kind = kHighlightNone;
    EXPECT_TRUE(paint(button, theme, {px(60), px(24)}, DrawState::Hover).shapes.empty());
    EXPECT_EQ(paint(button, theme, {px(60), px(24)}).shapes.size(), 1u);
}

TEST_P(Themes, SwitchTrackAndKnob) {
    const Switch on({}, true), off({}, false);
    const Painted p = paint(on, theme, {px(48), px(24)});
    ASSERT_EQ(p.shapes.size(), 2u);
    EXPECT_EQ(p.shapes[0].color_primary, to_shape_rgba(theme.content_color({1, 0, 0}, VisualState::Normal)));
    EXPECT_EQ(p.shapes[1].type(), ShapeType::Circle);
    // The knob is 20 px across and its centre lies 12 px from the end of the track. Switched on,
    // its left edge is at 36; switched off, at 12.
    EXPECT_EQ(x0(p.shapes[1]), 10 + 48 - 12 - 10) << "the knob sits at the right";
    EXPECT_EQ(p.shapes[1].geom[1], pack_u16(20, 20));
    const Painted q = paint(off, theme, {px(48), px(24)});
    EXPECT_EQ(x0(q.shapes[1]), 10 + 12 - 10);
    EXPECT_NE(q.shapes[0].color_primary, p.shapes[0].color_primary);
}

TEST_P(Themes, ToggleAndProgressBar) {
    const Toggle toggle({}, true, {3, 0, {}}, {3, 1, {}}, {0, 256});
    const Painted t = paint(toggle, theme, {px(60), px(24)});
    EXPECT_EQ(t.shapes.size(), 3u);
    ASSERT_EQ(t.texts.size(), 1u);
    EXPECT_EQ(t.texts[0].text, "ON");
    // The first shape is the full track, and the second is the filled part: 0.5 of 100 px gives 50
    // px at the same height.
    const ProgressBar bar({3, 0, {}}, {1, 0, {}}, 0.5f);
    const Painted b = paint(bar, theme, {px(100), px(8)});
    ASSERT_EQ(b.shapes.size(), 2u);
    EXPECT_EQ(b.shapes[0].geom[1], pack_u16(100, 8));
    EXPECT_EQ(b.shapes[1].geom[1], pack_u16(50, 8));
}

TEST_P(Themes, NumberFieldCentresItsValue) {
    ValueSettings s;
    s.record.value = 1234;
    const Painted p = paint(NumberField(s), theme, {px(100), px(30)});
    ASSERT_EQ(p.texts.size(), 1u);
    EXPECT_EQ(p.texts[0].text, "1234");
    // Four characters take 32 px, so the text sits at x = 34 and y = 7 inside the field.
    EXPECT_EQ(p.texts[0].at, (Point{px(100 - 32) / 2, px(30 - 16) / 2}));
}

TEST_P(Themes, TextFieldShowsOutlineSelectionAndCaretOnlyWhenFocused) {
    TextField field("abc", "hint");
    // The selection is a start and a length: one character from index 1, the "b". It therefore
    // begins 8 px into the text and is 8 px wide.
    field.edit().selection = Selection{1, 1};
    field.edit().caret = 2;
    const Painted idle = paint(field, theme, {px(100), px(30)});
    // The selection and caret are set here too, so two shapes show that losing the focus hides
    // them without clearing them.
    EXPECT_EQ(idle.shapes.size(), 2u) << "background and glyphs";
    const Painted focused = paint(field, theme, {px(100), px(30)}, DrawState::Normal, true);
    ASSERT_EQ(focused.shapes.size(), 5u) << "background, outline, selection, glyphs, caret";
    // Text begins after the field's inset, so the selection and caret are offset by it as well.
    const Length p = theme.inset(std::pair{0, 256});
    const Shape& selection = focused.shapes[2];
    EXPECT_EQ(x0(selection), device_pixels_i16(px(10) + p + px(8), 1.0f));
    EXPECT_EQ(selection.geom[1], pack_u16(8, 16));
    const Shape& caret = focused.shapes[4];
    // The caret at index 2 belongs 16 px into the text. It is 2 px wide and starts 1 px earlier,
    // which centres it on that boundary.
    EXPECT_EQ(x0(caret), device_pixels_i16(px(10) + p + px(16) - kPixel, 1.0f));
    EXPECT_EQ(caret.geom[1], pack_u16(2, 16));
    TextField empty("", "hint");
    const Painted hint = paint(empty, theme, {px(100), px(30)});
    ASSERT_EQ(hint.texts.size(), 1u);
    EXPECT_EQ(hint.texts[0].text, "hint");
    EXPECT_EQ(hint.texts[0].color, theme.content_color({2, 1, 0}, VisualState::Normal));
}

TEST_P(Themes, SliderTicksScrollWithTheValueAndFadeToTheMiddle) {
    const Size size{px(100), px(30)};
    // Whole values put the ticks in the same places, so only the fraction matters. The next check
    // takes a negative value: -0.3 has to look like 0.7, which a remainder that keeps the sign
    // would get wrong.
    EXPECT_EQ(tick_xs(paint(slider(0.0), theme, size)), tick_xs(paint(slider(1.0), theme, size)));
    EXPECT_EQ(tick_xs(paint(slider(-0.3), theme, size)), tick_xs(paint(slider(0.7), theme, size)));
    const std::vector<int> whole = tick_xs(paint(slider(0.0), theme, size));
    const std::vector<int> half = tick_xs(paint(slider(0.5), theme, size));
    // front() on an empty vector is undefined, so the test stops here if there are no ticks.
    ASSERT_FALSE(whole.empty());
    // Raising the value by half a unit moves the first tick 5 px to the right.
    EXPECT_EQ(half.front(), whole.front() + 5);
    // At 8 px wide there is no room for even one tick.
    EXPECT_TRUE(tick_xs(paint(slider(0.0), theme, {px(8), px(30)})).empty());

    const Painted p = paint(slider(1.23456), theme, size);
    ASSERT_EQ(p.texts.size(), 1u);
    EXPECT_EQ(p.texts[0].text, "1.235");
    // The tick nearest the middle is the faintest.
    std::uint32_t faintest = 0xFFFFFFFFu;
    int faint_x = 0;
    // The alpha is the top byte of the colour. The strict comparison keeps the first of several
    // equally faint ticks.
    for (const Shape& s : p.shapes) {
        if (s.type() != ShapeType::Line) continue;
        if ((s.color_primary >> 24) < faintest) {
            faintest = s.color_primary >> 24;
            faint_x = x0(s);
        }
    }
    // The middle is the element's x of 10 plus half its width. The tolerance is needed because no
    // tick has to fall exactly on it.
    EXPECT_NEAR(faint_x, 10 + 50, 5);
    // An unknown text style draws the ruler only.
    EXPECT_TRUE(paint(slider(1.0, 9), theme, size).texts.empty());
}

INSTANTIATE_TEST_SUITE_P(DarkAndLight, Themes, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace tv::toolkit::widgets
