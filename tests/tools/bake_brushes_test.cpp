// The bake views' tools: the cage offset drag of Tweak, the cage relax
// brush and the offset drag; and the brush cursor record the brushes keep
// for the renderer.

#include "tools/internal/bake_brushes.h"

#include <cmath>

#include <gtest/gtest.h>

#include "actions/viewport_tools.h"
#include "document/update/camera_math.h"
#include "editmesh/mesh.h"
#include "support/mesh_builders.h"
#include "support/target_shapes.h"
#include "tools/brush_cursor.h"
#include "tools/internal/picking.h"
#include "tools/support/tool_harness.h"
#include "tools/tool_kinds.h"

namespace tv::tools {
namespace bake_brushes_test {

using base::Vec2;
using base::Vec3;
using harness::ToolHarness;

// Drives the bake tools with pointer events through the harness, then reads back the cage offsets,
// the brush cursor or the undo steps. bake_grid_scene prepares the mesh, camera and tool; tests
// that need offsets fill them in afterwards, because the scene replaces the whole mesh. One test
// calls relax_cage_offsets directly on a bare mesh to pin its falloff in exact numbers. The
// constants here are the tool kinds handed to choose().
constexpr std::uint8_t kOffsetDragKind = 1, kCageRelaxKind = 2, kTweakKind = 3;

// A 4 x 4 grid of unit quads centred on the origin in the plane z = 0, over
// a flat target, seen at a slant from (0, -6, 6) in a bake view.
void bake_grid_scene(ToolHarness& h, std::uint8_t kind) {
    editmesh::Mesh mesh = test_support::grid(4, 4);
    // The grid has 5 x 5 vertices, so vertex 12 (row 2, column 2) moves from (2, 2) to the origin,
    // where the tests press.
    for (Vec3& p : mesh.vdata.positions) p = p - Vec3{2, 2, 0};
    h.object().editmesh.source_mesh = std::move(mesh);
    h.object().target = test_support::mesh_target({test_support::square_piece(0.0f, 10.0f)});
    // The mesh was assigned directly, so its topology is marked as changed before refresh() runs.
    h.object().update_flags.topology_dirty = true;
    h.state().model.viewport_layout.shared_camera.camera_scene_shared.camera =
        harness::camera_looking_at_origin({0, -6, 6});
    h.viewport().stage = document::stage_byte(document::Stage::Bake);
    h.choose(ToolStage::Bake, kind);
    h.refresh();
}

// The list can be shorter than the vertex count, so tests size it with assign(25, ...) before they
// index it.
std::vector<float>& bake_offsets(ToolHarness& h) { return h.object().editmesh.source_mesh.vdata.cage_offsets; }

TEST(CageOffsetTweak, TheOffsetFollowsTheDragAlongTheNormalFromItsValueAtThePress) {
    ToolHarness h;
    bake_grid_scene(h, kTweakKind);
    constexpr editmesh::VertexId kCentre = 12;  // at the origin
    bake_offsets(h).assign(25, 0.0f);
    // A start other than 0 tells a drag that adds to the offset from one that replaces it.
    bake_offsets(h)[kCentre] = 0.3f;
    const Vec2 at = h.pixel_of({0, 0, 0});
    const Vec2 up = h.pixel_of({0, 0, 1}) - at;  // the normal on the screen
    const float length = std::hypot(up.x, up.y);
    const Vec2 along{up.x / length, up.y / length};
    // The normal turned by a quarter: if it points straight up the screen, (0, -1), this is (1,
    // 0).
    const Vec2 across{-along.y, along.x};
    // The normal stands at 45 degrees to the view, yet the expected change is the plain pixel
    // count times this length, with no correction for the slant.
    const float pixel = world_pixel_length(h.view_cache()->key, {0, 0, 0});
    ASSERT_GT(pixel, 0.0f);

    const struct {
        const char* what;
        std::vector<float> steps_along;  // each move's distance along the normal
        std::vector<float> steps_across;
        float expected;
    } rows[] = {
        {"along the normal by k pixels: k pixel lengths", {10, 30}, {0, 0}, 0.3f + 30 * pixel},
        {"against it", {-20}, {0}, 0.3f - 20 * pixel},
        {"across it: unchanged", {0, 0}, {15, 40}, 0.3f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        h.press(at.x, at.y);
        for (std::size_t i = 0; i < row.steps_along.size(); ++i) {
            // Steps are measured from the press, not from the previous move: {10, 30} ends 30
            // pixels away, not 40, which is why the row expects 0.3 + 30 * pixel.
            const Vec2 to = at + along * row.steps_along[i] + across * row.steps_across[i];
            h.move(to.x, to.y);
        }
        // Releases where the last move ended, so the release itself adds no drag.
        h.release(h.state().tool_selection.last_pointer->position.x, h.state().tool_selection.last_pointer->position.y);
        EXPECT_NEAR(bake_offsets(h)[kCentre], row.expected, 1e-4f);
        EXPECT_EQ(bake_offsets(h)[0], 0.0f) << "only the vertex under the press";
        // Puts 0.3 back, so the rows can share one harness and still start alike.
        ASSERT_TRUE(h.undo());
        EXPECT_EQ(bake_offsets(h)[kCentre], 0.3f);
    }
}

TEST(CageRelax, MovesAFifthOfTheWayToTheNeighboursAtTheCentreAndNothingAtTheRadius) {
    const editmesh::Mesh mesh = test_support::grid(4, 4);
    std::vector<float> offsets(25, 0.0f);
    offsets[12] = 1.0f;  // at (2, 2), its four neighbours one unit away
    // The four neighbours average 0, so the centre goes from 1 to 1 + 0.2 * (0 - 1) = 0.8. The
    // neighbours are also next to a raised vertex, but at distance 1, the radius, the brush has no
    // weight left.
    relax_cage_offsets(mesh, offsets, {2, 2, 0}, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(offsets[12], 0.8f);
    for (const std::size_t v : {7u, 11u, 13u, 17u}) EXPECT_EQ(offsets[v], 0.0f) << "vertex " << v << " at the radius";

    std::vector<float> short_list = {1.0f};
    // A radius of 0.5 around vertex 0 reaches no other vertex. Its neighbours have no entry in the
    // list, and reading them as 0 gives 0.8 again.
    relax_cage_offsets(mesh, short_list, {0, 0, 0}, 0.5f, 1.0f);
    EXPECT_EQ(short_list.size(), 25u) << "extended to the vertex count";
    EXPECT_FLOAT_EQ(short_list[0], 0.8f) << "missing neighbours count as 0";
}

TEST(CageRelax, AStrokeIsOneStepAndUsesTheStrengthSetting) {
    const struct {
        float strength;
        bool changes;
    } rows[] = {{0.0f, false}, {1.0f, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.strength);
        // A new harness for each row keeps the undo list free of the other row's stroke.
        ToolHarness h;
        bake_grid_scene(h, kCageRelaxKind);
        h.state().tool_settings.brush_radius.value = 0.3f;
        h.state().tool_settings.brush_strength.value = row.strength;
        bake_offsets(h).assign(25, 0.0f);
        bake_offsets(h)[12] = 1.0f;
        const Vec2 at = h.pixel_of({0, 0, 0});
        h.press(at.x, at.y);
        // A one pixel move keeps the brush on vertex 12 while giving the stroke more than a press,
        // so several events must still end as one step.
        h.move(at.x + 1, at.y);
        h.release(at.x + 1, at.y);
        EXPECT_EQ(bake_offsets(h)[12] < 1.0f, row.changes);
        // A stroke that moved no offset is no step.
        EXPECT_EQ(h.undo_steps(), row.changes ? std::vector<std::string>{"Bake Cage Relax"} : std::vector<std::string>{});
    }
}

TEST(BakeOffsetDrag, HoldsTheDragWhilePressedAndSnapsBackAtTheRelease) {
    ToolHarness h;
    bake_grid_scene(h, kOffsetDragKind);
    // A reference, so each check below sees the record as the latest event left it.
    const BrushCursor& cursor = h.state().document_side.brush_cursor;
    h.press(600, 300);
    h.move(620, 290);
    // 20 pixels right gives 0.1 and 10 pixels up gives 0.05: both axes use 200 pixels to the unit,
    // and y changes sign because screen y grows downwards.
    EXPECT_FLOAT_EQ(cursor.drag_offset.x, 0.1f);
    EXPECT_FLOAT_EQ(cursor.drag_offset.y, 0.05f) << "up on the screen is up";
    h.release(620, 290);
    EXPECT_EQ(cursor.drag_offset, (Vec2{0, 0}));
    // The drag lives only in the cursor record, so there is nothing to undo.
    EXPECT_TRUE(h.undo_steps().empty());
}

TEST(BrushCursor, TheBrushesShowWhereTheyTouchTheSurfaceAndTweakShowsNone) {
    ToolHarness h;
    bake_grid_scene(h, kCageRelaxKind);
    h.state().tool_settings.brush_radius.value = 0.2f;
    // Halfway between two vertices, so a cursor that snapped to a vertex would miss the 0.01
    // tolerance in y.
    const Vec2 at = h.pixel_of({1, 0.5f, 0});
    h.move(at.x, at.y);  // hovering
    view::CustomDraw lists;
    // The record is read after this call, with no button pressed: hovering and an idle draw must
    // be enough to fill it.
    EXPECT_TRUE(actions::draw_idle_tool(h.state(), 0, lists));
    const BrushCursor& cursor = h.state().document_side.brush_cursor;
    EXPECT_TRUE(cursor.valid);
    EXPECT_NEAR(cursor.point.x, 1.0f, 0.01f);
    EXPECT_NEAR(cursor.point.y, 0.5f, 0.01f);
    EXPECT_GT(cursor.radius, 0.0f);

    // The pointer has not moved since the hover, so the next draw has to invalidate the record
    // because of the tool alone, or the old brush's mark would stay.
    h.choose(ToolStage::Bake, kTweakKind);
    EXPECT_TRUE(actions::draw_idle_tool(h.state(), 0, lists));
    EXPECT_FALSE(cursor.valid);
}

}  // namespace bake_brushes_test
}  // namespace tv::tools
