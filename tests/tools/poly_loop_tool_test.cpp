#include "tools/internal/poly_loop_tool.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/mesh_builders.h"
#include "tools/support/tool_harness.h"
#include "tools/tool_kinds.h"

namespace tv::tools::poly_loop_tool_test {
namespace {

using base::Vec2;
using base::Vec3;
using editmesh::EdgeId;
using editmesh::Mesh;
using editmesh::VertexId;
using harness::ToolHarness;

constexpr std::uint8_t kPolyLoopKind = 8;

// A 3 x 3 grid of unit quads centred on the origin: vertex (x, y) for x, y
// in 0..3 has id y * 4 + x and lies at (x - 1.5, y - 1.5, 0).
Mesh centred_grid() {
    Mesh mesh = test_support::grid(3, 3);
    for (Vec3& p : mesh.vdata.positions) p = p - Vec3{1.5f, 1.5f, 0.0f};
    return mesh;
}

std::vector<EdgeId> ring_marked_edges(const Mesh& mesh) {
    std::vector<EdgeId> marked;
    for (EdgeId e = 0; e < mesh.edata.flags.size(); ++e) {
        if ((mesh.edata.flags[e] & editmesh::kEdgeRingMark) != 0) marked.push_back(e);
    }
    return marked;
}

class PolyLoopToolTest : public ::testing::Test {
protected:
    PolyLoopToolTest() {
        h.show_flat(centred_grid(), {0.0f, 0.0f, 12.0f});
        h.object().target = harness::flat_square_target(4.0f);
        h.refresh();
        h.choose(ToolStage::Retopology, kPolyLoopKind);
    }

    Mesh& mesh() { return h.object().editmesh.source_mesh; }
    void set_mode(PolyLoopMode mode) { h.state().tool_settings.polyloop_mode.value = static_cast<std::uint8_t>(mode); }

    // A click at p (on the grid plane); with `drag`, a drag that far
    // (world units) before the release.
    void click(Vec3 p, Vec3 drag = {}) {
        const Vec2 at = h.pixel_of(p), to = h.pixel_of(p + drag);
        h.press(at.x, at.y);
        if (drag != Vec3{}) {
            h.move((at.x + to.x) / 2, (at.y + to.y) / 2);
            h.move(to.x, to.y);
        }
        h.release(to.x, to.y);
    }

    ToolHarness h;
};

TEST_F(PolyLoopToolTest, TheStageFactoryBuildsTheTool) {
    EXPECT_NE(dynamic_cast<PolyLoopTool*>(make_tool(ToolStage::Retopology, kPolyLoopKind).get()), nullptr);
}

// A click a quarter of the way along the bottom edge of the middle column
// cuts a loop up that column, a quarter of the way across it.
TEST_F(PolyLoopToolTest, InsertCutsALoopAcrossTheRingWhereThePointerLiesAndKeepsTheRingMarks) {
    const EdgeId clicked = test_support::edge(mesh(), 1, 2);
    const EdgeId elsewhere = test_support::edge(mesh(), 4, 8);
    mesh().edata.flags[clicked] |= editmesh::kEdgeRingMark;
    mesh().edata.flags[elsewhere] |= editmesh::kEdgeRingMark;
    const std::vector<std::uint8_t> before = h.edit_mesh_bytes();
    set_mode(PolyLoopMode::Insert);
    click({-0.25f, -1.45f, 0.0f});
    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"PolyLoop"});
    EXPECT_EQ(mesh().face_count(), 12u);
    ASSERT_EQ(mesh().vertex_count(), 20u);
    for (VertexId v = 16; v < 20; ++v) EXPECT_NEAR(mesh().vdata.positions[v].x, -0.25f, 0.02f) << v;
    EXPECT_EQ(ring_marked_edges(mesh()), (std::vector<EdgeId>{std::min(clicked, elsewhere), std::max(clicked, elsewhere)}))
        << "the split halves and the new edges carry no ring mark of their own";
    test_support::expect_valid(mesh());
    ASSERT_TRUE(h.undo());
    EXPECT_EQ(h.edit_mesh_bytes(), before);
}

