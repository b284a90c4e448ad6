/*
 * Paints small hand-placed element trees and checks the resulting shapes, clip slots, identities
 * and device-pixel geometry, then asks the hit test which child lies under a point. The trees skip
 * layout: each element gets its rectangle directly, in the coordinates of the whole tree rather
 * than of its parent. A paint runs begin, then the tree walk, then reads the painter's output.
 * Since shapes come out in drawing order, the tests can tell an element's own rectangle, its
 * decorations and its children apart by index.
 */
#include "toolkit/painter.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "fixtures.h"
#include "toolkit/internal/decorations.h"
#include "toolkit/internal/hit_test.h"

namespace tv::toolkit {
namespace {

using namespace testing;

// Builds a probe element with a fixed rectangle, so no layout pass is needed before painting or
// hit testing. A child's rectangle is not relative to its parent: a leaf 10 px inside a box at
// (10, 10) is given as (20, 20).
Element boxed(std::string name, Rect r, std::optional<ClipRequest> clip = std::nullopt) {
    Element e = probe(std::move(name), nullptr);
    probe_of(e).clip = clip;
    e.settings = probe_of(e).settings;
    e.position = {r.x, r.y};
    e.size = {r.w, r.h};
    return e;
}

// The clip starts at the origin of the element that asks for it, so an element at (10, 10) with
// clip_of(40, 40) clips from (10, 10) to (50, 50).
ClipRequest clip_of(int w, int h) { return ClipRequest{{0, 0}, {px(w), px(h)}}; }

struct Painted {
    Theme theme{dark_theme_data()};
    Painter painter;
    // The result refers to the painter's own output, so a later call on the same Painted
    // overwrites what an earlier reference shows. Check one paint before starting the next.
    PaintOutput& paint(Element& root, float scale = 1.0f) {
        painter.begin(&theme, scale, std::nullopt);
        paint_tree(painter, root);
        return painter.output();
    }
};

// An element's own shape is drawn before its clip takes effect: outer has mask 0, inner has bit 0
// from outer, and leaf has bits 0 and 1, which make 3.
TEST(Painter, NestedClipsGiveInnerShapesBothMaskBits) {
    Element outer = boxed("outer", {0, 0, px(100), px(100)}, clip_of(100, 100));
    Element inner = boxed("inner", {px(10), px(10), px(40), px(40)}, clip_of(40, 40));
    inner.children.push_back(boxed("leaf", {px(20), px(20), px(10), px(10)}));
    outer.children.push_back(std::move(inner));
    Painted p;
    const PaintOutput& out = p.paint(outer);
    ASSERT_EQ(out.shapes.size(), 3u);
    EXPECT_EQ(out.shapes[0].clip_bitmask, 0u);
    EXPECT_EQ(out.shapes[1].clip_bitmask, 1u);
    EXPECT_EQ(out.shapes[2].clip_bitmask, 3u);
    EXPECT_EQ(out.clip_count, 2);
    EXPECT_EQ(out.clips[1].geom[0], pack_i16(10, 10));
    EXPECT_EQ(out.clips[1].geom[1], pack_u16(40, 40));
}

// The hidden child lies inside the clip of its parent, so it is culled only because that clip is
// cut down by the outer one, which ends at x = 100 px.
TEST(Painter, ClipOutsideItsParentUsesNoSlotAndCullsItsChildren) {
    Element outer = boxed("outer", {0, 0, px(100), px(100)}, clip_of(100, 100));
    Element away = boxed("away", {px(200), 0, px(50), px(50)}, clip_of(50, 50));
    away.children.push_back(boxed("hidden", {px(200), 0, px(10), px(10)}));
    outer.children.push_back(std::move(away));
    Painted p;
    const PaintOutput& out = p.paint(outer);
    EXPECT_EQ(out.shapes.size(), 1u);  // only outer: "away" lies wholly outside its clip
    EXPECT_EQ(out.clip_count, 1);
}

TEST(Painter, ClipsBeyondThirtyTwoOnlyCull) {
    // 40 nested 100 x 100 clips; the innermost holds one shape inside and
    // one outside its clip.
    Element root = boxed("level", {0, 0, px(100), px(100)}, clip_of(100, 100));
    // The pointer stays valid while the chain grows, because each level gets its one nested child
    // before the pointer steps down, and later pushes go to deeper vectors.
    Element* e = &root;
    for (int depth = 1; depth < 40; ++depth) {
        e->children.push_back(boxed("level", {0, 0, px(100), px(100)}, clip_of(100, 100)));
        e = &e->children[0];
    }
    e->children.push_back(boxed("inside", {px(10), px(10), px(10), px(10)}));
    e->children.push_back(boxed("outside", {px(300), px(10), px(10), px(10)}));
    Painted p;
    const PaintOutput& out = p.paint(root);
    EXPECT_EQ(out.clip_count, 32);
    EXPECT_TRUE(p.painter.clip_overflowed());
    // The 40 levels and the inside shape make 41. The outside shape is missing although its
    // nearest clip has no slot, so clips 33 to 40 still cull.
    ASSERT_EQ(out.shapes.size(), 41u);
    EXPECT_EQ(out.shapes.back().clip_bitmask, 0xFFFFFFFFu);
}

TEST(Painter, IdentitiesCountWithinTheScopesOfElementIds) {
    Element root = boxed("root", {0, 0, px(100), px(100)});
    root.children.push_back(boxed("a", {0, 0, px(10), px(10)}));
    Element keyed = boxed("b", {0, 0, px(10), px(10)});
    keyed.id = 1000;
    keyed.children.push_back(boxed("c", {0, 0, px(10), px(10)}));
    root.children.push_back(std::move(keyed));
    root.children.push_back(boxed("d", {0, 0, px(10), px(10)}));
    Painted p;
    const PaintOutput& out = p.paint(root);
    // Root and a take ordinals 0 and 1 of scope 0. The id 1000 opens a scope that counts b and c
    // from 0, and d then resumes scope 0 at 2.
    const std::vector<ShapeIdentity> expected = {{0, 0}, {0, 1}, {1000, 0}, {1000, 1}, {0, 2}};
    EXPECT_EQ(out.identities, expected);
}

// A keyed text numbers its glyphs from a hash of the text, so a scope's
// counter may start anywhere; running past the last ordinal must go on under
// another key, never end the program.
TEST(Painter, AScopeThatRunsOutOfOrdinalsGoesOnUnderANewKey) {
    // The highest ordinal is never handed out: a counter standing at kLast counts as full, as the
    // third case shows. The second case takes kLast - 200 to kLast - 1 and leaves the counter
    // there, so the shapes pushed afterwards have to move to another key.
    constexpr std::uint32_t kLast = std::numeric_limits<std::uint32_t>::max();
    struct Case {
        const char* name;
        std::uint32_t start;
        std::uint64_t reserved;
        bool splits;
    } cases[] = {
        {"a 200-glyph text from a high start", kLast - 5, 200, true},
        {"a text that just fits", kLast - 200, 200, false},
        {"a scope already full", kLast, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Theme theme{dark_theme_data()};
        Painter painter;
        painter.begin(&theme, 1.0f, std::nullopt);
        painter.push_scope(77);
        painter.set_scope_counter(c.start);
        const std::uint32_t first = painter.reserve_identities(c.reserved);
        // Read the key after reserving, since the reservation itself may switch to a new key and
        // restart at ordinal 0.
        const std::uint64_t key = painter.scope_key();
        EXPECT_EQ(key != 77, c.splits);
        EXPECT_EQ(first, c.splits ? 0 : c.start);
        std::set<std::pair<std::uint64_t, std::uint32_t>> seen;
        for (std::uint64_t i = 0; i < c.reserved; ++i) seen.insert({key, first + static_cast<std::uint32_t>(i)});
        for (int i = 0; i < 3; ++i) painter.push_shape(Shape{});
        for (const ShapeIdentity& id : painter.output().identities) {
            // The set already holds the reserved block, so a failed insert means that a pushed
            // shape repeats a reserved or an earlier identity.
            EXPECT_TRUE(seen.insert({id.scope, id.ordinal}).second) << id.scope << " " << id.ordinal;
        }
        // The scope is closed with the key it was opened with, even if it has since gone on under
        // another one. The enclosing scope 0 must not have advanced, so its next shape gets
        // ordinal 0.
        painter.pop_scope(77);
        EXPECT_EQ(painter.scope_key(), 0u);
        painter.push_shape(Shape{});
        EXPECT_EQ(painter.output().identities.back(), (ShapeIdentity{0, 0}));
    }
}

// Remembers the child rectangles it was painted with.
class ChildRectsProbe final : public ElementHook {
public:
    // Held through a shared pointer so that a clone writes into the same vector, and the test can
    // read the result from the hook it created.
    std::shared_ptr<std::vector<Rect>> seen = std::make_shared<std::vector<Rect>>();
    std::shared_ptr<ElementHook> clone() const override { return std::make_shared<ChildRectsProbe>(*this); }
    void paint_with_children(Painter&, std::span<const Rect> children) override {
        seen->assign(children.begin(), children.end());
    }
};

TEST(Painter, DecorationsGetTheirChildrensRectanglesAndPaintBeneathThem) {
    const auto list = [] {
        Element root = boxed("list", {px(100), px(50), px(200), px(90)});
        for (int i = 0; i < 3; ++i)
            root.children.push_back(boxed("entry", {px(110), px(50 + 30 * i), px(180), px(30)}));
        return root;
    };
    Element probed = list();
    auto rects = std::make_shared<ChildRectsProbe>();
    probed.hooks[0].push_back(rects);
    Painted p;
    p.paint(probed);
    // Hooks receive rectangles relative to the decorated element: the list starts at (100, 50), so
    // the entry at (110, 80) arrives as (10, 30).
    const std::vector<Rect> relative = {{px(10), 0, px(180), px(30)},
                                        {px(10), px(30), px(180), px(30)},
                                        {px(10), px(60), px(180), px(30)}};
    EXPECT_EQ(*rects->seen, relative);

    const SurfaceStyle mark{.fill = opaque_grey(7)};
    struct Case {
        std::size_t index;
        // Index 1 marks the middle entry; index 3 is one past the last of the three entries and
        // must paint nothing.
        int marks;
    } cases[] = {{1, 1}, {3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        Element highlighted = list();
        highlighted.hooks[0].push_back(std::make_shared<ChildHighlight>(mark, c.index));
        const PaintOutput& out = p.paint(highlighted);
        ASSERT_EQ(out.shapes.size(), 4u + c.marks);
        if (c.marks == 0) continue;
        // After the list's own rectangle, before its entries.
        EXPECT_EQ(out.shapes[1].color_primary, to_shape_rgba(mark.fill));
        EXPECT_EQ(out.shapes[1].geom[0], pack_i16(110, 80));
        EXPECT_EQ(out.shapes[1].geom[1], pack_u16(180, 30));
    }
}

// The values tell rounding rules apart: -1.5 becomes -2, where adding a half and flooring would
// give -1, and 4.5 becomes 5, where rounding to even would give 4.
TEST(Painter, LengthsBecomeDevicePixelsRoundedHalfAwayFromZero) {
    Element root = boxed("root", {px(1) / 2 * 3, -px(1) / 2 * 3, px(3), px(1)});  // (1.5, -1.5), 3 x 1 px
    Painted p;
    const PaintOutput& out = p.paint(root, 1.0f);
    EXPECT_EQ(out.shapes[0].geom[0], pack_i16(2, -2));
    const PaintOutput& scaled = p.paint(root, 1.5f);
    EXPECT_EQ(scaled.shapes[0].geom[0], pack_i16(2, -2));  // 2.25 and -2.25
    EXPECT_EQ(scaled.shapes[0].geom[1], pack_u16(5, 2));   // 4.5 and 1.5
}

TEST(HitTest, SharedEdgeHitsTheLaterChildAndDisabledHides) {
    // The children meet at x = 50 px, the first point tested, so both border on it and the order
    // of the children decides.
    Element root = boxed("root", {0, 0, px(100), px(100)});
    root.children.push_back(boxed("left", {0, 0, px(50), px(100)}));
    root.children.push_back(boxed("right", {px(50), 0, px(50), px(100)}));
    auto hit = hit_path(root, px(50), px(10), HitTarget::Pointer);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->indices[0], 1);
    root.children[1].disabled = true;
    hit = hit_path(root, px(60), px(10), HitTarget::Pointer);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->indices[0], 1);  // the disabled element still covers what lies below
    const auto focus = hit_path(root, px(60), px(10), HitTarget::Focus);
    ASSERT_TRUE(focus);  // the caller sees a disabled element: no focus target
    EXPECT_EQ(focus->indices[0], 1);
    EXPECT_FALSE(hit_path(root, px(200), px(10), HitTarget::Pointer).has_value());
}

}  // namespace
}  // namespace tv::toolkit
