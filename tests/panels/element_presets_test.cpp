/*
 * Checks the presets that panels are assembled from, by running small element trees through the
 * toolkit's own layout. Two tests build a stack or a row by hand and measure it with layout_tree;
 * where offsets are compared, place_tree follows. The last test lays nothing out and only compares
 * the settings that the presets return.
 */
#include "panels/element_presets.h"

#include <gtest/gtest.h>

#include "toolkit/fixtures.h"
#include "toolkit/layout.h"
#include "toolkit/painter.h"

namespace tv::panels {
namespace {

using toolkit::kPixel;
using toolkit::Length;
using toolkit::Size;

constexpr Length px(int v) { return v * kPixel; }

Element sized(int w, int h, bool fill_x = false) {
    Element e(std::make_unique<EmptyWidget>());
    e.preferred_size = Size{px(w), px(h)};
    e.expand[0] = fill_x;
    return e;
}

// No text measurer is given, so the trees laid out here hold no text. ctx points to the fixture's
// own theme.
struct Layout : ::testing::Test {
    toolkit::Theme theme{toolkit::dark_theme_data()};
    toolkit::LayoutContext ctx{&theme, nullptr};
};

TEST_F(Layout, AnEmptyWidgetMeasuresNothingAndKeepsTheChildrenItWasBuiltWith) {
    EmptyWidget w;
    for (int axis = 0; axis < 2; ++axis) {
        EXPECT_EQ(w.min_extent(ctx, axis), 0);
        EXPECT_EQ(w.preferred_extent(ctx, axis), 0);
    }
    EXPECT_FALSE(w.view({}));
    EXPECT_FALSE(w.element_settings({}));
    toolkit::PointerEvent e;
    toolkit::testing::Host host;
    toolkit::App app(host);
    toolkit::EventContext ectx(app, {});
    EXPECT_EQ(w.pointer(ectx, e), toolkit::PointerResponse::Ignored);
    EXPECT_FALSE(w.key(ectx, {}));
    toolkit::Painter p;
    p.begin(&theme, 1.0f, std::nullopt);
    w.draw(p, toolkit::DrawState::Normal);
    EXPECT_TRUE(p.output().shapes.empty());

    Element holder(std::make_unique<EmptyWidget>());
    holder.children.push_back(sized(30, 10));
    // The update asks the widget for its children through view(); as that returns false, the child
    // added by hand stays.
    toolkit::update_tree(holder, {});
    EXPECT_EQ(holder.children.size(), 1u);
}

TEST_F(Layout, TheDefaultStackTakesItsWidestChild) {
    Element stack(std::make_unique<EmptyWidget>());
    stack.children.push_back(sized(40, 10));
    stack.children.push_back(sized(70, 10));
    // Asks for no width of its own, so it ends up at the 70 px of the widest sibling and not at
    // the 300 px offered.
    stack.children.push_back(sized(0, 10, true));
    toolkit::layout_tree(stack, ctx, Size{px(300), px(300)}, false);
    EXPECT_EQ(stack.size.w, px(70));
    EXPECT_EQ(stack.children[0].size.w, px(40));
    EXPECT_EQ(stack.children[2].size.w, px(70)) << "a filling child gets the whole width";
}

TEST_F(Layout, ASpacerAddsAGapOrTakesTheFreeSpace) {
    auto row_of = [](bool fill) {
        Element row = Element::container(toolkit::ContainerKind::Row);
        row.children.push_back(sized(20, 10));
        row.children.push_back(spacer(fill, false));
        row.children.push_back(sized(20, 10));
        return row;
    };
    const Length gap = toolkit::container_gap(ctx, 0, 256);
    Element tight = row_of(false);
    toolkit::layout_tree(tight, ctx, Size{px(300), px(30)}, false);
    toolkit::place_tree(tight, ctx, {});
    // A spacer of zero width is still a child of the row, so it has a gap on either side: 20 + gap
    // + 0 + gap.
    EXPECT_EQ(tight.children[2].offset.x, px(20) + 2 * gap);

    Element wide = row_of(true);
    // With true the row takes the full 300 px; the spacer absorbs what is left, which pushes the
    // last 20 px child to 280.
    toolkit::layout_tree(wide, ctx, Size{px(300), px(30)}, true);
    toolkit::place_tree(wide, ctx, {});
    EXPECT_EQ(wide.children[2].offset.x, px(300) - px(20));
}

TEST(Settings, PanelWidgetKindsTellTheToolkitWhatTheyAre) {
    const ElementSettings d = default_settings();
    EXPECT_EQ(d.tick.kind, toolkit::TickSchedule::Kind::Never);
    EXPECT_FALSE(d.modal || d.draws || d.notify);
    EXPECT_TRUE(d.paints_children && d.feedback);
    EXPECT_EQ(d.interaction, 0);
    const ElementSettings m = modal_root_settings();
    EXPECT_TRUE(m.modal && m.draws);
    const ElementSettings t = ticking_settings(1.0);
    EXPECT_EQ(t.tick.kind, toolkit::TickSchedule::Kind::Interval);
    EXPECT_EQ(t.tick.interval, 1.0);
}

}  // namespace
}  // namespace tv::panels
