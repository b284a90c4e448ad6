// UV Transform and Packing Area Transform through the interaction path, in
// the UV view of the pack stage.

#include "tools/internal/uv_transform_tool.h"

#include <chrono>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "document/history/recorders.h"
#include "document/update/camera_math.h"
#include "support/mesh_builders.h"
#include "tools/internal/element_edit_tool.h"
#include "tools/support/tool_harness.h"

namespace tv::tools {
namespace {

using base::Vec2;
using harness::ToolHarness;

// Tool numbers within the Pack stage, as h.choose takes them. Their undo steps are called "Modify
// Pack Area" and "UV Transform".
constexpr std::uint8_t kPackingAreaKind = 7;
constexpr std::uint8_t kUvTransformKind = 8;

// A 4 x 2 grid whose UVs are its positions scaled by 0.1 and moved by
// (0.1, 0.1): one island over [0.1, 0.5] x [0.1, 0.3], seen in the UV view.
class UvTransformToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        editmesh::Mesh mesh = test_support::grid(4, 2);
        // The corners are written by index below, so the array first needs one entry for each
        // half-edge, boundary ones included.
        mesh.hdata.uvs.resize(mesh.topology.halfedge_count());
        for (editmesh::HalfEdgeId c = 0; c < mesh.topology.halfedge_count(); ++c) {
            const base::Vec3 p = mesh.vdata.positions[mesh.topology.hcon[c].vertex];
            mesh.hdata.uvs[c] = {0.1f + 0.1f * p.x, 0.1f + 0.1f * p.y};
        }
        h.object().update_flags.topology_dirty = true;  // islands and UV vertices of the new mesh
        h.show_flat(std::move(mesh), {2.0f, 1.0f, 8.0f});
        h.viewport().stage = document::stage_byte(document::Stage::Pack);
        h.choose(ToolStage::Pack, kUvTransformKind);
        h.refresh();
    }

    // Refers to the live mesh, which drags and undo change; tests that compare with an earlier
    // state copy the UVs first.
    editmesh::Mesh& mesh() { return h.object().editmesh.source_mesh; }

    Vec2 pixel(Vec2 uv) {
        // The camera comes from the cached view, which exists only after a frame has run.
        if (!h.view_cache()) h.run_frame();
        const auto& key = h.view_cache()->key;
        const auto p = document::project_to_pixel({uv.x, uv.y, 0.0f}, ToolHarness::kWidth, ToolHarness::kHeight,
                                                  document::view_projection(key.camera, key.width, key.height));
        return {p.x, p.y};
    }

    // The move to the middle comes first, so the drag is made of two steps, and the release adds
    // no distance of its own.
    void drag(Vec2 from, Vec2 to) {
        h.press(from.x, from.y);
        h.move((from.x + to.x) / 2, (from.y + to.y) / 2);
        h.move(to.x, to.y);
        h.release(to.x, to.y);
    }

    // Selects every UV vertex whose UV has this u.
    void select_column(float u) {
        const auto& list = mesh().vdata.uv_vertices.uv_vertices;
        for (const editmesh::UvVertex& vertex : list) {
            // The UVs come from float arithmetic, so u is compared with a tolerance. One corner is
            // enough to test, since the corners of a UV vertex share their UV.
            if (std::abs(mesh().hdata.uvs[vertex.first_corner].x - u) > 1e-6f) continue;
            editmesh::HalfEdgeId c = vertex.first_corner;
            for (std::uint32_t i = 0; i < vertex.corner_count; ++i) {
                mesh().hdata.flags[c] |= editmesh::kCornerSelected;
                // Steps to the next corner around the same vertex. corner_count ends the walk, so
                // it stays within this UV vertex and flags each of its corners.
                c = editmesh::twin(mesh().topology.hcon[c].next);
            }
        }
    }

    ToolHarness h;
};

// With no selection there is no gizmo to grab, so the press is handed to a selection tool whose
// element kind follows the setting: 0 picks UV vertices, 1 picks islands.
TEST_F(UvTransformToolTest, APressWithNothingSelectedStartsASelectionOfTheAffectedElements) {
    const struct {
        std::uint8_t affect;
        ElementKind kind;
    } rows[] = {{0, ElementKind::UvVertex}, {1, ElementKind::Island}};
    for (const auto& row : rows) {
        SCOPED_TRACE(int(row.affect));
        h.state().tool_settings.uv_transform_element.value = row.affect;
        const Vec2 at = pixel({0.3f, 0.2f});
        h.press(at.x, at.y);
        ASSERT_TRUE(h.interaction_open());
        // Looked up while the button is still down, because the active tool belongs to the open
        // interaction. The cast gives null if another type of tool took the press.
        const auto* selection = dynamic_cast<const ElementEditTool*>(h.state().active_tool->tool.get());
        ASSERT_NE(selection, nullptr);
        EXPECT_EQ(selection->kind(), row.kind);
        h.release(at.x, at.y);
    }
}

