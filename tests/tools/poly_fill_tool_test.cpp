/*
 * Drives the poly fill tool by clicking into a hole in a flat mesh and checking the fill preview
 * that appears in the document state, then dragging its handles, applying it or drawing it.
 * Helpers in the fixture turn mesh vertices into screen pixels, so that presses land on known
 * edges. Clicks and drags work on the preview and record no undo step; the mesh gains its faces
 * when the apply message is sent. The drawing tests make a tool of their own and call it directly
 * with a context filled in by hand.
 */
#include "tools/internal/poly_fill_tool.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "actions/document_message.h"
#include "support/mesh_builders.h"
#include "tools/internal/screen_queries.h"
#include "tools/support/tool_harness.h"
#include "tools/tool_kinds.h"

namespace tv::tools::poly_fill_tool_test {
namespace {

using base::Vec2;
using editmesh::HalfEdgeId;
using editmesh::VertexId;
using harness::ToolHarness;

// The number by which the harness and make_tool select the tool. The drawing test casts the result
// to PolyFillTool, so a number that selects another tool fails there.
constexpr std::uint8_t kPolyFillKind = 10;

// Vertex (i, j) of the 5 x 5 lattice at (i - 2, j - 2, 0).
VertexId lattice(VertexId i, VertexId j) { return j * 5 + i; }

// A flat 4 x 4 quad grid whose middle 2 x 2 quads are missing: a square
// hole of eight edges inside an outer loop of sixteen.
editmesh::Mesh grid_with_hole() {
    editmesh::Mesh mesh;
    for (int j = 0; j < 5; ++j) {
        // i runs fastest, so the ids agree with lattice(): (3, 1) is the ninth vertex added and
        // gets id 8.
        for (int i = 0; i < 5; ++i) mesh.add_vertex({static_cast<float>(i - 2), static_cast<float>(j - 2), 0.0f});
    }
    for (VertexId j = 0; j < 4; ++j) {
        for (VertexId i = 0; i < 4; ++i) {
            // Twelve of the sixteen quads remain. The centre vertex (2, 2), id 12, stays in the
            // mesh but belongs to no face.
            if ((i == 1 || i == 2) && (j == 1 || j == 2)) continue;
            test_support::must_add(mesh, {lattice(i, j), lattice(i + 1, j), lattice(i + 1, j + 1), lattice(i, j + 1)});
        }
    }
    return mesh;
}

// Three flat quads around a triangular hole with corners 0, 1, 2.
editmesh::Mesh triangle_hole() {
    editmesh::Mesh mesh;
    // The inner radius goes first, so the hole's corners get ids 0 to 2 and each outer vertex has
    // the id of its inner one plus 3. The angles are 90, 210 and 330 degrees.
    for (const float r : {1.0f, 3.0f}) {
        for (int i = 0; i < 3; ++i) {
            const float angle = static_cast<float>(i) * 2.0943951f + 1.5707963f;
            mesh.add_vertex({r * std::cos(angle), r * std::sin(angle), 0.0f});
        }
    }
    // The modulo closes the ring: i = 2 gives the quad 2, 0, 3, 5.
    for (VertexId i = 0; i < 3; ++i) test_support::must_add(mesh, {i, (i + 1) % 3, (i + 1) % 3 + 3, i + 3});
    return mesh;
}

// GoogleTest constructs a new fixture for each test, so every test starts with an unfilled grid
// and a harness of its own.
class PolyFillToolTest : public ::testing::Test {
protected:
    PolyFillToolTest() {
        h.show_flat(grid_with_hole(), {0.0f, 0.0f, 8.0f});
        h.choose(ToolStage::Retopology, kPolyFillKind);
    }

    const editmesh::Mesh& mesh() { return h.object().editmesh.source_mesh; }
    // Returns a reference to the optional itself, so that tests can clear the preview or put
    // another in its place.
    std::optional<PolyFillTopologyState>& preview() { return h.state().document_side.poly_fill_preview; }

