/*
 * Builds small element trees, lays them out and compares the resulting sizes and positions with
 * pixel sums worked out by hand. Trees come from the small builders at the top and go through an
 * update pass, a layout pass and, where positions matter, a place pass. Tests of a finished layout
 * go through Laid, which lays the root out at a window size; tests of a natural size call
 * layout_tree themselves with an empty size and false, then read what the root measured. Only the
 * last test supplies a text measurer, the others pass null for it. Most tests walk a table of
 * cases whose name is printed on a mismatch.
 */
#include "toolkit/layout.h"

#include <gtest/gtest.h>

#include <array>

#include "fixtures.h"

namespace tv::toolkit {
namespace {

using testing::probe;
using testing::px;

// Sets a preferred size and no expand flag. A row leaves such a child at its width even when that
// overflows the row, while a grid cell or a flow line narrower than the child gives it another
// width.
Element fixed(int w, int h = 20) { return probe("fixed", nullptr, {px(w), px(h)}); }

// Index 0 is the horizontal axis here, as in every expand array below. The element takes a share
// of the width left over, and min_w is the floor for that share as long as the row has room for
// the minimums.
Element expanding(int min_w = 0) {
    Element e = probe("expand", nullptr);
    testing::probe_of(e).minimum = {px(min_w), 0};
    e.expand[0] = true;
    return e;
}

// Owns the theme and the tree together, since the contexts built in run hold plain pointers to the
// theme. References from child point into root.children, so adding or removing children
// invalidates them.
struct Laid {
    Theme theme{dark_theme_data()};
    Element root;