TEST_F(UvTransformToolTest, DraggingTheGizmoMovesTheSelectedIslandAndUndoRestoresItsUvs) {
    // Guards the index below: the refresh in SetUp must have found the single island before it can
    // be selected.
    ASSERT_EQ(mesh().fdata.islands.size(), 1u);
    mesh().fdata.islands[0] = 1;
    const std::vector<Vec2> before = mesh().hdata.uvs;
    // The middle of the island's box, [0.1, 0.5] x [0.1, 0.3]; grabbing there moves the selection
    // without resizing it.
    const Vec2 start = pixel({0.3f, 0.2f});
    drag(start, start + (pixel({0.4f, 0.2f}) - pixel({0.3f, 0.2f})));

    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"UV Transform"});
    for (std::size_t c = 0; c < before.size(); ++c) {
        // Boundary half-edges belong to no face, so their UVs are not expected to follow the
        // island.
        if (mesh().topology.hcon[c].face == editmesh::kNone) continue;
        EXPECT_NEAR(mesh().hdata.uvs[c].x, before[c].x + 0.1f, 1e-4f) << c;
        EXPECT_NEAR(mesh().hdata.uvs[c].y, before[c].y, 1e-4f) << c;
    }
    ASSERT_TRUE(h.undo());
    // Compared exactly and over the whole array: undo must bring back the stored values, and
    // shifting back by 0.1 could leave rounding errors.
    EXPECT_EQ(mesh().hdata.uvs, before);
}

// Another button pressed during a gizmo drag: the drag goes on and the
// whole of it is one step.
TEST_F(UvTransformToolTest, ASecondPressDuringAGizmoDragKeepsItsStep) {
    mesh().fdata.islands[0] = 1;
    // Brings the cached view up to date with the new selection before positions are taken from it.
    h.run_frame();
    const std::vector<Vec2> before = mesh().hdata.uvs;
    const Vec2 start = pixel({0.3f, 0.2f});
    const Vec2 step = pixel({0.35f, 0.2f}) - start;
    h.press(start.x, start.y);
    h.move(start.x + step.x, start.y);
    // The last argument is the button. This press comes halfway through, where the first move
    // ended, and button 2 gets no release in this test.
    h.pointer(kPhasePressed, start.x + step.x, start.y, std::chrono::milliseconds(20), 0, 2);
    h.move(start.x + 2 * step.x, start.y);
    h.release(start.x + 2 * step.x, start.y);
    EXPECT_FALSE(h.interaction_open());
    // A drag split at the second press would show up here as two steps.
    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"UV Transform"});
    ASSERT_TRUE(h.undo());
    EXPECT_EQ(mesh().hdata.uvs, before) << "one undo takes back the whole drag";
}

// A right click (press and release) in the middle of a gizmo drag: the
// drag goes on to its own release and moves the whole way.
TEST_F(UvTransformToolTest, ARightClickInsideAGizmoDragLeavesTheRestOfTheDrag) {
    constexpr std::uint8_t kRight = 1;
    mesh().fdata.islands[0] = 1;
    h.run_frame();
    const std::vector<Vec2> before = mesh().hdata.uvs;
    const Vec2 start = pixel({0.3f, 0.2f});
    const Vec2 step = pixel({0.35f, 0.2f}) - start;
    h.press(start.x, start.y);
    h.move(start.x + step.x, start.y);
    h.pointer(kPhasePressed, start.x + step.x, start.y, std::chrono::milliseconds(20), 0, kRight);
    h.pointer(kPhaseReleased, start.x + step.x, start.y, std::chrono::milliseconds(20), 0, kRight);
    EXPECT_TRUE(h.interaction_open()) << "the right button's release ended the drag";
    h.move(start.x + 2 * step.x, start.y);
    h.release(start.x + 2 * step.x, start.y);
    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"UV Transform"});
    for (std::size_t c = 0; c < before.size(); ++c) {
        if (mesh().topology.hcon[c].face == editmesh::kNone) continue;
        // Two steps of 0.05 make 0.1. A drag that ended with the right button would have stopped
        // at 0.05.
        EXPECT_NEAR(mesh().hdata.uvs[c].x, before[c].x + 0.1f, 1e-4f) << "corner " << c << " moved part way";
    }
}