    // Where v lies on the screen, in the view cache of a fresh frame (the
    // end of an interaction drops the cache).
    Vec2 screen(VertexId v) {
        if (!h.view_cache()) h.run_frame();
        const auto at = vertex_screen_position(*h.view_cache(), h.object(), v);
        // A fatal ASSERT needs a function returning void, so a missing position is recorded here
        // and the test goes on with (0, 0).
        EXPECT_TRUE(at);
        return at.value_or(Vec2{});
    }

    // The boundary half-edge from a to b or from b to a.
    HalfEdgeId boundary_halfedge(VertexId a, VertexId b) {
        const auto& t = mesh().topology;
        for (HalfEdgeId e = 0; e < t.halfedge_count(); ++e) {
            // A half-edge's own record names its head; the tail is the head of its twin.
            const VertexId head = t.hcon[e].vertex, tail = t.hcon[editmesh::twin(e)].vertex;
            // Either direction matches, so callers need not know the winding. The boundary test
            // picks the half-edge on the hole's side, not its twin on the face's side.
            if (t.halfedge_is_boundary(e) && ((tail == a && head == b) || (tail == b && head == a))) return e;
        }
        ADD_FAILURE() << "no boundary edge " << a << "-" << b;
        return 0;
    }
    VertexId tail(HalfEdgeId e) { return mesh().topology.hcon[editmesh::twin(e)].vertex; }

    // A click `inward` pixels from the middle of the hole's lower edge
    // towards the hole's middle.
    void click_into_hole(float inward) {
        const Vec2 a = screen(lattice(1, 1)), b = screen(lattice(2, 1)), up = screen(lattice(1, 2));
        const float side = std::hypot(up.x - a.x, up.y - a.y);
        // Dividing by side makes the step from a towards up one pixel long, so inward counts
        // pixels whatever the zoom.
        const Vec2 at{(a.x + b.x) / 2 + (up.x - a.x) / side * inward, (a.y + b.y) / 2 + (up.y - a.y) / side * inward};
        h.press(at.x, at.y);
        h.release(at.x, at.y);
    }

    void set_mode(PolyFillMode mode) { h.send(actions::PolyFill{{static_cast<std::uint8_t>(mode)}}); }

