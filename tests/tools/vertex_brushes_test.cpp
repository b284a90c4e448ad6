// The relax and move brushes: falloff, relax passes, and strokes through
// the interaction path over a flat grid lying on a flat target.

#include "tools/vertex_brushes.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "document/update/camera_math.h"
#include "document/update/update_pass.h"
#include "editmesh/mesh.h"
#include "support/mesh_builders.h"
#include "support/target_shapes.h"
#include "tools/support/tool_harness.h"
#include "tools/tool_kinds.h"

namespace tv::tools {
namespace vertex_brushes_test {

using base::Vec2;
using base::Vec3;
using harness::ToolHarness;

constexpr std::uint8_t kMoveKind = 1, kRelaxKind = 2;

TEST(BrushFalloff, FullAtTheCentreNothingFromTheRadiusOn) {
    const struct {
        float distance;
        float expected;
    } rows[] = {{0.0f, 0.8f}, {0.5f, 0.4f}, {1.0f, 0.0f}, {1.5f, 0.0f}, {NAN, 0.0f}};
    for (const auto& row : rows) {
        EXPECT_FLOAT_EQ(brush_falloff(row.distance, 1.0f, 0.8f), row.expected) << "at " << row.distance;
    }
}

TEST(ExtraRelaxPasses, StrengthAboveOneHalfAddsPasses) {
    const struct {
        float strength;
        std::vector<float> factors;
    } rows[] = {
        {0.3f, {}},
        {0.5f, {}},
        {0.75f, {1.0f, 1.0f, 1.0f, 0.75f}},
        {1.0f, std::vector<float>(15, 1.0f)},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(extra_relax_passes(row.strength), row.factors) << "strength " << row.strength;
    }
}

// A 4 x 4 grid of unit quads on a flat target, seen from above, with the
// brush `kind` chosen.
void set_up_brush_grid(ToolHarness& h, std::uint8_t kind, float radius, float strength) {
    h.show_flat(test_support::grid(4, 4), {2.0f, 2.0f, 8.0f});
    h.object().target = test_support::mesh_target({test_support::square_piece(0.0f, 10.0f)});
    h.refresh();
    h.choose(ToolStage::Retopology, kind);
    h.state().tool_settings.brush_radius.value = radius;
    h.state().tool_settings.brush_strength.value = strength;
}

Vec2 brush_pixel(ToolHarness& h, Vec3 p) {
    if (!h.view_cache() || !h.view_cache()->pick) h.run_frame();
    const auto pixel = document::project_to_pixel(p, ToolHarness::kWidth, ToolHarness::kHeight,
                                                  h.view_cache()->pick->view_projection);
    return {pixel.x, pixel.y};
}

void stroke(ToolHarness& h, Vec2 from, Vec2 to) {
    h.press(from.x, from.y);
    h.move((from.x + to.x) / 2, (from.y + to.y) / 2);
    h.move(to.x, to.y);
    h.release(to.x, to.y);
}

const std::vector<Vec3>& positions(ToolHarness& h) { return h.object().editmesh.source_mesh.vdata.positions; }

TEST(RelaxBrush, PullsAnInnerVertexTowardsItsNeighboursAsOneStep) {
    ToolHarness h;
    set_up_brush_grid(h, kRelaxKind, 0.05f, 0.5f);
    h.object().editmesh.source_mesh.vdata.positions[12] = {2.4f, 2.3f, 0.0f};  // off the centre of its ring
    h.refresh();
    const Vec2 at = brush_pixel(h, {2.4f, 2.3f, 0.0f});
    stroke(h, at, at + Vec2{1, 0});
    const Vec3 p = positions(h)[12];
    EXPECT_LT(p.x, 2.4f);
    EXPECT_LT(p.y, 2.3f);
    EXPECT_GT(p.x, 2.0f) << "a weighted step, not a jump";
    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"Brush Vertex Relax"});
    ASSERT_TRUE(h.undo());
    EXPECT_EQ(positions(h)[12], (Vec3{2.4f, 2.3f, 0.0f}));
}

TEST(RelaxBrush, ACornerOfTheGridNeverMovesAndTheRadiusBoundsTheBrush) {
    ToolHarness h;
    // A corner vertex (valence 2) pushed out, and the brush over it wide
    // enough to reach its neighbours.
    set_up_brush_grid(h, kRelaxKind, 0.3f, 1.0f);
    h.object().editmesh.source_mesh.vdata.positions[0] = {-0.3f, -0.2f, 0.0f};
    h.refresh();
    const std::vector<Vec3> before = positions(h);
    const Vec2 at = brush_pixel(h, {0.0f, 0.0f, 0.0f});
    stroke(h, at, at + Vec2{1, 0});
    // The target constraint may round the corner's coordinates, no more.
    EXPECT_NEAR(positions(h)[0].x, before[0].x, 1e-5f) << "a boundary vertex with two edges";
    EXPECT_NEAR(positions(h)[0].y, before[0].y, 1e-5f) << "a boundary vertex with two edges";
    EXPECT_EQ(positions(h)[24], before[24]) << "the far corner lies beyond the radius";
}