TEST_F(UvTransformToolTest, ASecondPressDuringAPackingAreaDragKeepsItsStep) {
    // Ties the object to texture set 0, the one whose packing rectangle is read below.
    h.object().texture_set_index = 0;
    h.choose(ToolStage::Pack, kPackingAreaKind);
    const document::Rect before = h.model().texture_sets[0].pack_rect;
    const Vec2 start = pixel({0.6f, 0.6f});
    const Vec2 step = pixel({0.7f, 0.6f}) - start;
    h.press(start.x, start.y);
    h.move(start.x + step.x, start.y);
    h.pointer(kPhasePressed, start.x + step.x, start.y, std::chrono::milliseconds(20), 0, 2);
    h.move(start.x + 2 * step.x, start.y);
    h.release(start.x + 2 * step.x, start.y);
    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"Modify Pack Area"});
    ASSERT_TRUE(h.undo());
    EXPECT_EQ(h.model().texture_sets[0].pack_rect, before) << "one undo takes back the whole drag";
}

// The step before a drag grew the mesh: undone under the running drag, it
// would leave the drag writing UV vertices the mesh no longer has. The undo
// ends the drag as its own step and takes that back instead.
TEST_F(UvTransformToolTest, AnUndoDuringAGizmoDragEndsTheDragFirstAndLeavesTheStepBefore) {
    auto grow = std::make_unique<document::EditMeshRecorder>(document::HistoryEntry("Grow"));
    // The recorder has to store the small mesh before it is replaced, and it enters the history
    // only once the grown mesh is in place. Undoing "Grow" would therefore bring back the 4 x 2
    // grid with fewer UV vertices.
    ASSERT_TRUE(grow->store_edit_mesh(h.model().objects, 0));
    editmesh::Mesh grown = test_support::grid(8, 2);
    grown.hdata.uvs.resize(grown.topology.halfedge_count());
    for (editmesh::HalfEdgeId c = 0; c < grown.topology.halfedge_count(); ++c) {
        const base::Vec3 p = grown.vdata.positions[grown.topology.hcon[c].vertex];
        // Eight columns at 0.05 span the same u range as before, but two rows now reach only v =
        // 0.2. The middle of the island is thus (0.3, 0.15), where the drag starts.
        grown.hdata.uvs[c] = {0.1f + 0.05f * p.x, 0.1f + 0.05f * p.y};
    }
    mesh() = std::move(grown);
    h.object().update_flags.topology_dirty = true;
    h.refresh();
    h.state().history.push(std::move(grow));
    ASSERT_EQ(mesh().fdata.islands.size(), 1u);
    mesh().fdata.islands[0] = 1;
    h.run_frame();
    // Taken after the island is selected, so the selection itself does not count as a difference
    // later.
    const std::vector<std::uint8_t> before_drag = h.edit_mesh_bytes();

    const Vec2 start = pixel({0.3f, 0.15f});
    h.press(start.x, start.y);
    h.move(start.x + 20.0f, start.y);
    h.move(start.x + 40.0f, start.y);
    ASSERT_TRUE(h.interaction_open());
    // The undo arrives with the button still down. It must close the drag as a step of its own and
    // then take back that step, so "Grow" stays on the undo side and "UV Transform" waits on the
    // redo side.
    h.history_message(appstate::HistoryMessage::Kind::Undo);
    ASSERT_FALSE(h.interaction_open()) << "the drag ended before the undo";
    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"Grow"});
    // Stops the test before the index below if nothing can be redone.
    ASSERT_EQ(h.state().history.redo_steps().size(), 1u);
    EXPECT_EQ(h.state().history.redo_steps()[0]->description(), "UV Transform");
    EXPECT_TRUE(h.edit_mesh_bytes() == before_drag);

    // The button comes up with no drag left to move anything.
    h.move(start.x + 60.0f, start.y);
    h.release(start.x + 60.0f, start.y);
    test_support::expect_valid(mesh());
    // The late move and release must not write to the mesh, nor may they add a change on top of
    // the undone drag.
    EXPECT_TRUE(h.edit_mesh_bytes() == before_drag);
    h.history_message(appstate::HistoryMessage::Kind::Redo);
    EXPECT_FALSE(h.edit_mesh_bytes() == before_drag) << "the redo gives the drag back";
}