    ToolHarness h;
};

TEST_F(PolyFillToolTest, AClickWithinSixtyPixelsOfAHoleFillsItFromTheClickedEdge) {
    const Vec2 a = screen(lattice(1, 1)), b = screen(lattice(2, 1));
    // The click lies above the middle of an edge, so the hole's left side is half an edge away.
    // With edges over 140 px that is over 70 px, and a click 65 px in is more than 60 px from
    // every side.
    ASSERT_GT(std::hypot(b.x - a.x, b.y - a.y), 140.0f) << "the hole is wide enough to click 65 px into it";
    const HalfEdgeId clicked = boundary_halfedge(lattice(1, 1), lattice(2, 1));
    const auto& t = mesh().topology;
    // The hole's boundary half-edges are linked in a loop. From the edge 6 to 7, two steps of next
    // reach the edge 8 to 13, so the expected pair is 6 and 8, two corners of the hole.
    const std::array<VertexId, 2> expected = {tail(clicked), tail(t.hcon[t.hcon[clicked].next].next)};
    const struct {
        float inward;
        bool filled;
    } rows[] = {{5, true}, {55, true}, {65, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.inward);
        // Without this, the preview from the 55 px row could still be there when the 65 px row
        // expects none.
        preview().reset();
        click_into_hole(row.inward);
        EXPECT_FALSE(h.interaction_open()) << "the interaction ends at the click";
        ASSERT_EQ(preview().has_value(), row.filled);
        if (!row.filled) continue;
        EXPECT_EQ(preview()->control_vertices, expected) << "the clicked edge's tail, and two edges further";
        EXPECT_EQ(*preview()->patch.face_sizes, std::vector<std::uint8_t>(4, 4)) << "a 2 x 2 grid";
    }
    EXPECT_TRUE(h.undo_steps().empty()) << "only applying records a step";
}

TEST_F(PolyFillToolTest, ATriangleHoleTakesTheFirstControlVertexsNeighbourAsTheSecond) {
    h.show_flat(triangle_hole(), {0.0f, 0.0f, 8.0f});
    set_mode(PolyFillMode::Ngon);
    const Vec2 a = screen(0), b = screen(1), c = screen(2);
    // A tenth of the way from the middle of edge 0-1 to corner 2: inside the hole, and clearly
    // nearest to that edge.
    const Vec2 at{(a.x + b.x) / 2 * 0.9f + c.x * 0.1f, (a.y + b.y) / 2 * 0.9f + c.y * 0.1f};
    h.press(at.x, at.y);
    h.release(at.x, at.y);
    ASSERT_TRUE(preview());
    const auto& t = mesh().topology;
    const VertexId first = tail(boundary_halfedge(0, 1));
    // In a loop of three, two edges further is the corner just before the first, so the expected
    // second vertex is read from the first one's own half-edge instead.
    EXPECT_EQ(preview()->control_vertices, (std::array<VertexId, 2>{first, t.hcon[t.vcon[first]].vertex}));
    EXPECT_EQ(*preview()->patch.face_sizes, std::vector<std::uint8_t>{3});
}

TEST_F(PolyFillToolTest, DraggingTheSecondGridHandleStaysOnTheFirstHandlesLoop) {
    click_into_hole(10);
    ASSERT_TRUE(preview());
    const auto first = preview()->control_vertices;
    const Vec2 handle = screen(first[1]);
    const struct {
        const char* name;
        VertexId onto;
        bool moves;
    } rows[] = {
        {"a vertex of the outer loop", lattice(4, 4), false},
        {"the hole's vertex after the handle", 0, true},  // filled in below
    };
    const auto& t = mesh().topology;
    const VertexId along = t.hcon[t.vcon[first[1]]].vertex;  // the next vertex along the hole
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The table is built before the neighbour is known, so the moving row's 0 is replaced
        // here.
        const VertexId onto = row.moves ? along : row.onto;
        // Each row starts again from the clicked control vertices, so the handle is back under the
        // pixel computed before the loop.
        preview() = PolyFillTopologyState::generate(mesh(), PolyFillMode::Grid, first);
        h.press(handle.x, handle.y);
        EXPECT_TRUE(h.interaction_open()) << "the press grabbed the handle";
        const Vec2 to = screen(onto);
        h.move(to.x, to.y, std::chrono::milliseconds(100));
        ASSERT_TRUE(preview());
        EXPECT_EQ(preview()->control_vertices[0], first[0]);
        // The outer loop shares no vertex with the hole, so a drag to its corner leaves the handle
        // where it was.
        EXPECT_EQ(preview()->control_vertices[1], row.moves ? onto : first[1]);
        h.release(to.x, to.y);
        EXPECT_FALSE(h.interaction_open());
    }
    EXPECT_TRUE(h.undo_steps().empty());
}

TEST_F(PolyFillToolTest, OnlyModesWithControlVerticesHaveHandlesToGrab) {
    const struct {
        PolyFillMode mode;
        bool grabs_second;
    } rows[] = {{PolyFillMode::Grid, true}, {PolyFillMode::TriangleStrip, false}, {PolyFillMode::Ngon, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.mode));
        preview().reset();
        set_mode(row.mode);
        click_into_hole(10);
        ASSERT_TRUE(preview());
        // Control vertices are stored in all three modes, so the press can aim at the same kind of
        // spot even where no handle is offered.
        const Vec2 second = screen(preview()->control_vertices[1]);
        h.press(second.x, second.y);
        EXPECT_EQ(h.interaction_open(), row.grabs_second);
        h.release(second.x, second.y);
    }
}

TEST_F(PolyFillToolTest, TheAppliedFillIsOneUndoableStep) {
    click_into_hole(10);
    ASSERT_TRUE(preview());
    const auto before = h.edit_mesh_bytes();
    const std::uint32_t faces = mesh().face_count();
    // The message set_mode sends, but this value applies the preview instead of choosing a mode.
    h.send(actions::PolyFill{{6}});
    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"Poly Fill"});
    // The 2 x 2 patch takes the mesh from 12 faces to 16.
    EXPECT_EQ(mesh().face_count(), faces + 4);
    EXPECT_FALSE(preview());
    ASSERT_TRUE(h.undo());
    EXPECT_EQ(h.edit_mesh_bytes(), before);
}

