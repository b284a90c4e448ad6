/*
 * Feeds hand-built paint outputs to a ShapeAnimator and steps it with explicit durations, checking
 * positions, opacities, tracks and drawing order in between. A snap sets the starting picture,
 * match compares the next paint with it by identity and sets up tracks, and advance moves these
 * on. Removed shapes fade out first, and moves and new shapes wait for that. The last test covers
 * DirtyRanges, the record of shape indices that changed, which the animator tests also read.
 */
#include "toolkit/shape_animation.h"

#include <limits>

#include <gtest/gtest.h>

namespace tv::toolkit {
namespace {

// One shape of a fake paint. The ordinal is 0 for all of them, so scope alone is the identity, and
// two items with the same scope have equal keys.
struct Item {
    std::uint64_t scope;
    std::int16_t x;
    std::uint32_t color = 0xFF0000FF;
    std::uint16_t w = 10;
    ShapeType type = ShapeType::Rect;
};

PaintOutput paint(std::initializer_list<Item> items) {
    PaintOutput out;
    for (const Item& i : items) {
        Shape s;
        s.geom[0] = pack_i16(i.x, 0);
        s.geom[1] = pack_u16(i.w, 10);
        s.color_primary = i.color;
        // The shape type sits in the top eight bits of this word.
        s.style_geom_extra_and_type = static_cast<std::uint32_t>(i.type) << 24;
        out.shapes.push_back(s);
        out.identities.push_back({i.scope, 0});
    }
    return out;
}

std::int16_t x_of(const Shape& s) { return low_i16(s.geom[0]); }

// A layer that shows [A at 0, B at 50] with fades of 1/8 s and glides of 1/4 s
// (durations a float holds exactly).
struct Animated : ::testing::Test {
    ShapeAnimator anim{AnimationTimes{0.125f, 0.125f, 0.25f}};
    void SetUp() override {
        auto first = paint({{1, 0}, {2, 50}});
        anim.snap(first);
        // The snap marks its shapes dirty; clearing that here lets each test see only the changes
        // it causes itself.
        anim.dirty().clear();
    }
};

TEST_F(Animated, IdenticalRepaintChangesNothing) {
    auto same = paint({{1, 0}, {2, 50}});
    anim.match(same, true);
    EXPECT_TRUE(anim.dirty().empty());
    EXPECT_FALSE(anim.running());
}

TEST_F(Animated, RemovedShapeFadesOutThenNewShapeFadesIn) {
    auto next = paint({{1, 0}, {3, 80}});
    anim.match(next, true);
    // B keeps its place in the drawing order; C is appended, invisible.
    ASSERT_EQ(anim.shapes().size(), 3u);
    EXPECT_EQ(x_of(anim.shapes()[1]), 50);
    EXPECT_EQ(anim.shapes()[2].opacity(), 0);
    // Adding C changes the number of shapes, and the whole list is expected to be marked rather
    // than single ranges.
    EXPECT_TRUE(anim.dirty().all());

    anim.advance(0.0625);
    EXPECT_EQ(anim.shapes()[1].opacity(), 128);  // round(0.5 * 255)
    EXPECT_EQ(anim.shapes()[2].opacity(), 0);

    anim.advance(0.0625);  // the fade-out ends exactly: B leaves, C has not started
    ASSERT_EQ(anim.shapes().size(), 2u);
    EXPECT_EQ(x_of(anim.shapes()[1]), 80);
    EXPECT_EQ(anim.shapes()[1].opacity(), 0);

    anim.advance(0.0625);
    EXPECT_EQ(anim.shapes()[1].opacity(), 128);
    // The step that completes the last track is the one that reports coming to rest.
    const StepResult rest = anim.advance(0.0625);
    EXPECT_EQ(anim.shapes()[1].opacity(), 255);
    EXPECT_TRUE(rest.came_to_rest);
    EXPECT_FALSE(anim.running());
}

TEST_F(Animated, FrameLongerThanTheFadeOutSpendsTheRestOnTheNextKind) {
    auto next = paint({{1, 100}});  // A moves, B goes
    anim.match(next, true);
    anim.advance(0.0625);
    EXPECT_EQ(x_of(anim.shapes()[0]), 0);  // the move waits for the fade-out
    anim.advance(0.1875);                  // 1/16 s ends the fade-out, then half the glide
    ASSERT_EQ(anim.shapes().size(), 1u);
    EXPECT_EQ(x_of(anim.shapes()[0]), 50);  // cubic ease at t = 0.5 gives one half
    anim.advance(0.0625);                   // t = 0.75: 1 - 4 * 0.25^3 = 0.9375
    // 0.9375 of the 100 px way is 93.75, which rounds to 94.
    EXPECT_EQ(x_of(anim.shapes()[0]), 94);
}

TEST_F(Animated, SnapShowsThePaintAtOnce) {
    auto resized = paint({{1, 30}, {2, 90}});
    anim.snap(resized);
    EXPECT_FALSE(anim.running());
    EXPECT_EQ(x_of(anim.shapes()[0]), 30);
    EXPECT_EQ(x_of(anim.shapes()[1]), 90);
    // Ranges are half open: {0, 2} covers the shapes at 0 and 1.
    EXPECT_EQ(anim.dirty().ranges(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 2}}));
}