TEST_F(UvTransformToolTest, AZeroWidthSelectionScalesAboutTheMiddleOfTheNewWidth) {
    // Value 0 makes the tool act on UV vertices, which is what select_column marks.
    h.state().tool_settings.uv_transform_element.value = 0;
    select_column(0.3f);  // three UV vertices on u = 0.3, v from 0.1 to 0.3
    h.run_frame();
    // The top corner of the rectangle is pulled out to (0.5, 0.5): the
    // bottom corner at (0.3, 0.1) stays.
    drag(pixel({0.3f, 0.3f}), pixel({0.5f, 0.5f}));

    // The box goes from width 0 and height 0.2 to width 0.2 and height 0.4. A width of 0 gives no
    // ratio to scale u by, so u takes the middle, 0.3 + 0.2 / 2 = 0.4, while v doubles its
    // distance from 0.1: 0.2 goes to 0.3 and 0.3 to 0.5.
    ASSERT_EQ(h.undo_steps(), std::vector<std::string>{"UV Transform"});
    std::vector<float> vs;
    for (const editmesh::UvVertex& vertex : mesh().vdata.uv_vertices.uv_vertices) {
        // One corner's flag speaks for the UV vertex, since select_column sets it on all of them.
        if ((mesh().hdata.flags[vertex.first_corner] & editmesh::kCornerSelected) == 0) continue;
        const Vec2 uv = mesh().hdata.uvs[vertex.first_corner];
        EXPECT_NEAR(uv.x, 0.4f, 2e-3f) << "every u sits at the middle of the new width";
        vs.push_back(uv.y);
    }
    // The order of the UV vertex list is not assumed, so the values are sorted before they are
    // compared one by one.
    std::ranges::sort(vs);
    ASSERT_EQ(vs.size(), 3u);
    EXPECT_NEAR(vs[0], 0.1f, 2e-3f);
    EXPECT_NEAR(vs[1], 0.3f, 2e-3f);
    EXPECT_NEAR(vs[2], 0.5f, 2e-3f);
}

TEST_F(UvTransformToolTest, ASingleVertexIsDraggedOnlyFromWithinThePickRadius) {
    h.state().tool_settings.uv_transform_element.value = 0;
    select_column(0.1f);
    // Keep one: the bottom-left UV vertex at (0.1, 0.1).
    for (std::size_t c = 0; c < mesh().hdata.uvs.size(); ++c) {
        // The column holds v = 0.1, 0.2 and 0.3; the limit of 0.15 lies between the first two.
        // Clearing one bit leaves the other corner flags as they are.
        if (mesh().hdata.uvs[c].y > 0.15f) mesh().hdata.flags[c] &= ~editmesh::kCornerSelected;
    }
    h.run_frame();
    const Vec2 vertex = pixel({0.1f, 0.1f});
    const float radius = h.view_cache()->key.vertex_pick_radius;

    const Vec2 offset = pixel({0.2f, 0.15f}) - pixel({0.1f, 0.1f});
    // Pressed 3 pixels beside the vertex and released with the same 3 pixels between them. The
    // vertex must move by the offset and land on (0.2, 0.15), not jump to the pointer.
    drag(vertex + Vec2{3.0f, 0.0f}, vertex + Vec2{3.0f, 0.0f} + offset);
    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"UV Transform"});
    for (std::size_t c = 0; c < mesh().hdata.uvs.size(); ++c) {
        if (mesh().topology.hcon[c].face == editmesh::kNone) continue;
        if ((mesh().hdata.flags[c] & editmesh::kCornerSelected) == 0) continue;
        EXPECT_NEAR(mesh().hdata.uvs[c].x, 0.2f, 1e-3f);
        EXPECT_NEAR(mesh().hdata.uvs[c].y, 0.15f, 1e-3f);
    }

    const Vec2 moved = pixel({0.2f, 0.15f});
    // Measured from where the vertex is now, 5 pixels beyond the pick radius. The press misses it
    // and starts a selection instead of another drag.
    h.press(moved.x + radius + 5.0f, moved.y);
    EXPECT_NE(dynamic_cast<const ElementEditTool*>(h.state().active_tool->tool.get()), nullptr);
    h.release(moved.x + radius + 5.0f, moved.y);
}