TEST_F(PolyLoopToolTest, ADragAfterAnInsertSlidesTheNewLoop) {
    set_mode(PolyLoopMode::Insert);
    click({0.0f, -1.45f, 0.0f}, {0.3f, 0.0f, 0.0f});
    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"PolyLoop"});
    ASSERT_EQ(mesh().vertex_count(), 20u);
    const float x = mesh().vdata.positions[16].x;
    EXPECT_GT(x, 0.1f) << "moved right from the middle";
    EXPECT_LT(x, 0.5f) << "no further than the next loop";
    for (VertexId v = 17; v < 20; ++v) EXPECT_NEAR(mesh().vdata.positions[v].x, x, 1e-4f) << v;
}

// A press on a vertex lies at an end of every edge there: the loop goes in
// a little way along the picked edge, not on top of the loop through the
// vertex (whose copy would leave edges of no length).
TEST_F(PolyLoopToolTest, InsertAtAnEdgesEndKeepsTheNewLoopOffTheLoopThere) {
    set_mode(PolyLoopMode::Insert);
    click({-0.5f, -0.5f, 0.0f});
    ASSERT_EQ(mesh().vertex_count(), 20u);
    const editmesh::Topology& t = mesh().topology;
    for (EdgeId e = 0; e < t.hcon.size() / 2; ++e) {
        const Vec3 a = mesh().vdata.positions[t.hcon[2 * e].vertex];
        const Vec3 b = mesh().vdata.positions[t.hcon[2 * e + 1].vertex];
        EXPECT_GT(base::vector_length(b - a), 0.05f) << "edge " << e;
    }
    test_support::expect_valid(mesh());
}

TEST_F(PolyLoopToolTest, DissolveRemovesTheLoopThroughTheEdge) {
    set_mode(PolyLoopMode::Dissolve);
    click({-0.45f, 0.0f, 0.0f});  // the vertical line x = -0.5
    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"PolyLoop"});
    EXPECT_EQ(mesh().face_count(), 6u);
    EXPECT_EQ(mesh().vertex_count(), 12u);
    for (const Vec3 p : mesh().vdata.positions) EXPECT_NE(p.x, -0.5f);
    test_support::expect_valid(mesh());
}

TEST_F(PolyLoopToolTest, TagMovesTheRingsMarkOntoTheClickedEdge) {
    const EdgeId bottom = test_support::edge(mesh(), 1, 2), top = test_support::edge(mesh(), 13, 14);
    const EdgeId other_ring = test_support::edge(mesh(), 0, 4);
    mesh().edata.flags[bottom] |= editmesh::kEdgeRingMark;
    mesh().edata.flags[other_ring] |= editmesh::kEdgeRingMark;
    set_mode(PolyLoopMode::Tag);
    click({0.0f, 1.45f, 0.0f});
    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"PolyLoop"});
    EXPECT_EQ(ring_marked_edges(mesh()), (std::vector<EdgeId>{std::min(top, other_ring), std::max(top, other_ring)}));
    EXPECT_EQ(mesh().face_count(), 9u);
}

// A click takes the loop but slides it nowhere: no step, which undo would
// seem to ignore.
TEST_F(PolyLoopToolTest, EdgeSlideMovesTheLoopAndAClickRecordsNoStep) {
    set_mode(PolyLoopMode::EdgeSlide);
    const std::vector<std::uint8_t> before = h.edit_mesh_bytes();
    click({-0.45f, 0.0f, 0.0f});
    EXPECT_TRUE(h.undo_steps().empty());
    EXPECT_FALSE(h.interaction_open());
    EXPECT_EQ(h.edit_mesh_bytes(), before);

    click({-0.45f, 0.0f, 0.0f}, {0.4f, 0.0f, 0.0f});
    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"PolyLoop"});
    for (const VertexId v : {1u, 5u, 9u, 13u}) {
        EXPECT_GT(mesh().vdata.positions[v].x, -0.3f) << v;
        EXPECT_LT(mesh().vdata.positions[v].x, 0.5f) << v;
    }
}