TEST_F(Animated, RepaintWithoutNewTracksKeepsRunningGlides) {
    auto moved = paint({{1, 100}, {2, 50}});
    anim.match(moved, true);
    anim.advance(0.125);
    const std::int16_t mid = x_of(anim.shapes()[0]);
    EXPECT_EQ(mid, 50);
    // A hover recolours B: no new track, but A keeps gliding.
    auto hovered = paint({{1, 100}, {2, 50, 0xFF00FF00}});
    // With false, a difference is applied at once instead of getting a track. A's unfinished glide
    // must survive this match, and its position must not jump, since matching itself spends no
    // time.
    anim.match(hovered, false);
    EXPECT_EQ(anim.shapes()[1].color_primary, 0xFF00FF00u);
    EXPECT_EQ(anim.tracks().size(), 1u);
    EXPECT_EQ(x_of(anim.shapes()[0]), mid);
    anim.advance(0.125);
    EXPECT_EQ(x_of(anim.shapes()[0]), 100);
}

TEST_F(Animated, SwappedIdentitiesGlideToTheirNewPlaces) {
    auto swapped = paint({{2, 0}, {1, 50}});
    anim.match(swapped, true);
    ASSERT_EQ(anim.tracks().size(), 2u);
    // The list already follows the new drawing order, but each shape starts from the place its
    // identity had before. Pairing by index would find both places unchanged and animate nothing.
    EXPECT_EQ(x_of(anim.shapes()[0]), 50);  // B, still where it was
    anim.advance(0.25);
    EXPECT_EQ(x_of(anim.shapes()[0]), 0);
    EXPECT_EQ(x_of(anim.shapes()[1]), 50);
}

TEST(ShapeAnimator, ShapesAddedWhileOthersFadeOutKeepTheirPaintedOrder) {
    ShapeAnimator anim{AnimationTimes{0.125f, 0.125f, 0.25f}};
    auto first = paint({{1, 0}, {2, 50}, {5, 90}, {6, 95}});
    anim.snap(first);
    // B goes; C is painted between A and E, G and H around F.
    auto next = paint({{1, 0}, {3, 30}, {5, 90}, {7, 92}, {6, 95}, {8, 99}});
    anim.match(next, true);
    const auto scopes = [&] {
        std::vector<std::uint64_t> out;
        for (const ShapeIdentity& id : anim.identities()) out.push_back(id.scope);
        return out;
    };
    // B, with scope 2, holds its old place behind A while it fades, and the new shapes 3, 7 and 8
    // stand where they were painted. Dropping B must then leave exactly the painted order, with no
    // second sorting.
    EXPECT_EQ(scopes(), (std::vector<std::uint64_t>{1, 2, 3, 5, 7, 6, 8}));
    anim.advance(0.125);
    EXPECT_EQ(scopes(), (std::vector<std::uint64_t>{1, 3, 5, 7, 6, 8}));
}

TEST(ShapeAnimator, EqualKeysPairInTheirPreviousOrder) {
    ShapeAnimator anim{AnimationTimes{0.125f, 0.125f, 0.25f}};
    // All three shapes share the key {7, 0}, so they pair by occurrence: first with first, third
    // with third. Only the third differs, in colour 3 against 4. Any other pairing would also see
    // positions change and create more tracks.
    auto first = paint({{7, 0, 1}, {7, 10, 2}, {7, 20, 3}});
    anim.snap(first);
    auto recoloured = paint({{7, 0, 1}, {7, 10, 2}, {7, 20, 4}});
    anim.match(recoloured, true);
    ASSERT_EQ(anim.tracks().size(), 1u);
    EXPECT_EQ(anim.tracks()[0].shape_index, 2u);
    EXPECT_EQ(anim.tracks()[0].changed, kAnimPrimary);
}

