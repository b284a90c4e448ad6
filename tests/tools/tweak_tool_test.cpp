// The Tweak tool through the interaction path: a vertex dragged over the
// target, off it, and against a mirror plane; the edge loop slide; the
// island transforms of the UV views; the cage offset drag of the bake
// views; and a drag whose undo step cannot be recorded.

#include "tools/internal/tweak_tool.h"

#include <cmath>
#include <filesystem>
#include <numbers>

#include <gtest/gtest.h>

#include "actions/viewport_tools.h"
#include "document/history/snapshot_store.h"
#include "document/update/camera_math.h"
#include "document/update/update_pass.h"
#include "editmesh/subdivision_cache.h"
#include "editmesh/mesh.h"
#include "support/mesh_builders.h"
#include "support/target_shapes.h"
#include "support/temp_folder.h"
#include "tools/hover_display.h"
#include "tools/support/tool_harness.h"
#include "tools/tool_kinds.h"

namespace tv::tools {
namespace tweak_tool_test {

using base::Vec2;
using base::Vec3;
using harness::ToolHarness;

constexpr std::uint8_t kTweakKind = 3;

// A 4 x 4 grid of unit quads, moved by `shift`, lying on a flat target of
// half-size `target_size`, seen from above with Tweak chosen.
void tweak_grid_scene(ToolHarness& h, Vec3 shift = {}, float target_size = 10.0f) {
    editmesh::Mesh mesh = test_support::grid(4, 4);
    for (Vec3& p : mesh.vdata.positions) p = p + shift;
    h.show_flat(std::move(mesh), Vec3{2.0f, 2.0f, 8.0f} + shift);
    h.object().target = test_support::mesh_target({test_support::square_piece(0.0f, target_size)});
    h.refresh();
    h.choose(ToolStage::Retopology, kTweakKind);
}

void tweak_drag(ToolHarness& h, Vec2 from, Vec2 to) {
    h.press(from.x, from.y);
    h.move((from.x + to.x) / 2, (from.y + to.y) / 2);
    h.move(to.x, to.y);
    h.release(to.x, to.y);
}

const std::vector<Vec3>& tweak_positions(ToolHarness& h) { return h.object().editmesh.source_mesh.vdata.positions; }

void expect_near(Vec3 actual, Vec3 expected, float tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(TweakTool, DragsTheVertexUnderThePointerWithItAsOneStep) {
    ToolHarness h;
    tweak_grid_scene(h);
    const std::vector<Vec3> before = tweak_positions(h);
    tweak_drag(h, h.pixel_of({2, 2, 0}), h.pixel_of({2.5f, 2.3f, 0}));
    expect_near(tweak_positions(h)[12], {2.5f, 2.3f, 0.0f}, 0.01f);
    for (std::size_t v = 0; v < before.size(); ++v) {
        if (v != 12) {
            EXPECT_EQ(tweak_positions(h)[v], before[v]) << "vertex " << v;
        }
    }
    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"Tweak"});
    ASSERT_TRUE(h.undo());
    EXPECT_EQ(tweak_positions(h), before);
}

// A drag of a subdivided, mirrored cage moves the preview as vertex moves
// alone do: its frames replay the preview's cached build rather than
// rebuild it as after a topology edit, and the preview comes out as a
// plain build of the dragged cage.
TEST(TweakTool, ADragReplaysTheSubdividedPreview) {
    ToolHarness h;
    tweak_grid_scene(h);
    document::Object& o = h.object();
    o.editmesh.symmetry.axis_enabled = {true, false, false};
    o.editmesh.symmetry.snap_threshold = 0.01f;
    o.editmesh.settings.rt_subdiv_enabled = true;
    o.editmesh.settings.rt_subdiv_count = 2;
    o.snap_settings.rt_symmetry = false;
    o.changes.preview_stale = true;
    h.refresh();
    const Vec2 from = h.pixel_of({2, 2, 0});
    h.press(from.x, from.y);
    for (int step = 1; step <= 4; ++step) {
        const Vec2 to = h.pixel_of({2.0f + 0.1f * float(step), 2.0f + 0.05f * float(step), 0});
        h.move(to.x, to.y);
        h.run_frame();
        if (step >= 2) {
            EXPECT_NE(o.preview_cache, nullptr) << "step " << step << " replays the cached build";
        }
    }
    const Vec2 end = h.pixel_of({2.4f, 2.2f, 0});
    h.release(end.x, end.y);
    h.refresh();
    const editmesh::PreviewBuildSettings settings{o.editmesh.symmetry, true, o.editmesh.settings.rt_subdiv_scheme.value,
                                                  2};
    editmesh::Mesh expected;
    ASSERT_TRUE(editmesh::SubdivisionCache::build_preview(o.editmesh.source_mesh, settings, expected, nullptr));
    EXPECT_EQ(document::plain_preview_mesh(o).vdata.positions, expected.vdata.positions);
}

// A press that moves nothing leaves no step (undo would take back nothing
// and seem dead): a drag over empty space, and a click on a vertex.
TEST(TweakTool, APressThatMovesNothingRecordsNoStep) {
    const struct {
        const char* name;
        Vec3 from, to;
    } rows[] = {
        {"a drag beside the grid", {7, 7, 0}, {8, 7.5f, 0}},
        {"a click on a vertex", {2, 2, 0}, {2, 2, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ToolHarness h;
        tweak_grid_scene(h);
        const auto bytes = h.edit_mesh_bytes();
        tweak_drag(h, h.pixel_of(row.from), h.pixel_of(row.to));
        EXPECT_EQ(h.edit_mesh_bytes(), bytes);
        EXPECT_TRUE(h.undo_steps().empty());
    }
}

TEST(TweakTool, AVertexDraggedOffTheTargetStaysWhereItWas) {
    ToolHarness h;
    tweak_grid_scene(h, {}, 5.0f);  // the target ends at x = 5
    const Vec2 corner = h.pixel_of({4, 4, 0});
    h.press(corner.x, corner.y);
    const Vec2 on_target = h.pixel_of({4.5f, 4, 0});
    h.move(on_target.x, on_target.y);
    expect_near(tweak_positions(h)[24], {4.5f, 4.0f, 0.0f}, 0.01f);
    const Vec2 off_target = h.pixel_of({6, 4, 0});
    h.move(off_target.x, off_target.y);
    h.release(off_target.x, off_target.y);
    expect_near(tweak_positions(h)[24], {4.5f, 4.0f, 0.0f}, 0.01f);
}

TEST(TweakTool, AVertexNeverCrossesTheMirrorPlane) {
    const struct {
        const char* what;
        Vec3 from;
        Vec3 to;
        Vec3 expected;
    } rows[] = {
        {"on the plane it stays on it", {0, 1, 0}, {0.6f, 1.4f, 0}, {0, 1.4f, 0}},
        {"dragged across, it stops at the plane", {-1, 1, 0}, {0.5f, 1.2f, 0}, {0, 1.2f, 0}},
        {"away from the plane it follows freely", {1, 1, 0}, {1.5f, 1.2f, 0}, {1.5f, 1.2f, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ToolHarness h;
        tweak_grid_scene(h, {-2, 0, 0});
        editmesh::Symmetry& symmetry = h.object().editmesh.symmetry;
        symmetry.local_space = symmetry.local_space_inv = editmesh::kIdentityColumns;
        symmetry.axis_enabled = {true, false, false};
        symmetry.snap_threshold = 0.001f;
        h.refresh();
        const auto& positions = tweak_positions(h);
        const auto v = static_cast<std::size_t>(std::ranges::find(positions, row.from) - positions.begin());
        ASSERT_LT(v, positions.size());
        tweak_drag(h, h.pixel_of(row.from), h.pixel_of(row.to));
        expect_near(tweak_positions(h)[v], row.expected, 0.01f);
    }
}

TEST(TweakTool, APressOnAnEdgeSlidesItsLoop) {
    ToolHarness h;
    tweak_grid_scene(h);
    const std::vector<Vec3> before = tweak_positions(h);
    // Half-way along the edge (2, 1)-(2, 2): its loop is the column x = 2.
    tweak_drag(h, h.pixel_of({2, 1.5f, 0}), h.pixel_of({2.4f, 1.5f, 0}));
    for (std::size_t v = 0; v < before.size(); ++v) {
        SCOPED_TRACE(v);
        const Vec3 p = tweak_positions(h)[v];
        EXPECT_NEAR(p.y, before[v].y, 1e-4f);
        if (before[v].x == 2.0f) {
            EXPECT_GT(p.x, 2.2f) << "slid towards the column x = 3";
        } else {
            EXPECT_EQ(p, before[v]);
        }
    }
    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"Tweak"});
}

TEST(TweakTool, ADragThatCannotBeUndoneChangesNothing) {
    test_support::TempFolder dir;
    ToolHarness h;
    auto store = document::SnapshotStore::create(dir.path());
    ASSERT_TRUE(store);
    h.use_snapshot_store(*store);
    tweak_grid_scene(h);
    const std::vector<Vec3> before = tweak_positions(h);
    std::filesystem::remove_all((*store)->root());
    tweak_drag(h, h.pixel_of({2, 2, 0}), h.pixel_of({2.5f, 2.3f, 0}));
    EXPECT_EQ(tweak_positions(h), before);
    EXPECT_TRUE(h.undo_steps().empty());
    EXPECT_EQ(h.notices(), std::vector<std::string>{"Tweak was not done because undo could not be recorded."});
}

// ---- The UV views -------------------------------------------------------------

// The UV of a grid position: the 2 x 2 grid fills UV (0.4, 0.4)-(0.6, 0.6),
// in the middle of the UV view.
Vec2 tweak_uv_at(Vec3 p) { return {0.4f + 0.1f * p.x, 0.4f + 0.1f * p.y}; }

// That grid in the flat UV view of the UV set, with Tweak in `affect` (0
// vertex, 1 island).
void tweak_uv_scene(ToolHarness& h, std::uint8_t affect) {
    editmesh::Mesh mesh = test_support::grid(2, 2);
    for (editmesh::HalfEdgeId c = 0; c < mesh.halfedge_count(); ++c) {
        if (mesh.topology.hcon[c].face == editmesh::kNone) continue;
        mesh.hdata.uvs[c] = tweak_uv_at(mesh.vdata.positions[mesh.topology.hcon[c].vertex]);
    }
    h.object().editmesh.source_mesh = std::move(mesh);
    h.object().target.reset();
    h.object().update_flags.topology_dirty = true;
    h.viewport().stage = document::stage_byte(document::Stage::Pack);
    h.state().tool_settings.uv_transform_element.value = affect;
    h.choose(ToolStage::Pack, kTweakKind);
    h.refresh();
}

Vec2 uv_of_vertex(ToolHarness& h, editmesh::VertexId v) {
    const editmesh::Mesh& mesh = h.object().editmesh.source_mesh;
    for (editmesh::HalfEdgeId c = 0; c < mesh.halfedge_count(); ++c) {
        if (mesh.topology.hcon[c].face != editmesh::kNone && mesh.topology.hcon[c].vertex == v)
            return mesh.hdata.uvs[c];
    }
    return {NAN, NAN};
}

TEST(TweakTool, InTheUvViewAVertexFollowsThePointer) {
    ToolHarness h;
    tweak_uv_scene(h, 0);
    tweak_drag(h, h.pixel_of({0.5f, 0.5f, 0}), h.pixel_of({0.53f, 0.56f, 0}));
    const Vec2 uv = uv_of_vertex(h, 4);
    EXPECT_NEAR(uv.x, 0.53f, 1e-3f);
    EXPECT_NEAR(uv.y, 0.56f, 1e-3f);
    EXPECT_EQ(uv_of_vertex(h, 0), tweak_uv_at({0, 0, 0})) << "only the vertex under the press";
    EXPECT_EQ(tweak_positions(h)[4], (Vec3{1, 1, 0})) << "the UV view leaves positions alone";
}

TEST(TweakTool, InTheUnwrapViewAVertexFollowsThePointer) {
    // The unwrap 3D view maps pixel (x, y) to the point (0.01 x, -0.01 y, 0):
    // ten pixels to the right are 0.1 along u.
    ToolHarness h;
    tweak_uv_scene(h, 0);
    h.viewport().stage = document::stage_byte(document::Stage::Unwrap);
    h.show_flat(std::move(h.object().editmesh.source_mesh), {1, 1, 8});
    TweakTool tool(std::make_unique<VertexTweakMode>());
    ToolContext context;
    context.view = h.view_cache();
    context.viewport_kind = 0;
    context.plane_mapping = PlaneMapping{{0, 0, 0}, {0.01f, 0, 0}, {0, -0.01f, 0}};
    context.snapshot_store = h.state().tool_selection.snapshot_store;
    const Vec2 at = h.pixel_of({1, 1, 0});  // vertex 4
    context.pointer = context.start_pointer = at;
    (void)tool.handle_pointer(context, h.model(), {.x = at.x, .y = at.y, .phase = kPhasePressed});
    context.pointer = at + Vec2{10, 0};
    (void)tool.handle_pointer(context, h.model(), {.x = at.x + 10, .y = at.y, .phase = kPhaseMoved});
    const Vec2 uv = uv_of_vertex(h, 4);
    EXPECT_NEAR(uv.x, 0.6f, 1e-4f) << "moved with the pointer, not against it";
    EXPECT_NEAR(uv.y, 0.5f, 1e-4f);
}

TEST(IslandTweakMode, TheBorderZonesRotateAndScaleTheMiddleMoves) {
    // The island's centre is (0.5, 0.5); its corner (0.4, 0.4) is followed.
    const struct {
        const char* what;
        Vec3 press;
        Vec3 release;
        Vec2 corner;  // where the corner ends up
    } rows[] = {
        {"the middle moves", {0.45f, 0.52f, 0}, {0.5f, 0.57f, 0}, {0.45f, 0.45f}},
        // A quarter turn counter-clockwise about the centre.
        {"the top border rotates", {0.5f, 0.6f, 0}, {0.4f, 0.5f, 0}, {0.6f, 0.4f}},
        // Twice as far from the centre.
        {"the bottom border scales", {0.5f, 0.405f, 0}, {0.5f, 0.31f, 0}, {0.3f, 0.3f}},
        {"dragged across the centre, the scale mirrors", {0.5f, 0.405f, 0}, {0.5f, 0.595f, 0}, {0.6f, 0.6f}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ToolHarness h;
        tweak_uv_scene(h, 1);
        tweak_drag(h, h.pixel_of(row.press), h.pixel_of(row.release));
        const Vec2 uv = uv_of_vertex(h, 0);
        EXPECT_NEAR(uv.x, row.corner.x, 2e-3f);
        EXPECT_NEAR(uv.y, row.corner.y, 2e-3f);
        EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"Tweak"});
        ASSERT_TRUE(h.undo());
        EXPECT_EQ(uv_of_vertex(h, 0), tweak_uv_at({0, 0, 0}));
    }
}

TEST(IslandTweakMode, AScaleFromTheCentreChangesNothing) {
    ToolHarness h;
    tweak_uv_scene(h, 1);
    IslandTweakMode mode;
    ToolContext context;
    context.view = h.view_cache();
    context.viewport_kind = 1;
    // Pressed on the bottom border, then measured from the centre.
    context.pointer = context.start_pointer = h.pixel_of({0.5f, 0.405f, 0});
    mode.begin(0, context, h.model());
    ASSERT_EQ(mode.drag_kind(), IslandDragKind::Scale);
    context.start_pointer = h.pixel_of({0.5f, 0.5f, 0});
    context.pointer = h.pixel_of({0.7f, 0.7f, 0});
    mode.drag(0, context, h.model());
    EXPECT_EQ(uv_of_vertex(h, 0), tweak_uv_at({0, 0, 0}));
}

TEST(IslandTweakMode, TheUvSetsTweakWithTheIslandChoice) {
    ToolHarness h;
    tweak_uv_scene(h, 1);
    // The "Affect" choice of the Tweak block reaches the factory: a drag in
    // the middle moves every corner of the island.
    tweak_drag(h, h.pixel_of({0.45f, 0.52f, 0}), h.pixel_of({0.5f, 0.52f, 0}));
    for (const editmesh::VertexId v : {0u, 4u, 8u}) {
        const Vec2 expected = tweak_uv_at(tweak_positions(h)[v]) + Vec2{0.05f, 0.0f};
        EXPECT_NEAR(uv_of_vertex(h, v).x, expected.x, 1e-3f) << "vertex " << v;
        EXPECT_NEAR(uv_of_vertex(h, v).y, expected.y, 1e-3f) << "vertex " << v;
    }
}

// The idle island mode tells the renderer which island is under the
// pointer; it draws nothing itself.
TEST(IslandTweakMode, TheIslandUnderThePointerIsTheHoveredIsland) {
    ToolHarness h;
    tweak_uv_scene(h, 1);
    // The grid's left column of faces is island 0, its right one island 1.
    editmesh::Mesh& mesh = h.object().editmesh.source_mesh;
    for (editmesh::FaceId f = 0; f < mesh.face_count(); ++f) {
        const editmesh::HalfEdgeId first = mesh.topology.fcon[f];
        float u = 0.0f;
        for (const editmesh::HalfEdgeId c : mesh.topology.face_halfedges_vec(first)) u += mesh.hdata.uvs[c].x / 4.0f;
        mesh.fdata.uv_islands[f] = u < 0.5f ? 0 : 1;
    }
    mesh.fdata.islands.assign(2, 0);
    const std::optional<HoveredIsland>& hovered = h.state().document_side.hover_display.hovered_island;
    const struct {
        const char* what;
        Vec3 at;
        std::optional<HoveredIsland> hovered;
    } rows[] = {
        {"the right island", {0.55f, 0.45f, 0}, HoveredIsland{0, 1}},
        {"the left island", {0.45f, 0.55f, 0}, HoveredIsland{0, 0}},
        {"beside the grid", {0.9f, 0.9f, 0}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const Vec2 at = h.pixel_of(row.at);
        h.move(at.x, at.y);
        view::CustomDraw lists;
        ASSERT_TRUE(actions::draw_idle_tool(h.state(), 0, lists));
        EXPECT_EQ(hovered, row.hovered);
        EXPECT_TRUE(lists.scene_commands().empty());
        (void)actions::draw_idle_tool(h.state(), 1, lists);
        EXPECT_EQ(hovered, row.hovered) << "the other viewport, without the pointer, leaves it";
    }
}

TEST(TweakTool, ShowsTheOverlayOfItsMode) {
    const document::Model model;
    const DisplayFlags none{};
    EXPECT_EQ(make_tweak_tool(0)->adjust_display_flags(model, none), none);
    EXPECT_TRUE(make_tweak_tool(static_cast<std::uint16_t>(TweakMode::Island))->adjust_display_flags(model, none)[15]);
    EXPECT_TRUE(make_tweak_tool(static_cast<std::uint16_t>(TweakMode::Bake))->adjust_display_flags(model, none)[7]);
}

}  // namespace tweak_tool_test
}  // namespace tv::tools