TEST(MapBetweenRects, ADegenerateSideMapsToTheMiddle) {
    // A rectangle is position and size. In u the source is 0 wide, so the result is the middle of
    // the target, 0.3 + 0.2 / 2 = 0.4. In v the point lies halfway, (0.2 - 0.1) / 0.2, which gives
    // 0.1 + 0.5 * 0.4 = 0.3.
    const document::Rect from{{0.3f, 0.1f}, {0.0f, 0.2f}}, to{{0.3f, 0.1f}, {0.2f, 0.4f}};
    const Vec2 mapped = map_between_rects({0.3f, 0.2f}, from, to);
    EXPECT_FLOAT_EQ(mapped.x, 0.4f);
    EXPECT_FLOAT_EQ(mapped.y, 0.3f);
}

TEST_F(UvTransformToolTest, ThePackingAreaFollowsTheGizmoLiveAndUndoRestoresIt) {
    h.object().texture_set_index = 0;
    h.choose(ToolStage::Pack, kPackingAreaKind);
    const document::Rect before = h.model().texture_sets[0].pack_rect;

    const Vec2 start = pixel({0.6f, 0.6f});
    const Vec2 end = start + (pixel({0.8f, 0.6f}) - pixel({0.6f, 0.6f}));
    h.press(start.x, start.y);
    h.move(end.x, end.y);
    // Read before the release, so it fails if the rectangle is written only when the drag ends.
    EXPECT_NEAR(h.model().texture_sets[0].pack_rect.position.x, before.position.x + 0.2f, 1e-4f) << "while dragging";
    h.release(end.x, end.y);
    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"Modify Pack Area"});
    // The size must stay, which tells a move of the area from a resize.
    EXPECT_NEAR(h.model().texture_sets[0].pack_rect.size.x, before.size.x, 1e-6f);

    ASSERT_TRUE(h.undo());
    EXPECT_EQ(h.model().texture_sets[0].pack_rect, before);
}

// Moves closer together than the input pacing never reach the tool; the
// release still puts the island and the packing area where it happens.
TEST_F(UvTransformToolTest, TheReleasePositionEndsTheDragWhenMovesWerePacedOut) {
    h.object().texture_set_index = 0;
    mesh().fdata.islands[0] = 1;
    const auto fast = std::chrono::milliseconds(2);
    // The pixel distance for 0.2 in u. Both drags below use it, as the projection is the same for
    // the island and the area.
    const Vec2 shift = pixel({0.5f, 0.2f}) - pixel({0.3f, 0.2f});

    // fcon[0] names a half-edge of face 0, so this is a real corner of the island and not a
    // boundary entry.
    const float u_before = mesh().hdata.uvs[mesh().topology.fcon[0]].x;
    const Vec2 island = pixel({0.3f, 0.2f});
    h.press(island.x, island.y);
    h.move(island.x + shift.x / 2, island.y, fast);
    h.move(island.x + shift.x, island.y, fast);
    // Repeats the last move's position, since that move may have been dropped too.
    h.release(island.x + shift.x, island.y, fast);
    EXPECT_NEAR(mesh().hdata.uvs[mesh().topology.fcon[0]].x, u_before + 0.2f, 1e-4f);

    h.choose(ToolStage::Pack, kPackingAreaKind);
    const float x_before = h.model().texture_sets[0].pack_rect.position.x;
    const Vec2 area = pixel({0.9f, 0.9f});
    h.press(area.x, area.y);
    h.move(area.x + shift.x / 2, area.y, fast);
    // The one move went half the way, so without the release position the area would have shifted
    // by 0.1 at most.
    h.release(area.x + shift.x, area.y, fast);
    EXPECT_NEAR(h.model().texture_sets[0].pack_rect.position.x, x_before + 0.2f, 1e-4f);
    // Steps are listed oldest first. The outer parentheses keep the comma inside the braces from
    // splitting the macro's arguments.
    EXPECT_EQ(h.undo_steps(), (std::vector<std::string>{"UV Transform", "Modify Pack Area"}));
}

TEST_F(UvTransformToolTest, AClickOnTheGizmoThatMovesNothingRecordsNoStep) {
    const struct {
        const char* name;
        std::uint8_t kind;
    } rows[] = {{"packing area", kPackingAreaKind}, {"uv transform", kUvTransformKind}};
    h.object().texture_set_index = 0;
    // The island is selected so that the UV Transform press meets a gizmo; with nothing selected
    // it would start a selection instead.
    mesh().fdata.islands[0] = 1;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        h.choose(ToolStage::Pack, row.kind);
        const Vec2 at = pixel({0.3f, 0.2f});
        h.press(at.x, at.y);
        h.release(at.x, at.y);
        // The history carries over between rows, so it has to be empty after each of them.
        EXPECT_TRUE(h.undo_steps().empty());
    }
}

}  // namespace
}  // namespace tv::tools
