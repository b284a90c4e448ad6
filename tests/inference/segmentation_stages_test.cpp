// The segmentation's stages one by one, on small hand-made framebuffers.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "inference/segmentation/internal/framebuffer.h"

namespace tv::inference::segmentation {
namespace segmentation_stages_test {

// A framebuffer whose every pixel is open domain.
FeatureFramebuffer open_domain(std::int32_t w, std::int32_t h) {
    FeatureFramebuffer fb(w, h);
    // Both flags are needed for open domain. Everything else stays as the constructor leaves it,
    // so a test sets only the fields its stage reads.
    for (std::size_t i = 0; i < fb.size(); ++i) fb.covered[i] = fb.eligible[i] = 1;
    return fb;
}

// Writes id into the half-open rectangle [x0, x1) x [y0, y1), overwriting what is there, so later
// calls win. The buffer may be raw or final_ids, as long as it is indexed like fb. Nothing is
// clipped: the rectangle must lie inside the image.
void fill_rect(std::vector<std::uint16_t>& ids, const FeatureFramebuffer& fb, std::int32_t x0, std::int32_t y0,
               std::int32_t x1, std::int32_t y1, std::uint16_t id) {
    for (std::int32_t y = y0; y < y1; ++y)
        for (std::int32_t x = x0; x < x1; ++x) ids[fb.index(x, y)] = id;
}

TEST(RegionCleanupTest, SmallPiecesMergeBelowTheMinimumSizeOnly) {
    // 20 x 20 pixels and fraction 0.01 give a minimum size of 4 pixels.
    struct Case {
        const char* name;
        std::int32_t piece_width;  // a 1-pixel-high piece inside region 1
        std::uint16_t expected;
    };
    for (const Case& c : {Case{"3 pixels merge", 3, 1}, Case{"4 pixels stay", 4, 2}}) {
        SCOPED_TRACE(c.name);
        FeatureFramebuffer fb = open_domain(20, 20);
        fill_rect(fb.raw, fb, 0, 0, 20, 20, 1);
        // Must follow the fill of region 1, since it punches the piece out of it. Width 3 covers x
        // = 5 to 7 on row 5.
        fill_rect(fb.raw, fb, 5, 5, 5 + c.piece_width, 6, 2);
        // Reads raw and leaves its result in final_ids, which is why the check below looks there.
        merge_small_regions(fb, 0.01f);
        EXPECT_EQ(fb.final_ids[fb.index(5, 5)], c.expected);
    }
}

TEST(RegionCleanupTest, SmallPieceBetweenTwoRegionsJoinsTheLargerOne) {
    FeatureFramebuffer fb = open_domain(20, 20);
    fill_rect(fb.raw, fb, 0, 0, 8, 20, 1);
    fill_rect(fb.raw, fb, 8, 0, 20, 20, 2);
    // Two pixels, below the minimum of 4. They leave 159 pixels to region 1 and 239 to region 2.
    // Pixel (7, 10) sits on region 1's side but must still become 2: a piece moves as a whole, not
    // pixel by pixel.
    fill_rect(fb.raw, fb, 7, 10, 9, 11, 3);  // touches both
    merge_small_regions(fb, 0.01f);
    EXPECT_EQ(fb.final_ids[fb.index(7, 10)], 2);
    EXPECT_EQ(fb.final_ids[fb.index(8, 10)], 2);
}

TEST(RegionCleanupTest, FractionThatIsNotPositiveKeepsTheRawIds) {
    // Infinity is positive but is treated like zero, negatives and NaN: cleanup is skipped and raw
    // is copied over unchanged.
    for (float fraction : {0.0f, -0.5f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        FeatureFramebuffer fb = open_domain(10, 10);
        fill_rect(fb.raw, fb, 0, 0, 10, 10, 1);
        // A one-pixel piece is the first thing any active cleanup would merge, so its survival
        // shows that none ran.
        fb.raw[fb.index(4, 4)] = 2;
        merge_small_regions(fb, fraction);
        EXPECT_EQ(fb.final_ids, fb.raw) << fraction;
    }
}

TEST(RegionCleanupTest, IsolatedSmallPieceIsCleared) {
    FeatureFramebuffer fb = open_domain(10, 10);
    fb.raw[fb.index(4, 4)] = 7;
    // 0.05 of 100 pixels is a minimum of about 5. The single pixel has only id 0 around it, so
    // there is no region to join and it falls back to 0.
    merge_small_regions(fb, 0.05f);
    EXPECT_EQ(fb.final_ids[fb.index(4, 4)], 0);
}

TEST(RegionCleanupTest, RegionsReachingTheBorderBandAreDroppedWhole) {
    FeatureFramebuffer fb = open_domain(20, 20);
    // This stage edits final_ids in place, so the regions are written there and not to raw.
    fill_rect(fb.final_ids, fb, 2, 5, 8, 15, 1);   // leftmost column 2
    fill_rect(fb.final_ids, fb, 10, 5, 17, 15, 2);  // stays 3 pixels off every edge
    drop_border_regions(fb);
    // Column 6 is far from the border itself; it is cleared because another part of its region,
    // column 2, reaches the band.
    EXPECT_EQ(fb.final_ids[fb.index(6, 10)], 0);
    EXPECT_EQ(fb.final_ids[fb.index(10, 10)], 2);
    EXPECT_EQ(fb.final_ids[fb.index(16, 14)], 2);
}

TEST(RegionCleanupTest, ThinStripAlongFacesIsAbsorbedButASolidBlockStays) {
    FeatureFramebuffer fb = open_domain(20, 20);
    for (std::int32_t x = 0; x < 20; ++x)
        for (std::int32_t y = 0; y < 5; ++y) {
            fb.on_face[fb.index(x, y)] = 1;
            fb.face[fb.index(x, y)] = 9;
            fb.final_ids[fb.index(x, y)] = kFaceRegion;
        }
    fill_rect(fb.final_ids, fb, 0, 5, 20, 7, 1);   // two pixels wide along the faces
    fill_rect(fb.final_ids, fb, 0, 7, 20, 20, 2);  // far from the faces
    // The strip fills rows 5 and 6, exactly the width of 2 passed here. Row 6 is the strip's far
    // row, and its pixels take over the neighbouring face number 9 along with the mark. Row 7 then
    // borders absorbed pixels but must not follow.
    absorb_face_artifacts(fb, 2);
    EXPECT_EQ(fb.final_ids[fb.index(3, 6)], kFaceRegion);
    EXPECT_EQ(fb.face[fb.index(3, 6)], 9u);
    EXPECT_EQ(fb.final_ids[fb.index(3, 7)], 2);
}

TEST(RegionLabellingTest, StraightCutSplitsTheDomainAndItsPixelsGoToTheNearerSide) {
    FeatureFramebuffer fb = open_domain(21, 12);
    for (std::int32_t y = 0; y < 12; ++y) fb.cut[fb.index(10, y)] = 1;
    // The order matters: the barriers are combined from the cuts and the domain boundary, and
    // labelling works on the combined result.
    mark_domain_boundary(fb);
    combine_barriers(fb);
    ASSERT_TRUE(label_regions(fb, 1, 1));
    EXPECT_EQ(fb.raw[fb.index(3, 6)], 1);
    EXPECT_EQ(fb.raw[fb.index(17, 6)], 2);
    // The cut lies midway: equally near both, it goes to the smaller id.
    EXPECT_EQ(fb.raw[fb.index(10, 6)], 1);
    // No pixel may stay 0, including those on the cut and along the image edge.
    for (std::uint16_t id : fb.raw) EXPECT_TRUE(id == 1 || id == 2);
}

TEST(RegionLabellingTest, WithoutCoresEveryBarrierFreeAreaBecomesARegion) {
    FeatureFramebuffer fb = open_domain(9, 4);
    // The cut column is the one barrier set up here, as mark_domain_boundary is not called. It
    // leaves two areas of 4 x 4 pixels.
    for (std::int32_t y = 0; y < 4; ++y) fb.cut[fb.index(4, y)] = 1;
    combine_barriers(fb);
    ASSERT_TRUE(label_regions(fb, 50, 0));
    EXPECT_EQ(fb.raw[fb.index(0, 0)], 1);
    EXPECT_EQ(fb.raw[fb.index(8, 3)], 2);
}

TEST(RegionLabellingTest, FacePixelsKeepTheirMarkAndOutsidePixelsStayEmpty) {
    FeatureFramebuffer fb = open_domain(10, 10);
    fb.on_face[fb.index(5, 5)] = 1;
    fb.eligible[fb.index(0, 0)] = 0;
    mark_domain_boundary(fb);
    combine_barriers(fb);
    ASSERT_TRUE(label_regions(fb, 1, 1));
    EXPECT_EQ(fb.raw[fb.index(5, 5)], kFaceRegion);
    EXPECT_EQ(fb.raw[fb.index(0, 0)], 0);
    // A diagonal neighbour of the face pixel still gets the region's id.
    EXPECT_EQ(fb.raw[fb.index(4, 4)], 1);
}

// A square boundary loop of side 40 around (50, 50).
ProjectedBoundaryLoop square_loop(bool positive) {
    ProjectedBoundaryLoop loop;
    loop.vertices = {0, 1, 2, 3};
    loop.points = {{30, 30}, {70, 30}, {70, 70}, {30, 70}};
    loop.turning_angles.assign(4, 1.5707964f);
    // The flag is set independently of the points, which keep the same order either way, so a test
    // can vary it alone.
    loop.positive_area = positive;
    return loop;
}

// The points match square_loop, so the loop's vertices 0 to 3 index them directly.
VertexProjection visible_square() {
    VertexProjection projection;
    projection.points = square_loop(true).points;
    projection.classes.assign(4, ProjectedClass::Boundary);
    return projection;
}

TEST(CutLineTest, SquareCornersSeedTwoRaysEachOnlyWhenTheLoopIsPositive) {
    FeatureFramebuffer fb = open_domain(100, 100);
    EXPECT_EQ(seed_corner_rays(fb, 8, {square_loop(true)}, visible_square()).size(), 8u);
    EXPECT_TRUE(seed_corner_rays(fb, 8, {square_loop(false)}, visible_square()).empty());
    ProjectedBoundaryLoop obtuse = square_loop(true);
    // 106 degrees in radians, about 1.85: too far from a right angle to seed rays.
    obtuse.turning_angles.assign(4, 106.0f / 57.29578f);
    EXPECT_TRUE(seed_corner_rays(fb, 8, {obtuse}, visible_square()).empty());
    // One border pixel next to corner (30, 30) removes both of its rays, 8 - 2 = 6. With 0 as the
    // second argument the same pixel no longer counts.
    fb.learned_border[fb.index(31, 31)] = 1;
    EXPECT_EQ(seed_corner_rays(fb, 8, {square_loop(true)}, visible_square()).size(), 6u);
    EXPECT_EQ(seed_corner_rays(fb, 0, {square_loop(true)}, visible_square()).size(), 8u);
}

TEST(CutLineTest, TracesStopAtTheStepLimitAndAtFaces) {
    // Wide enough that the step limit, not the image edge, ends the first trace.
    FeatureFramebuffer fb = open_domain(1000, 10);
    // The frames are set by hand because compute_orientation_field is not run here.
    for (auto& frame : fb.frame) frame = {1, 0, 0, 1};
    std::vector<CutTrace> traces{{{{1.0f, 5.0f}}, {1.0f, 0.0f}, true}, {{{1.0f, 2.0f}}, {1.0f, 0.0f}, true}};
    fb.on_face[fb.index(3, 2)] = 1;
    trace_cut_lines(traces, fb);
    // The start point plus one point per step. The second trace meets the face at x = 3 and keeps
    // only its start. Sizes must be checked before rasterizing, which empties the list.
    EXPECT_EQ(traces[0].points.size(), kTraceStepLimit + 1);
    EXPECT_EQ(traces[1].points.size(), 1u);
    rasterize_cut_traces(traces, fb);
    EXPECT_TRUE(traces.empty());
    EXPECT_EQ(fb.cut[fb.index(401, 5)], 1);
    EXPECT_EQ(fb.cut[fb.index(402, 5)], 0);
    EXPECT_EQ(fb.cut[fb.index(2, 2)], 0);
}

TEST(OrientationFieldTest, FlatSurfaceKeepsIdentityFrames) {
    FeatureFramebuffer fb = open_domain(8, 8);
    for (std::int32_t y = 0; y < 8; ++y)
        for (std::int32_t x = 0; x < 8; ++x) fb.position[fb.index(x, y)] = {static_cast<float>(x), static_cast<float>(y), 0};
    compute_orientation_field(fb);
    // Exact comparison: a flat surface must give the identity itself, not a frame close to it.
    for (const auto& frame : fb.frame) EXPECT_EQ(frame, (std::array<float, 4>{1, 0, 0, 1}));
}

TEST(OrientationFieldTest, CylinderFramesRunAcrossItsAxis) {
    // A cylinder along the image's y axis: the normal turns along x.
    FeatureFramebuffer fb = open_domain(16, 16);
    for (std::int32_t y = 0; y < 16; ++y)
        for (std::int32_t x = 0; x < 16; ++x) {
            // Radius 10 and 0.1 radians per column give an arc of 1 per pixel, equal to the
            // spacing along y. At x = 8 the angle is 0.
            const float a = 0.1f * static_cast<float>(x - 8);
            fb.position[fb.index(x, y)] = {10.0f * std::sin(a), static_cast<float>(y), 10.0f * std::cos(a)};
        }
    compute_orientation_field(fb);
    const auto& frame = fb.frame[fb.index(8, 8)];
    // The direction may point either way along x, so only its magnitude is fixed.
    EXPECT_NEAR(std::fabs(frame[0]), 1.0f, 1e-4f);
    EXPECT_NEAR(frame[1], 0.0f, 1e-4f);
}

TEST(SurfacePreparationTest, PixelWithoutNeighbourDepthHasZeroFallbackGradient) {
    FeatureFramebuffer fb(3, 3);
    // Only the centre is covered, so no neighbour offers a depth to difference against; the result
    // must be exactly 0.
    fb.covered[fb.index(1, 1)] = 1;
    fb.depth[fb.index(1, 1)] = 5.0f;
    EXPECT_EQ(depth_gradient_fallback(fb, 1, 1), 0.0f);
}

}  // namespace segmentation_stages_test
}  // namespace tv::inference::segmentation
