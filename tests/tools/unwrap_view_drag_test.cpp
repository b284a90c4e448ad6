// Drags in the unwrap 3D view through the interaction path: the tools
// there move UV coordinates, at the pace the flat UV view draws them.

#include <gtest/gtest.h>

#include "document/update/camera_math.h"
#include "editmesh/mesh.h"
#include "tools/edge_marking_scene.h"
#include "tools/tool_kinds.h"

namespace tv::tools {
namespace unwrap_view_drag_test {

using base::Vec2;
using document::Stage;
using harness::ToolHarness;
using namespace edge_marking_scene;

// Passed to set_up as the tool number for the Unwrap stage; the first test expects the undo step
// of this tool to be called "Tweak".
constexpr std::uint8_t kUnwrapTweak = 3;
// Both tests press at grid point (5, 1), so this vertex and the pixel_of arguments have to change
// together. Its UV starts at (0.5, 0.1).
const std::uint32_t kDraggedVertex = vertex_at(5, 1);

// The grid in the unwrap view, its UVs a tenth of its positions.
void set_up_unwrap_grid(ToolHarness& h) {
    set_up(h, Stage::Unwrap, kUnwrapTweak);
    editmesh::Mesh& mesh = h.object().editmesh.source_mesh;
    for (editmesh::HalfEdgeId he = 0; he < mesh.topology.halfedge_count(); ++he) {
        // The loop runs over boundary half-edges too, so no entry keeps an older UV. at() throws
        // if set_up left the UV array shorter than the topology.
        const base::Vec3 p = mesh.vdata.positions[mesh.topology.hcon[he].vertex];
        mesh.hdata.uvs.at(he) = {p.x * 0.1f, p.y * 0.1f};
    }
    // The UV vertices are built from the UVs just written, so this has to follow the loop; the
    // flag and refresh then let the harness take up the new attributes.
    mesh.vdata.uv_vertices = mesh.build_uv_vertices();
    h.object().changes.attributes_changed = true;
    h.refresh();
}

// The second viewport as a flat UV view looking down at (0.5, 0.5).
void show_uv_view_beside(ToolHarness& h) {
    view::ViewportState& uv = h.state().viewports[1];
    uv.stage = document::stage_byte(Stage::Pack);
    uv.width = 400;
    uv.height = 300;
    uv.frame_camera.position = {0.5f, 0.5f, 5.0f};
    uv.frame_camera.forward = {0, 0, -1};
    uv.frame_camera.up = {0, 1, 0};
    uv.frame_camera.projection.kind = document::ProjectionKind::Orthographic;
    // The projection is orthographic, so a pixel covers the same UV distance all over the view,
    // and pixel differences can be compared wherever the vertex sits.
    uv.frame_camera.projection.value = 2.0f;
}

// Returns the UV of the first corner found at the vertex. That stands for the whole vertex while
// its corners share one UV, as they do after set_up_unwrap_grid. A vertex without a corner fails
// the test but does not stop it, and yields (0, 0).
Vec2 uv_of(ToolHarness& h, std::uint32_t vertex) {
    const editmesh::Mesh& mesh = h.object().editmesh.source_mesh;
    for (editmesh::HalfEdgeId he = 0; he < mesh.topology.halfedge_count(); ++he) {
        if (mesh.topology.hcon[he].vertex == vertex && mesh.topology.hcon[he].face != editmesh::kNone) {
            return mesh.hdata.uvs[he];
        }
    }
    ADD_FAILURE() << "vertex " << vertex << " has no corner";
    return {};
}

Vec2 pixel_in_uv_view(ToolHarness& h, Vec2 uv) {
    const view::ViewportState& view = h.state().viewports[1];
    const auto w = static_cast<std::int32_t>(view.width), ht = static_cast<std::int32_t>(view.height);
    const auto p = document::project_to_pixel({uv.x, uv.y, 0.0f}, w, ht,
                                              document::view_projection(view.frame_camera, w, ht));
    return {p.x, p.y};
}

// The release repeats the position of the last move, so the whole distance is already covered by
// moves.
void drag_by(ToolHarness& h, Vec2 from, Vec2 by) {
    h.press(from.x, from.y);
    h.move(from.x + by.x * 0.5f, from.y + by.y * 0.5f);
    h.move(from.x + by.x, from.y + by.y);
    h.release(from.x + by.x, from.y + by.y);
}

TEST(UnwrapViewDrag, TweakMovesTheUvAsFarInTheUvViewAsThePointerMoved) {
    ToolHarness h;
    set_up_unwrap_grid(h);
    show_uv_view_beside(h);
    // The drag happens in the 3D view, but its effect is measured in pixels of viewport 1: 12
    // right and 8 towards smaller y there must appear as the same 12 and -8 here.
    const Vec2 before = pixel_in_uv_view(h, uv_of(h, kDraggedVertex));
    drag_by(h, pixel_of(h, 5.0f, 1.0f), {12.0f, -8.0f});
    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"Tweak"});
    const Vec2 after = pixel_in_uv_view(h, uv_of(h, kDraggedVertex));
    EXPECT_NEAR(after.x - before.x, 12.0f, 0.05f);
    EXPECT_NEAR(after.y - before.y, -8.0f, 0.05f);
}

TEST(UnwrapViewDrag, WithoutAUvViewTheViewHeightSpansOneUvUnit) {
    ToolHarness h;
    set_up_unwrap_grid(h);
    // Another stage on viewport 1 means it cannot supply the scale, so the drag falls back to the
    // height of the view: 36 pixels give 36 / kHeight in u.
    h.state().viewports[1].stage = document::stage_byte(Stage::Retopology);
    const Vec2 before = uv_of(h, kDraggedVertex);
    drag_by(h, pixel_of(h, 5.0f, 1.0f), {36.0f, 0.0f});
    const Vec2 after = uv_of(h, kDraggedVertex);
    EXPECT_NEAR(after.x - before.x, 36.0f / static_cast<float>(ToolHarness::kHeight), 1e-4f);
    EXPECT_NEAR(after.y, before.y, 1e-5f);
}

}  // namespace unwrap_view_drag_test
}  // namespace tv::tools