TEST(ShapeAnimator, ColourChangeWhileFadingInKeepsTheFade) {
    ShapeAnimator anim{AnimationTimes{0.125f, 0.125f, 0.25f}};
    auto empty = paint({});
    anim.snap(empty);
    auto in = paint({{1, 0, 0xFF0000FF}});
    anim.match(in, true);
    anim.advance(0.0625);
    auto recoloured = paint({{1, 0, 0xFF00FF00}});
    anim.match(recoloured, true);
    EXPECT_EQ(anim.shapes()[0].color_primary, 0xFF00FF00u);
    // Half of the fade-in has passed, so the opacity stays at 128 through the second match. The
    // new colour is taken over directly and the one Incoming track goes on, with no colour track
    // beside it.
    EXPECT_EQ(anim.shapes()[0].opacity(), 128);
    ASSERT_EQ(anim.tracks().size(), 1u);
    EXPECT_EQ(anim.tracks()[0].kind, TrackKind::Incoming);
}

TEST(ShapeAnimator, GlyphAnimatesPositionButNotSize) {
    ShapeAnimator anim{AnimationTimes{0.125f, 0.125f, 0.25f}};
    auto first = paint({{1, 0, 1, 10, ShapeType::Glyph}});
    anim.snap(first);
    auto moved = paint({{1, 100, 1, 30, ShapeType::Glyph}});
    anim.match(moved, true);
    // The position waits at the start of its glide, while the width in the low 16 bits jumps from
    // 10 to 30 straight away.
    EXPECT_EQ(x_of(anim.shapes()[0]), 0);
    EXPECT_EQ(anim.shapes()[0].geom[1] & 0xFFFF, 30u);
}

TEST(ShapeAnimator, DurationsThatAreNotPositiveEndOnTheFirstStep) {
    for (float d : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        ShapeAnimator anim{AnimationTimes{d, d, d}};
        auto first = paint({{1, 0}, {2, 0}});
        anim.snap(first);
        auto next = paint({{1, 40}, {3, 0}});
        anim.match(next, true);
        // A step of zero seconds must carry the fade-out, the move and the fade-in to their ends
        // together. NaN and infinity are in the list because dividing elapsed time by them would
        // never yield a finished track.
        anim.advance(0.0);
        EXPECT_FALSE(anim.running()) << d;
        ASSERT_EQ(anim.shapes().size(), 2u) << d;
        EXPECT_EQ(x_of(anim.shapes()[0]), 40) << d;
        EXPECT_EQ(anim.shapes()[1].opacity(), 255) << d;
    }
}

TEST(ShapeAnimator, StorageIsTrimmedOnceAfterTwoIdleSeconds) {
    ShapeAnimator anim{AnimationTimes{0.125f, 0.125f, 0.25f}};
    auto first = paint({{1, 0}});
    anim.snap(first);
    auto moved = paint({{1, 50}});
    anim.match(moved, true);
    anim.advance(0.25);
    EXPECT_FALSE(anim.trimmed());
    // Idle time adds up over steps: 1.5 s is still short of two seconds, and the next 0.6 s brings
    // it to 2.1 s.
    anim.advance(1.5);
    EXPECT_FALSE(anim.trimmed());
    anim.advance(0.6);
    EXPECT_TRUE(anim.trimmed());
    // Still showing the same shape after the trim.
    ASSERT_EQ(anim.shapes().size(), 1u);
    EXPECT_EQ(x_of(anim.shapes()[0]), 50);
    auto back = paint({{1, 0}});
    anim.match(back, true);
    anim.advance(0.01);
    // A new glide makes the animator busy again, which resets the trimmed state.
    EXPECT_FALSE(anim.trimmed());
}

TEST(DirtyRanges, MergesAndFallsBackToAll) {
    using Ranges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    struct Case {
        const char* name;
        // Indices are inserted in this order. In "fills a gap", 3 stands alone at first, 2 joins
        // it to 1 as {1, 4}, and 4 then closes the gap to 5, giving {1, 6}.
        std::vector<std::uint32_t> inserts;
        Ranges expected;
        bool all;
    };
    std::vector<std::uint32_t> seventeen;
    // Even numbers never touch, so none of the 17 ranges can merge. The record then gives up on
    // ranges: all() is true and ranges() is empty.
    for (std::uint32_t i = 0; i < 17; ++i) seventeen.push_back(i * 2);
    const Case cases[] = {
        {"run", {0, 1, 2}, {{0, 3}}, false},
        {"repeat", {4, 4}, {{4, 5}}, false},
        {"gap", {1, 5}, {{1, 2}, {5, 6}}, false},
        {"fills a gap", {1, 5, 3, 2, 4}, {{1, 6}}, false},
        {"before first", {5, 9, 0}, {{0, 1}, {5, 6}, {9, 10}}, false},
        {"seventeen ranges", seventeen, {}, true},
    };
    for (const Case& c : cases) {
        DirtyRanges d;
        for (std::uint32_t i : c.inserts) d.insert(i);
        EXPECT_EQ(d.all(), c.all) << c.name;
        EXPECT_EQ(d.ranges(), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace tv::toolkit