TEST_F(PolyFillToolTest, DrawsTheHoveredLoopThePreviewAndItsHandles) {
    click_into_hole(10);
    ASSERT_TRUE(preview());
    auto tool = make_tool(ToolStage::Retopology, kPolyFillKind, {});
    ASSERT_NE(dynamic_cast<PolyFillTool*>(tool.get()), nullptr);
    ToolContext context;
    // Must come before the view is read below: the click's end dropped the view cache, and
    // screen() runs the frame that makes a new one.
    context.pointer = screen(preview()->control_vertices[0]);
    context.view = h.view_cache();
    context.services.poly_fill = &preview();
    view::CustomDraw draw;
    EXPECT_TRUE(tool->draw(draw, context, 0, h.model()));
    EXPECT_EQ(tool->cursor(context, h.model()), 1) << "over the first handle";
    context.pointer = {-500.0f, -500.0f};
    EXPECT_EQ(tool->cursor(context, h.model()), 0);

    // The vertex list is shared and const, so a whole new list is swapped in. Id 999 is far beyond
    // the mesh's 25 vertices.
    preview()->patch.vertices = std::make_shared<const std::vector<editmesh::PatchVertex>>(
        std::vector<editmesh::PatchVertex>{editmesh::ExistingVertex{999}});
    EXPECT_FALSE(tool->draw(draw, context, 0, h.model())) << "a vertex the mesh does not have";
}

}  // namespace
}  // namespace tv::tools::poly_fill_tool_test

namespace tv::tools::poly_fill_tool_test {
namespace {

// Hovered from beside any of its sides, the whole hole is outlined; the
// outline and the preview are drawn over the target, not into it, so that
// a flat hole over a bulge shows whole.
TEST_F(PolyFillToolTest, TheHoverOutlinesTheWholeHoleAndThePreviewShowsOverTheTarget) {
    auto tool = make_tool(ToolStage::Retopology, kPolyFillKind, {});
    ToolContext context;
    context.view = h.view_cache();
    context.services.poly_fill = &preview();
    const Vec2 middle = (screen(lattice(1, 1)) + screen(lattice(3, 3))) * 0.5f;
    const struct {
        VertexId a, b;  // a side of the hole
    } sides[] = {{lattice(1, 1), lattice(3, 1)}, {lattice(3, 1), lattice(3, 3)},
                 {lattice(3, 3), lattice(1, 3)}, {lattice(1, 3), lattice(1, 1)}};
    for (const auto& side : sides) {
        // Each side is two edges long, so its middle is the vertex where they meet, and the
        // outline must not depend on which edge is picked.
        const Vec2 on_side = (screen(side.a) + screen(side.b)) * 0.5f;
        for (const float inward : {8.0f, -8.0f}) {
            SCOPED_TRACE(testing::Message() << "side " << side.a << "-" << side.b << ", " << inward << " px in");
            const Vec2 d = middle - on_side;
            // d is scaled to a length of 8 px: a positive inward puts the pointer in the hole, a
            // negative one over the quads beside it.
            context.pointer = on_side + d * (inward / std::hypot(d.x, d.y));
            view::CustomDraw draw;
            EXPECT_TRUE(tool->draw(draw, context, 0, h.model()));
            ASSERT_EQ(draw.scene_commands().size(), 1u);
            EXPECT_EQ(draw.scene_commands()[0].vertex_count, 8u) << "every vertex of the hole's loop";
            EXPECT_LT(draw.scene_commands()[0].depth_bias_pixels, 0.0f) << "drawn over the target";
        }
    }
    click_into_hole(10);
    ASSERT_TRUE(preview());
    // Far from the mesh, the pointer hovers no loop, so the commands counted below come from the
    // preview.
    context.pointer = {-500.0f, -500.0f};
    view::CustomDraw draw;
    EXPECT_TRUE(tool->draw(draw, context, 0, h.model()));
    // Checked first, since the loop below would pass without testing anything if the list were
    // empty.
    ASSERT_GE(draw.scene_commands().size(), 4u) << "the preview's faces";
    for (const auto& command : draw.scene_commands()) EXPECT_LT(command.depth_bias_pixels, 0.0f);
}

}  // namespace
}  // namespace tv::tools::poly_fill_tool_test