// The first row Poly Build lays down is a strip one quad wide: a full
// strength stroke over all of it smooths it along its length and keeps its
// width.
TEST(RelaxBrush, AStripOneQuadWideKeepsItsWidth) {
    ToolHarness h;
    h.show_flat(test_support::grid(6, 1), {3.0f, 0.5f, 8.0f});
    h.object().target = test_support::mesh_target({test_support::square_piece(0.0f, 10.0f)});
    h.object().editmesh.source_mesh.vdata.positions[3].x = 3.4f;
    h.refresh();
    h.choose(ToolStage::Retopology, kRelaxKind);
    h.state().tool_settings.brush_radius.value = 0.5f;
    h.state().tool_settings.brush_strength.value = 1.0f;
    const Vec2 at = brush_pixel(h, {3.0f, 0.5f, 0.0f});
    stroke(h, at, at + Vec2{2, 0});
    for (std::uint32_t v = 0; v < 14; ++v) {
        EXPECT_NEAR(positions(h)[v].y, v < 7 ? 0.0f : 1.0f, 1e-5f) << "vertex " << v;
    }
    EXPECT_LT(positions(h)[3].x, 3.4f) << "smoothed along the strip";
}

// The distance from p to the nearest of the segments joining consecutive
// points of the closed polygon.
float distance_to_polygon(Vec3 p, const std::vector<Vec3>& polygon) {
    float best = INFINITY;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Vec3 a = polygon[i], ab = polygon[(i + 1) % polygon.size()] - a;
        const float t = std::clamp(base::dot(p - a, ab) / base::dot(ab, ab), 0.0f, 1.0f);
        const Vec3 d = p - (a + ab * t);
        best = std::min(best, std::sqrt(base::dot(d, d)));
    }
    return best;
}

// An open patch with a curved border (a ring of two rows of quads round a
// hole, flat on the target, its outer border a 16-gon of radius 1): a full
// strength stroke over the border slides its vertices along it and leaves
// them on the border, instead of pulling them in across the curve.
TEST(RelaxBrush, BorderVerticesOfAnOpenPatchStayOnTheBorder) {
    constexpr std::uint32_t segments = 16;
    editmesh::Mesh ring = test_support::cylinder(segments, 2);
    for (Vec3& p : ring.vdata.positions) p = Vec3{p.x, p.y, 0.0f} * (1.0f - 0.25f * p.z);
    ToolHarness h;
    h.show_flat(std::move(ring), {0.0f, 0.0f, 8.0f});
    h.object().target = test_support::mesh_target({test_support::square_piece(0.0f, 5.0f)});
    h.object().editmesh.source_mesh.vdata.positions[1] = Vec3{std::cos(0.25f), std::sin(0.25f), 0.0f};  // uneven
    h.refresh();
    h.choose(ToolStage::Retopology, kRelaxKind);
    h.state().tool_settings.brush_radius.value = 0.6f;
    h.state().tool_settings.brush_strength.value = 1.0f;
    const std::vector<Vec3> border(positions(h).begin(), positions(h).begin() + segments);
    const Vec2 at = brush_pixel(h, {1.0f, 0.0f, 0.0f});
    stroke(h, at, at + Vec2{0, 4});
    EXPECT_GT(positions(h)[1].y, std::sin(0.25f) + 0.02f) << "evened out along the border";
    for (std::uint32_t v = 0; v < segments; ++v) {
        EXPECT_NEAR(distance_to_polygon(positions(h)[v], border), 0.0f, 1e-4f) << "border vertex " << v;
    }
}

// A stroke that moves nothing (the brush limited to a selection that is
// empty) leaves no step: undo would take back nothing and seem dead.
TEST(VertexBrushes, AStrokeThatMovesNothingRecordsNoStep) {
    for (const std::uint8_t kind : {kRelaxKind, kMoveKind}) {
        SCOPED_TRACE(static_cast<int>(kind));
        ToolHarness h;
        set_up_brush_grid(h, kind, 0.3f, 1.0f);
        h.object().editmesh.source_mesh.vdata.positions[12] = {2.4f, 2.3f, 0.0f};
        h.refresh();
        h.state().tool_settings.brush_use_selection.value = true;
        const Vec2 at = brush_pixel(h, {2.0f, 2.0f, 0.0f});
        const auto bytes = h.edit_mesh_bytes();
        stroke(h, at, at + Vec2{30, 0});
        EXPECT_EQ(h.edit_mesh_bytes(), bytes);
        EXPECT_TRUE(h.undo_steps().empty());
        h.state().tool_settings.brush_use_selection.value = false;
        stroke(h, at, at + Vec2{30, 0});
        EXPECT_EQ(h.undo_steps().size(), 1u) << "the same stroke over every vertex moves them";
    }
}