    explicit Laid(Element r) : root(std::move(r)) {}
    void run(Size window) {
        UpdateContext uctx{nullptr, &theme, nullptr};
        update_tree(root, uctx);
        LayoutContext lctx{&theme, nullptr};
        layout_tree(root, lctx, window, true);
        place_tree(root, lctx, {0, 0});
    }
    Element& child(std::size_t i) { return root.children[i]; }
};

// With spacing_factor at 0 the gap is gap_px alone, which lets the expected sums ignore the theme.
// The cast is unchecked and relies on both Row and Column carrying a LinearContainer; another kind
// would need a different cast.
Element row_with_gap(int gap_px, bool vertical = false) {
    Element row = Element::container(vertical ? ContainerKind::Column : ContainerKind::Row);
    auto& w = static_cast<LinearContainer&>(*row.widget);
    w.spacing_base = px(gap_px);
    w.spacing_factor = 0;
    return row;
}

TEST(Layout, RowGivesTheExpandingChildWhatIsLeft) {
    struct Case {
        const char* name;
        int width;
        int min_expanding;
        int expected_field;
    };
    const Case cases[] = {
        {"room left", 500, 0, 176},  // 500 - 3 * 100 - 3 * 8
        {"no room, minimum", 200, 30, 30},
        {"no room, no minimum", 200, 0, 0},
    };
    // The three fixed children and the gaps take 3 * 100 + 3 * 8 = 324 px. In a 200 px window
    // nothing is left, so the last child falls back to its minimum, 30 or 0, and never to a
    // negative width.
    for (const Case& c : cases) {
        Laid l(row_with_gap(8)
                   .with_child(fixed(100))
                   .with_child(fixed(100))
                   .with_child(fixed(100))
                   .with_child(expanding(c.min_expanding)));
        l.run({px(c.width), px(40)});
        EXPECT_EQ(l.child(3).size.w, px(c.expected_field)) << c.name;
        EXPECT_EQ(l.child(0).size.w, px(100)) << c.name;
        EXPECT_EQ(l.child(1).position.x, px(108)) << c.name;
        // Holds for the 200 px window as well: fixed children are not squeezed, so the last child
        // starts at 324, past the window's edge.
        EXPECT_EQ(l.child(3).position.x, px(324)) << c.name;
    }
}

// Expanding children share what is left alike, except that one whose
// minimum is more than its share keeps its minimum and the others share
// the rest; without room for every minimum they all share alike.
TEST(Layout, RowSharesAlikeButKeepsEachExpandingChildsMinimum) {
    struct Case {
        const char* name;
        int width;
        std::array<int, 3> minimums;
        std::array<int, 3> widths;
    };
    // In the third case the plain share is 300 / 3 = 100, which 160 exceeds; the other two would
    // then get (300 - 160) / 2 = 70, which 80 exceeds as well, so the last gets 300 - 160 - 80 =
    // 60. In the fourth the minimums add up to 260, more than 120, so they are dropped and each
    // child gets 120 / 3 = 40.
    const Case cases[] = {
        {"every minimum within the share", 300, {40, 90, 20}, {100, 100, 100}},
        {"one above the share", 300, {40, 160, 20}, {70, 160, 70}},
        {"the share falls below a second", 300, {80, 160, 20}, {80, 160, 60}},
        {"no room for the minimums", 120, {80, 160, 20}, {40, 40, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Element row = row_with_gap(0);
        for (const int m : c.minimums) row.children.push_back(expanding(m));
        Laid l(std::move(row));
        l.run({px(c.width), px(40)});
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(l.child(i).size.w, px(c.widths[i])) << i;
        EXPECT_EQ(l.child(2).position.x, px(c.widths[0] + c.widths[1]));
    }
}

TEST(Layout, RowMeasuresItsChildrenAndGaps) {
    Laid l(row_with_gap(8).with_child(fixed(100, 20)).with_child(fixed(50, 30)));
    UpdateContext uctx{nullptr, &l.theme, nullptr};
    update_tree(l.root, uctx);
    LayoutContext lctx{&l.theme, nullptr};
    // An empty size with false asks for the natural size. Along the row that is 100 + 8 + 50 =
    // 158, across it the taller child's 30.
    layout_tree(l.root, lctx, {}, false);
    EXPECT_EQ(l.root.size, (Size{px(158), px(30)}));
}

TEST(Layout, ColumnPlacesAcrossByAlignment) {
    for (std::uint8_t align : {0, 1, 2}) {
        Element column = row_with_gap(4, true);
        static_cast<LinearContainer&>(*column.widget).cross_align = align;
        Laid l(std::move(column).with_child(fixed(31, 10)).with_child(fixed(100, 10)));
        l.run({px(101), px(300)});
        // Indexed by align: start, centre, end. The free width is 101 - 31 = 70, counted from the
        // window's 101 px and not from the widest child's 100, which would leave 69.
        const Length expected[] = {0, px(70) / 2, px(70)};
        EXPECT_EQ(l.child(0).position.x, expected[align]) << int(align);
        // The first child's height plus the gap, 10 + 4, whatever the alignment across.
        EXPECT_EQ(l.child(1).position.y, px(14)) << int(align);
    }
}

TEST(Layout, ReverseAndOrderChooseWhichChildrenArePlaced) {
    Element row = row_with_gap(0);
    auto& w = static_cast<LinearContainer&>(*row.widget);
    // The list holds an index past the end (9) and a repeat (2). Child 2 goes first at 0, 9 is
    // skipped, and child 0 follows at 30, the width of child 2. Placing the repeat would move
    // child 2 to 40, so its position of 0 below shows that the second mention has no effect.
    w.order = std::make_shared<std::vector<std::uint32_t>>(std::vector<std::uint32_t>{2, 9, 0, 2});
    Laid l(std::move(row).with_child(fixed(10)).with_child(fixed(20)).with_child(fixed(30)));
    l.run({px(100), px(20)});
    EXPECT_EQ(l.child(2).position.x, 0);
    EXPECT_EQ(l.child(0).position.x, px(30));
    EXPECT_EQ(l.child(1).position.x, 0);  // unlisted: keeps its offset
}

TEST(Layout, GridCellsAndCounts) {
    struct Case {
        const char* name;
        int children;
        // The full 64-bit range is allowed, so the sums must not wrap: 2^63 times an even cell
        // size is 0 in 64-bit arithmetic, where the huge case expects INT32_MAX.
        std::uint64_t count;
        bool keep_count;
        Size measured;
    };
    // 20 x 10 px children, 2 px gaps.
    const Case cases[] = {
        {"5 in 3 columns", 5, 3, false, {px(3 * 20 + 2 * 2), px(2 * 10 + 2)}},
        {"2 in 3 columns use 2", 2, 3, false, {px(2 * 20 + 2), px(10)}},
        {"2 in 3 columns kept", 2, 3, true, {px(3 * 20 + 2 * 2), px(10)}},
        {"count 0", 4, 0, false, {0, 0}},
        {"no children", 0, 3, false, {0, 0}},
        // One line of cells as many as the count: the width saturates.
        {"largest count kept", 2, UINT64_MAX, true, {INT32_MAX, px(10)}},
        {"huge count kept", 3, std::uint64_t{1} << 63, true, {INT32_MAX, px(10)}},
        {"largest count not kept", 2, UINT64_MAX, false, {px(2 * 20 + 2), px(10)}},
    };
    for (const Case& c : cases) {
        Element grid = Element::container(ContainerKind::GridColumns, c.count);
        auto& g = static_cast<GridContainer&>(*grid.widget);
        g.spacing_base = px(2);
        g.spacing_factor = 0;
        // Decides whether empty columns count towards the width. Two cells under a count of 3
        // measure 2 * 20 + 2 = 42 px without it and 3 * 20 + 2 * 2 = 64 px with it. Without it
        // even the largest count comes down to the two columns in use.
        g.keep_count = c.keep_count;
        for (int i = 0; i < c.children; ++i) grid.children.push_back(fixed(20, 10));
        Laid l(std::move(grid));
        Theme theme{dark_theme_data()};
        UpdateContext uctx{nullptr, &theme, nullptr};
        update_tree(l.root, uctx);
        LayoutContext lctx{&theme, nullptr};
        layout_tree(l.root, lctx, {}, false);
        EXPECT_EQ(l.root.size, c.measured) << c.name;
    }
    Element grid = Element::container(ContainerKind::GridColumns, 3);
    for (int i = 0; i < 5; ++i) grid.children.push_back(fixed(20, 10));
    static_cast<GridContainer&>(*grid.widget).spacing_factor = 0;
    Laid l(std::move(grid));
    l.run({px(90), px(50)});
    // Columns stretch to the width: (90 - 0) / 3 = 30 px cells.
    EXPECT_EQ(l.child(4).position, (Point{px(30), px(10)}));
    EXPECT_EQ(l.child(2).size.w, px(30));
    // Only the width stretches; the rows stay 10 px high in a 50 px window.
    EXPECT_EQ(l.child(2).size.h, px(10));
}

// A grid that may use fewer columns keeps all of them while they fit at
// their preferred width and puts the cells on more rows where not; alone
// it needs one cell's width. The grid sits in a column, which gives it
// the window's width and its own measured height.
TEST(Layout, GridFitsFewerColumnsToANarrowWidth) {
    struct Case {
        const char* name;
        int width;
        int columns;  // expected
        int cell_width;
    };
    // Five 40 x 10 px cells, at most 4 a row, 2 px gaps.
    const Case cases[] = {
        {"room for all", 200, 4, (200 - 3 * 2) / 4},
        {"exactly four", 4 * 40 + 3 * 2, 4, 40},
        {"one pixel short of four", 4 * 40 + 3 * 2 - 1, 3, (165 - 2 * 2) / 3},
        {"two", 100, 2, (100 - 2) / 2},
        {"narrower than a cell", 30, 1, 30},
    };
    // n columns need n * 40 + (n - 1) * 2 px: 166 for four, 124 for three, 82 for two. At 165 px
    // the grid therefore drops to three. One column is the least it uses, even at 30 px, where the
    // cell becomes narrower than it prefers.
    for (const Case& c : cases) {
        Element grid = Element::container(ContainerKind::GridColumns, 4);
        auto& g = static_cast<GridContainer&>(*grid.widget);
        g.spacing_base = px(2);
        g.spacing_factor = 0;
        g.fewer_columns_when_narrow = true;
        grid.expand[0] = true;
        for (int i = 0; i < 5; ++i) grid.children.push_back(fixed(40, 10));
        Laid l(row_with_gap(0, true).with_child(std::move(grid)));
        l.run({px(c.width), px(100)});
        const Element& laid = l.child(0);
        // Rounds up: five cells in three columns give (5 + 2) / 3 = 2 rows, and so a height of 2 *
        // 10 + 2 = 22 px.
        const int rows = (5 + c.columns - 1) / c.columns;
        EXPECT_EQ(laid.size.h, px(rows * 10 + (rows - 1) * 2)) << c.name;
        // The table divides whole pixels, so (165 - 4) / 3 is 53 where the exact width is about
        // 53.67; the tolerance of one pixel absorbs that.
        EXPECT_NEAR(laid.children[0].size.w, px(c.cell_width), px(1)) << c.name;
        // The last cell starts the row after the full ones.
        const Element& last = laid.children[4];
        // Cell 4 lies in row 4 / columns, and each row advances by 10 + 2 px. With two columns
        // that is row 2 at 24 px. The next check puts it at the left edge except with three
        // columns, where 4 % 3 = 1 makes it second in its row.
        EXPECT_EQ(last.position.y, px((4 / c.columns) * 12)) << c.name;
        EXPECT_EQ(last.position.x == 0, 4 % c.columns == 0) << c.name;
    }
    Element grid = Element::container(ContainerKind::GridColumns, 4);
    static_cast<GridContainer&>(*grid.widget).fewer_columns_when_narrow = true;
    static_cast<GridContainer&>(*grid.widget).spacing_factor = 0;
    for (int i = 0; i < 5; ++i) {
        Element cell = fixed(40, 10);
        // A minimum below the preferred 40 px keeps the two measurements apart: the preferred
        // width counts all four columns at 40, the minimum width a single column at 25.
        testing::probe_of(cell).minimum = {px(25), 0};
        grid.children.push_back(std::move(cell));
    }
    Laid l(std::move(grid));
    UpdateContext uctx{nullptr, &l.theme, nullptr};
    update_tree(l.root, uctx);
    LayoutContext lctx{&l.theme, nullptr};
    layout_tree(l.root, lctx, {}, false);
    EXPECT_EQ(l.root.measured_pref.w, px(4 * 40));
    EXPECT_EQ(l.root.measured_min.w, px(25));
}

// A flow keeps its children on one line while they fit and starts a new
// line with the first that does not; a line is as tall as its tallest
// child, and a child filling the height fills its line.
TEST(Layout, FlowBreaksItsChildrenIntoLines) {
    struct Case {
        const char* name;
        int width;
        std::vector<Point> positions;
        int height;
        int first_width;
    };
    // Children 100 px wide, 20, 30 and 10 px tall, the last filling its
    // line's height; 8 px gaps.
    const Case cases[] = {
        {"one line", 400, {{0, 0}, {px(108), 0}, {px(216), 0}}, 30, 100},
        {"exactly one line", 316, {{0, 0}, {px(108), 0}, {px(216), 0}}, 30, 100},
        {"two lines", 315, {{0, 0}, {px(108), 0}, {0, px(38)}}, 30 + 8 + 10, 100},
        {"a line each", 150, {{0, 0}, {0, px(28)}, {0, px(66)}}, 20 + 30 + 10 + 2 * 8, 100},
        {"narrower than a child", 80, {{0, 0}, {0, px(28)}, {0, px(66)}}, 20 + 30 + 10 + 2 * 8, 80},
    };
    // Three children and two gaps need 3 * 100 + 2 * 8 = 316 px, so 315 sends the third to a new
    // line at 30 + 8 = 38. At 150 px the lines start at 0, 20 + 8 = 28 and 28 + 30 + 8 = 66. At 80
    // px no child fits, yet each still gets a line, cut to 80 px wide.
    for (const Case& c : cases) {
        auto flow = std::make_unique<FlowContainer>();
        flow->spacing_base = px(8);
        flow->spacing_factor = 0;
        Element e(std::move(flow));
        e.expand[0] = true;
        e.children.push_back(fixed(100, 20));
        e.children.push_back(fixed(100, 30));
        Element filler = fixed(100, 10);
        // Vertical expansion is limited to the child's own line: it must not reach for the
        // window's 200 px or make its line taller.
        filler.expand[1] = true;
        e.children.push_back(std::move(filler));
        Laid l(row_with_gap(0, true).with_child(std::move(e)));
        l.run({px(c.width), px(200)});
        const Element& laid = l.child(0);
        for (std::size_t i = 0; i < c.positions.size(); ++i)
            EXPECT_EQ(laid.children[i].position, c.positions[i]) << c.name << " child " << i;
        EXPECT_EQ(laid.size.h, px(c.height)) << c.name;
        EXPECT_EQ(laid.children[0].size.w, px(c.first_width)) << c.name;
        // The filler fills its line: 30 px beside the tallest, 10 alone.
        EXPECT_EQ(laid.children[2].size.h, px(c.positions[2].y == 0 ? 30 : 10)) << c.name;
    }
}

TEST(Layout, DefaultStackTakesTheLargestChildAndFillsOnRequest) {
    Element stack = probe("stack", nullptr);
    stack.children.push_back(fixed(40));
    stack.children.push_back(fixed(70));
    Element filler = fixed(10);
    filler.expand[0] = true;
    stack.children.push_back(std::move(filler));
    Laid l(std::move(stack));
    UpdateContext uctx{nullptr, &l.theme, nullptr};
    update_tree(l.root, uctx);
    LayoutContext lctx{&l.theme, nullptr};
    layout_tree(l.root, lctx, {}, false);
    EXPECT_EQ(l.root.size.w, px(70));
    // A child that does not expand keeps its own width, while the filler gives up its preferred 10
    // px for the stack's 70. Both are settled by the layout pass alone.
    EXPECT_EQ(l.child(0).size.w, px(40));
    EXPECT_EQ(l.child(2).size.w, px(70));
}

// A stand-in for the text drawing side: 7 px per byte, 16 px high.
class FixedWidthMeasurer final : public TextMeasurer {
public:
    // Counts bytes, not characters, so the expected widths hold for ASCII text only. The second
    // argument is ignored.
    TextMetrics measure(std::string_view text, std::uint8_t) const override {
        return {static_cast<Length>(text.size()) * px(7), px(16)};
    }
};

class Label final : public Widget {
public:
    explicit Label(std::string text) : text_(std::move(text)) {}
    std::unique_ptr<Widget> clone_box() const override { return std::make_unique<Label>(*this); }
    // Called per axis, 0 for the width and any other for the height. Without a measurer the label
    // takes no space instead of failing.
    Length preferred_extent(const LayoutContext& ctx, int axis) const override {
        if (!ctx.measurer) return 0;
        const TextMetrics m = ctx.measurer->measure(text_, 0);
        return axis == 0 ? m.width : m.height;
    }

private:
    std::string text_;
};

TEST(Layout, TextExtentsComeFromTheMeasurer) {
    Theme theme{dark_theme_data()};
    FixedWidthMeasurer measurer;
    Element row = row_with_gap(4);
    row.children.emplace_back(std::make_unique<Label>("Export"));
    row.children.emplace_back(std::make_unique<Label>("OK"));
    // The measurer goes into both contexts; a null one in lctx would make every label measure 0.
    UpdateContext uctx{nullptr, &theme, &measurer};
    update_tree(row, uctx);
    LayoutContext lctx{&theme, &measurer};
    layout_tree(row, lctx, {}, false);
    place_tree(row, lctx, {});
    // "Export" is 6 * 7 = 42 px and "OK" 2 * 7 = 14, with the 4 px gap 60 in all. The second label
    // starts after the first and the gap, at 42 + 4 = 46.
    EXPECT_EQ(row.size, (Size{px(6 * 7 + 4 + 2 * 7), px(16)}));
    EXPECT_EQ(row.children[1].position.x, px(46));
}

}  // namespace
}  // namespace tv::toolkit
