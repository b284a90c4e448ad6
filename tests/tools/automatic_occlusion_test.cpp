// The automatic occlusion depth over a curved target: a flat cage whose
// corners lie on a ball, as Poly Build and the Knife leave it (the knife's
// cut points stay on the flat edges), dips under the ball in its middle;
// none of it is hidden by the ball it lies on, while what lies behind the
// ball stays hidden. The same at very different scales of the scene.

#include <cmath>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "document/update/fill_preview.h"
#include "support/mesh_builders.h"
#include "tools/internal/picking.h"
#include "tools/support/tool_harness.h"
#include "view/view_pick_data.h"

namespace tv::tools {
namespace {

using base::Vec3;
using harness::ToolHarness;

// A flat 2 x 2 grid at height z = zc whose four outer corners lie on the
// unit ball (scaled by `scale`), seen from straight above; the edge
// midpoints and the middle lie under the ball, the middle deepest. Vertex
// 4 is the middle; vertex 9, without edges, lies on the far side.
void show_flat_cage_on_ball(ToolHarness& h, float scale) {
    constexpr float a = 0.55f;
    const float zc = std::sqrt(1.0f - 2.0f * a * a);
    editmesh::Mesh mesh;
    for (int j = -1; j <= 1; ++j) {
        for (int i = -1; i <= 1; ++i) {
            mesh.add_vertex({static_cast<float>(i) * a * scale, static_cast<float>(j) * a * scale, zc * scale});
        }
    }
    for (const editmesh::VertexId v : {0u, 1u, 3u, 4u}) test_support::must_add(mesh, {v, v + 1, v + 4, v + 3});
    mesh.add_vertex({0.0f, 0.0f, -scale});
    h.object().editmesh.source_mesh = std::move(mesh);
    h.object().target = harness::sphere_target(scale, 48, 96);
    document::Camera camera = harness::camera_looking_at_origin({0.0f, 0.0f, 4.0f * scale});
    camera.near = 0.1f * scale;
    camera.far = 100.0f * scale;
    h.model().viewport_layout.shared_camera.camera_scene_shared.camera = camera;
    h.refresh();
    for (int frame = 0; frame < 90; ++frame) h.run_frame();  // the depth eases in
}

std::set<editmesh::VertexId> shown_vertices(ToolHarness& h) {
    std::set<editmesh::VertexId> shown;
    const auto& mesh = h.object().editmesh.source_mesh;
    for (const view::PickElement& entry : h.view_cache()->pick->screen()->entries) {
        if (entry.kind == view::PickElement::Kind::HalfEdge) shown.insert(mesh.topology.hcon.at(entry.id).vertex);
        if (entry.kind == view::PickElement::Kind::Vertex) shown.insert(entry.id);
    }
    return shown;
}

TEST(AutomaticOcclusion, AFlatCageLyingOnABallIsNeverHiddenByItAtAnyScale) {
    for (const float scale : {0.01f, 1.0f, 150.0f}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        ToolHarness h;
        show_flat_cage_on_ball(h, scale);
        ASSERT_TRUE(h.view_cache() && h.view_cache()->pick && h.view_cache()->pick->screen());
        const float depth = h.state().view_runtimes[0].objects.at(0).depth_threshold;
        const float middle_under_ball = scale * (1.0f - std::sqrt(1.0f - 2.0f * 0.55f * 0.55f));
        // The renderer fades a fragment of the cage under the target from
        // full strength at the surface to nothing at the depth; the middle
        // of the grid is the deepest and shows at half strength or more.
        EXPECT_GE(depth, 2.0f * middle_under_ball) << "the cage's middle is drawn";
        EXPECT_LT(depth, 1.0f * scale) << "the ball's far side still hides what lies behind it";
        EXPECT_EQ(shown_vertices(h), (std::set<editmesh::VertexId>{0, 1, 2, 3, 4, 5, 6, 7, 8}))
            << "every vertex on the ball's near side answers picks, the one behind it none";
        const base::Vec2 middle = h.pixel_of(h.object().editmesh.source_mesh.vdata.positions[4]);
        EXPECT_EQ(pick_vertex_near_pointer(*h.view_cache(), h.model(), 0, middle.x, middle.y),
                  std::optional<editmesh::VertexId>(4));
    }
}

// A fill proposal is drawn with the cage's depth: a small quad at the top
// of the ball barely dips under it, while the proposed 2 x 2 grid around
// it (as above) dips deep in its middle. The proposal is not hidden by the
// ball it was solved on.
TEST(AutomaticOcclusion, AProposalLyingOnABallIsNotHiddenByIt) {
    ToolHarness h;
    show_flat_cage_on_ball(h, 1.0f);
    constexpr float a = 0.55f, small = 0.05f;
    const float zc = std::sqrt(1.0f - 2.0f * a * a), zs = std::sqrt(1.0f - 2.0f * small * small);
    editmesh::Mesh quad;
    for (const auto& [x, y] : {std::pair{-small, -small}, {small, -small}, {small, small}, {-small, small}})
        quad.add_vertex({x, y, zs});
    test_support::must_add(quad, {0, 1, 2, 3});
    std::vector<document::PreviewPoint> points;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i)
            points.push_back(document::PreviewPoint::new_point({static_cast<float>(i) * a, static_cast<float>(j) * a, zc}));
    std::vector<document::SolutionFace> faces(4, document::SolutionFace{0, 4});
    std::vector<std::uint32_t> corners;
    for (const std::uint32_t v : {0u, 1u, 3u, 4u}) corners.insert(corners.end(), {v, v + 3, v + 4, v + 1});
    auto geometry = document::build_preview_topology(quad.vdata.positions, points, faces, corners);
    ASSERT_TRUE(geometry.has_value());
    document::PreviewSolution solution{std::make_shared<const std::vector<document::PreviewPoint>>(points),
                                       std::make_shared<const std::vector<document::SolutionFace>>(faces),
                                       std::make_shared<const std::vector<std::uint32_t>>(corners),
                                       {}};
    auto preview = std::make_shared<const document::InferencePreview>(document::InferencePreview::build(
        std::move(solution), std::move(*geometry), std::vector<std::uint16_t>(4, 0), 1, 4, 0));
    ASSERT_EQ(preview->face_count(), 4u);
    // The cage rests first; the proposal comes later, the mesh unchanged.
    h.object().editmesh.source_mesh = std::move(quad);
    h.refresh();
    for (int frame = 0; frame < 90; ++frame) h.run_frame();
    document::replace_preview(h.object(), preview);
    for (int frame = 0; frame < 90; ++frame) h.run_frame();  // the depth eases in
    ASSERT_EQ(document::ready_preview(h.object().inference.preview), preview.get()) << "the proposal stays";
    const float depth = h.state().view_runtimes[0].objects.at(0).depth_threshold;
    EXPECT_GE(depth, 2.0f * (1.0f - zc)) << "the proposal's middle is drawn";
    EXPECT_LT(depth, 1.0f) << "the ball's far side still hides what lies behind it";
}

}  // namespace
}  // namespace tv::tools
