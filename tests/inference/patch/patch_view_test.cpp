// The view of a fill request: the quarter-size depth image cast through the
// viewport's pixel rays, and the compact rebuild of the edit mesh.

#include "inference/patch/internal/patch_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "patch_fixtures.h"

namespace tv::inference::patch {
namespace patch_view_test {

constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(DepthImageTest, QuarterSizeImagesOfTheCube) {
    const auto cube = fixtures::cube_target();
    std::atomic<bool> cancel{false};
    {  // 3 x 800: the width truncates to 0, nothing is cast
        auto image = render_depth_image(fixtures::front_camera(), 3, 800, cube.get(), cancel);
        ASSERT_FALSE(image);
        EXPECT_EQ(image.error(), DepthRenderStop::TooSmall);
    }
    {  // 4 x 4: one pixel whose ray goes through the view's centre onto the front face
        auto image = render_depth_image(fixtures::front_camera(), 4, 4, cube.get(), cancel);
        ASSERT_TRUE(image);
        ASSERT_EQ(image->width, 1);
        ASSERT_EQ(image->height, 1);
        EXPECT_FLOAT_EQ(image->depth[0], 3.5f);
    }
    {  // 40 x 24 gives 10 x 6; the corners miss the cube, the middle sees its front
        auto image = render_depth_image(fixtures::front_camera(), 40, 24, cube.get(), cancel);
        ASSERT_TRUE(image);
        ASSERT_EQ(image->depth.size(), 60u);
        EXPECT_EQ(image->depth[0], kInf);
        EXPECT_GT(image->depth[2 * 10 + 4], 3.5f);
        EXPECT_LT(image->depth[2 * 10 + 4], 3.6f);
    }
}

TEST(DepthImageTest, NoTargetGivesNoSurfaceAndABackFaceGivesMinusInfinity) {
    std::atomic<bool> cancel{false};
    auto empty = render_depth_image(fixtures::front_camera(), 32, 32, nullptr, cancel);
    ASSERT_TRUE(empty);
    for (float d : empty->depth) EXPECT_EQ(d, kInf);
    // From inside the cube every ray meets a side from behind.
    document::Camera inside = fixtures::front_camera(0.0f);
    auto back = render_depth_image(inside, 16, 16, fixtures::cube_target().get(), cancel);
    ASSERT_TRUE(back);
    for (float d : back->depth) EXPECT_EQ(d, -kInf);
}

TEST(DepthImageTest, ACancelledRequestCastsNoRow) {
    std::atomic<bool> cancel{true};
    auto image = render_depth_image(fixtures::front_camera(), 64, 64, fixtures::cube_target().get(), cancel);
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error(), DepthRenderStop::Cancelled);
}

TEST(RebuildEditMeshTest, KeepsVerticesAndSkipsFacesThatCannotBeRebuilt) {
    // A 3 x 3 grid of quads, then a face whose loop has only two
    // half-edges (a damaged snapshot).
    editmesh::Mesh snapshot = fixtures::front_frame(3, 0.75f, 0, 0);
    editmesh::Topology& t = snapshot.topology;
    const auto first = t.halfedge_count();
    const auto damaged = static_cast<editmesh::FaceId>(t.face_count());
    t.hcon.push_back({damaged, 0, first + 1, first + 1});
    t.hcon.push_back({damaged, 1, first, first});
    t.fcon.push_back(first);
    const RebuiltMesh rebuilt = rebuild_edit_mesh(snapshot);
    EXPECT_EQ(rebuilt.topology.vertex_count(), snapshot.vertex_count());
    EXPECT_EQ(rebuilt.topology.face_count(), 9u);
    ASSERT_EQ(rebuilt.positions.size(), snapshot.vdata.positions.size());
    EXPECT_EQ(rebuilt.positions[5].x, snapshot.vdata.positions[5].x);
    // Faces keep their order and their corners.
    const std::uint32_t h = rebuilt.topology.face_halfedges[4];
    std::vector<std::uint32_t> heads;
    for (std::uint32_t k = h, n = 0; n < 4; ++n, k = rebuilt.topology.halfedges[k].next)
        heads.push_back(rebuilt.topology.halfedges[k].head);
    std::vector<std::uint32_t> expected;
    for (editmesh::HalfEdgeId k = snapshot.topology.fcon[4], n = 0; n < 4; ++n, k = snapshot.topology.hcon[k].next)
        expected.push_back(snapshot.topology.hcon[k].vertex);
    EXPECT_TRUE(std::is_permutation(heads.begin(), heads.end(), expected.begin()));
}

TEST(PatchViewTest, CarriesTheRequestIntoTheSegmentationView) {
    inference::requests::FillRequestParameters parameters = fixtures::front_parameters();
    parameters.snap_threshold = 0.25f;
    parameters.mirror_axes = {true, false, true};
    parameters.camera.projection = {document::ProjectionKind::Orthographic, 3.0f};
    std::vector<document::Guide> guides(1);
    guides[0].points = {{{0, 0, 1}}, {{0.5f, 0, 1}}};
    const segmentation::SegmentationView view =
        patch_view(DepthImage{2, 1, {1.0f, kInf}}, RebuiltMesh{}, parameters, guides);
    EXPECT_EQ(view.width, 2);
    EXPECT_EQ(view.height, 1);
    EXPECT_EQ(view.mirror_tolerance, 0.5f);
    EXPECT_EQ(view.mirror_axes, (std::array<bool, 3>{true, false, true}));
    EXPECT_EQ(view.camera.projection_kind, 1u);
    EXPECT_EQ(view.camera.projection, 3.0f);
    EXPECT_EQ(view.depth_tolerance, 0.05f);
    ASSERT_EQ(view.guides.size(), 1u);
    EXPECT_EQ(view.guides[0][1].x, 0.5f);
}

}  // namespace patch_view_test
}  // namespace tv::inference::patch
