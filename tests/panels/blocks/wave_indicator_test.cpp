/*
 * Tests the animated wave in three ways: the phase arithmetic as a function of its own, the widget
 * painted alone at a chosen size, and the widget inside a running app. Painted results are lists
 * of Line shapes whose end points are unpacked from 16-bit halves. The expected coordinates are
 * window coordinates, so they include the offset at which the element is placed.
 */
#include "panels/blocks/internal/wave_indicator.h"

#include <gtest/gtest.h>

#include <cmath>

#include "blocks_harness.h"
#include "support/allocation_counter.h"

namespace tv::panels::wave_indicator_test {
namespace {

using namespace blocks_testing;
using toolkit::DrawState;
using toolkit::Shape;
using toolkit::ShapeType;
using toolkit::testing::px;

// A line keeps its start in geom[0] and its end in geom[1], x in the low and y in the high 16
// bits. The halves are signed.
std::int16_t start_x(const Shape& s) { return toolkit::low_i16(s.geom[0]); }
std::int16_t start_y(const Shape& s) { return toolkit::high_i16(s.geom[0]); }
std::int16_t end_x(const Shape& s) { return toolkit::low_i16(s.geom[1]); }
// The cast keeps the low 8 bits, which hold the stroke width in device pixels, and drops the rest.
std::uint8_t stroke(const Shape& s) { return static_cast<std::uint8_t>(s.style_geom); }

TEST(WaveIndicator, ThePhaseRunsTwelveUnitsASecondAndWrapsAtTwo) {
    struct Case {
        float phase;
        double dt;
        float expected;
    };
    // The phase grows by 12 * dt and is reduced modulo 2: 1.5 + 1.2 = 2.7 gives 0.7, and half a
    // second adds 6, three whole turns, which gives 0 again.
    const Case cases[] = {
        {0.0f, 0.0, 0.0f},     {1.5f, 0.0, 1.5f}, {0.0f, 0.1, 1.2f},   {1.5f, 0.1, 0.7f},
        {0.0f, 1.0 / 6, 0.0f}, {0.0f, 0.5, 0.0f}, {0.25f, 1.0, 0.25f}, {1.9f, 1e-3, 1.912f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.phase << " + " << c.dt << " s");
        const float next = WaveIndicator::advanced(c.phase, c.dt);
        EXPECT_GE(next, 0.0f);
        EXPECT_LT(next, 2.0f);
        // 2 and 0 are the same phase: compare on the circle.
        const float diff = std::fabs(next - c.expected);
        // A sixth of a second adds 2, and rounding may leave 1.99999 instead of 0. The plain
        // difference is then 1.99999, but the distance on the circle is 0.00001 and passes.
        EXPECT_LT(std::min(diff, 2.0f - diff), 1e-4f);
    }
}

// Returns copies, so a list taken before a frame can still be compared after the next one has
// repainted.
std::vector<Shape> lines_painted(BlocksHarness& h) {
    std::vector<Shape> lines;
    for (const Shape& s : h.app.layers()[0]->painter.output().shapes) {
        if (s.type() == ShapeType::Line) lines.push_back(s);
    }
    return lines;
}

TEST(WaveIndicator, EachFrameAdvancesThePhaseAndRepaintsTheWave) {
    BlocksHarness h([] {
        std::vector<toolkit::Element> out;
        out.push_back(wave_indicator_element());
        return out;
    });
    EXPECT_EQ(h.element({0}).size, (toolkit::Size{px(160), px(18)}));
    const auto& wave = dynamic_cast<const WaveIndicator&>(*h.element({0}).widget);
    const std::vector<Shape> first = lines_painted(h);
    // `wave` refers to the live widget, so the phase has to be copied before the frame advances
    // it.
    const float phase = wave.phase();
    h.frame();
    const std::vector<Shape> second = lines_painted(h);
    EXPECT_NE(wave.phase(), phase);
    ASSERT_EQ(first.size(), 32u);
    ASSERT_EQ(second.size(), 32u);
    EXPECT_NE(first, second) << "the moved wave was painted again";
    EXPECT_EQ(h.element({0}).settings.transition, std::optional<float>(0.064f)) << "and glides there";
}

TEST(WaveIndicator, DrawsThirtyTwoSegmentsAcrossTheWidthWithSixPixelMargins) {
    const toolkit::Theme theme(toolkit::dark_theme_data());
    WaveIndicator wave;
    const auto shapes = painted(wave, theme, {px(160), px(18)});
    ASSERT_EQ(shapes.size(), 32u);
    for (const Shape& s : shapes) {
        EXPECT_EQ(s.type(), ShapeType::Line);
        EXPECT_EQ(stroke(s), 3);
        EXPECT_EQ(s.color_primary,
                  toolkit::to_shape_rgba(theme.content_color({1, 0, 0}, toolkit::VisualState::Normal)));
    }
    // Element at (10, 20) px: the wave runs from x 16 to 16 + 148 around y 29.
    EXPECT_EQ(start_x(shapes.front()), 16);
    EXPECT_EQ(end_x(shapes.back()), 164);
    EXPECT_EQ(start_y(shapes.front()), 29);  // sin 0 at phase 0
    for (const Shape& s : shapes) {
        // The centre line is y = 20 + 18 / 2 = 29, and the wave may leave it by at most 3 px each
        // way.
        EXPECT_GE(start_y(s), 26);
        EXPECT_LE(start_y(s), 32);
    }
}

TEST(WaveIndicator, NarrowFlatOverlayAndScaledCases) {
    const toolkit::Theme theme(toolkit::dark_theme_data());
    WaveIndicator wave;
    // Exactly 12 px wide: every segment stands at x = 6 px (16 in the window).
    for (const Shape& s : painted(wave, theme, {px(12), px(18)})) {
        EXPECT_EQ(start_x(s), 16);
        // The two margins use up the whole 12 px, so start and end coincide.
        EXPECT_EQ(end_x(s), 16);
    }
    // Narrower: it runs leftwards from 6 px.
    const auto narrow = painted(wave, theme, {px(4), px(18)});
    // 4 px less 12 px of margins is a run of -8 px, from 16 to 8 in the window.
    EXPECT_EQ(end_x(narrow.back()), 8);
    // Height 0: centred on the top edge.
    EXPECT_EQ(start_y(painted(wave, theme, {px(160), 0}).front()), 20);
    // The overlay's hover and press repaints draw nothing.
    EXPECT_TRUE(painted(wave, theme, {px(160), px(18)}, DrawState::Hover).empty());
    EXPECT_TRUE(painted(wave, theme, {px(160), px(18)}, DrawState::Pressed).empty());
    // At display scale 2 the stroke is 6 device pixels.
    EXPECT_EQ(stroke(painted(wave, theme, {px(160), px(18)}, DrawState::Normal, 2.0f).front()), 6);
}

TEST(WaveIndicator, DrawingAgainAllocatesNothing) {
    const toolkit::Theme theme(toolkit::dark_theme_data());
    toolkit::Element e(std::make_unique<WaveIndicator>());
    e.size = {px(160), px(18)};
    toolkit::Painter p;
    for (int frame = 0; frame < 3; ++frame) {
        p.begin(&theme, 1.0f, std::nullopt);
        p.enter_element(e);
        // Created after begin() and enter_element(), so that only what draw() allocates is
        // counted.
        const test_support::AllocationCounter counter;
        e.widget->draw(p, DrawState::Normal);
        // The first frame grows the painter's shape list; later ones reuse it.
        if (frame > 0) {
            EXPECT_EQ(counter.count(), 0u) << "frame " << frame;
        }
    }
    // 32 and not 96: begin() drops the shapes of the frame before.
    EXPECT_EQ(p.output().shapes.size(), 32u);
}

}  // namespace
}  // namespace tv::panels::wave_indicator_test