TEST_F(PolyLoopToolTest, APressAwayFromEveryEdgeEndsWithoutAStep) {
    for (const PolyLoopMode mode : {PolyLoopMode::Insert, PolyLoopMode::Dissolve, PolyLoopMode::Tag}) {
        set_mode(mode);
        click({3.5f, 3.5f, 0.0f});
        EXPECT_FALSE(h.interaction_open());
    }
    EXPECT_TRUE(h.undo_steps().empty());
}

// The tool another tool hands a loop to slides it from the first drag on.
TEST_F(PolyLoopToolTest, AToolMadeFromAnEdgeSlidesItsLoop) {
    const EdgeId e = test_support::edge(mesh(), 5, 9);
    ASSERT_EQ(PolyLoopTool::from_edge(centred_grid(), 2, 1000), nullptr) << "an edge out of range";
    h.use_tool([&](auto, auto) { return PolyLoopTool::from_edge(mesh(), 2, e); });
    set_mode(PolyLoopMode::Dissolve);  // the handed tool slides whatever the option says
    click({1.4f, 1.4f, 0.0f}, {0.3f, 0.0f, 0.0f});
    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"PolyLoop"});
    EXPECT_EQ(mesh().face_count(), 9u);
    for (const VertexId v : {1u, 5u, 9u, 13u}) EXPECT_GT(mesh().vdata.positions[v].x, -0.45f) << v;
}

// Idle, each operation previews what a press on the edge under the pointer
// would do, following the live option.
TEST_F(PolyLoopToolTest, IdleTheOperationsPreviewIsDrawnForTheEdgeUnderThePointer) {
    PolyLoopTool tool;
    ToolContext context;
    context.view = h.view_cache();
    ASSERT_TRUE(context.view && context.view->pick);
    context.options.resize(slot_index(ToolOptionSlot::PolyLoopMode) + 1);
    context.pointer = h.pixel_of({-0.25f, -1.45f, 0.0f});
    const struct {
        PolyLoopMode mode;
        std::size_t vertices;  // of the one scene command
    } rows[] = {
        {PolyLoopMode::Insert, 4},     // across the three quads of the column
        {PolyLoopMode::Dissolve, 4},   // the bottom side, corner to corner
        {PolyLoopMode::EdgeSlide, 4},
        {PolyLoopMode::Tag, 18},       // three quads filled, two triangles each
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.mode));
        context.options[slot_index(ToolOptionSlot::PolyLoopMode)].value = static_cast<std::uint8_t>(row.mode);
        view::CustomDraw draw;
        draw.cage_depth = 0.25f;
        EXPECT_TRUE(tool.draw(draw, context, 0, h.model()));
        ASSERT_EQ(draw.scene_commands().size(), 1u);
        EXPECT_EQ(draw.scene_vertices().size(), row.vertices);
        if (row.mode != PolyLoopMode::Tag) {
            EXPECT_GT(draw.scene_commands()[0].depth_bias_pixels, 0.0f) << "a line over the faces is lifted off them";
            EXPECT_EQ(draw.scene_commands()[0].depth_tolerance, 0.25f) << "shown wherever the cage's wires are";
        }
    }
    context.pointer = h.pixel_of({3.5f, 3.5f, 0.0f});
    view::CustomDraw away;
    EXPECT_TRUE(tool.draw(away, context, 0, h.model()));
    EXPECT_TRUE(away.scene_commands().empty());
}

}  // namespace
}  // namespace tv::tools::poly_loop_tool_test