TEST(MoveBrush, DragsTheVerticesUnderTheBrushWithThePointer) {
    ToolHarness h;
    set_up_brush_grid(h, kMoveKind, 0.05f, 1.0f);
    const Vec2 from = brush_pixel(h, {2.0f, 2.0f, 0.0f});
    const Vec2 to = brush_pixel(h, {2.5f, 2.0f, 0.0f});
    stroke(h, from, to);
    const Vec3 centre = positions(h)[12];
    EXPECT_NEAR(centre.x, 2.5f, 0.05f) << "the vertex at the centre follows the whole drag";
    EXPECT_NEAR(centre.y, 2.0f, 0.05f);
    EXPECT_EQ(positions(h)[0], (Vec3{0, 0, 0})) << "out of the brush";
    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"Brush Vertex Move"});
}

TEST(MoveBrush, InTheUnwrapViewTheUvsFollowThePointerAndPositionsStay) {
    // The unwrap 3D view maps pixel (x, y) to the point (0.01 x, 1 - 0.01 y, 0)
    // of the grid's plane.
    document::Model model;
    document::Object object;
    object.editmesh.source_mesh = test_support::grid(2, 2);
    editmesh::Mesh& mesh = object.editmesh.source_mesh;
    for (editmesh::HalfEdgeId h = 0; h < mesh.halfedge_count(); ++h) {
        if (mesh.topology.hcon[h].face == editmesh::kNone) continue;
        const Vec3 p = mesh.vdata.positions[mesh.topology.hcon[h].vertex];
        mesh.hdata.uvs[h] = {p.x * 0.25f, p.y * 0.25f};
    }
    mesh.vdata.uv_vertices = mesh.build_uv_vertices();
    model.objects.push_back(std::move(object));
    model.active_object = 0;
    const std::vector<Vec3> positions_before = model.objects[0].editmesh.source_mesh.vdata.positions;

    ToolContext context;
    context.viewport_kind = 0;
    context.plane_mapping = PlaneMapping{{0, 1, 0}, {0.01f, 0, 0}, {0, -0.01f, 0}};
    context.view = std::make_shared<view::ViewCache>();
    context.view->key.width = 200;
    context.view->key.height = 200;
    context.view->key.stage = 1;  // the brush radius is measured on the plane z = 0
    context.view->key.camera.position = {1, 1, 5};
    context.view->key.camera.forward = {0, 0, -1};
    context.view->key.camera.up = {0, 1, 0};
    context.view->key.camera.projection.kind = document::ProjectionKind::Orthographic;
    context.view->key.camera.projection.value = 2.0f;
    for (const auto& cell : std::vector<float>{1.0f, 1.0f}) context.options.push_back({.value = cell});
    context.options.resize(slot_index(ToolOptionSlot::BrushUseSelection) + 1, {.value = false});
    // Vertex 4 at (1, 1, 0), UV (0.25, 0.25), lies under pixel (100, 0).
    context.start_pointer = context.pointer = {100, 0};
    BrushVertexMoveTool tool;
    (void)tool.handle_pointer(context, model, {.x = 100, .y = 0, .phase = kPhasePressed});
    context.pointer = {110, 0};  // 10 px right: +0.1 along x
    (void)tool.handle_pointer(context, model, {.x = 110, .y = 0, .phase = kPhaseMoved});

    const editmesh::Mesh& after = model.objects[0].editmesh.source_mesh;
    const editmesh::HalfEdgeId centre_corner = after.topology.hcon[after.topology.vcon[4] ^ 1u].face != editmesh::kNone
                                                   ? (after.topology.vcon[4] ^ 1u)
                                                   : after.topology.vcon[4];
    const Vec2 uv = after.hdata.uvs[centre_corner];
    EXPECT_NEAR(uv.x, 0.35f, 1e-4f) << "moved with the pointer, not against it";
    EXPECT_NEAR(uv.y, 0.25f, 1e-4f);
    EXPECT_EQ(after.vdata.positions, positions_before);
}

}  // namespace vertex_brushes_test
}  // namespace tv::tools
