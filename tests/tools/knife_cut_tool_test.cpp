#include "tools/internal/knife_cut_tool.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/mesh_builders.h"
#include "tools/internal/screen_queries.h"
#include "tools/support/tool_harness.h"

namespace tv::tools::knife_cut_tool_test {
namespace {

using base::Vec2;
using base::Vec3;
using editmesh::HalfEdgeId;
using editmesh::VertexId;
using harness::ToolHarness;

constexpr std::uint8_t kKnifeKind = 9;

// The square quad (-2, -2) .. (2, 2) in z = 0, corners 0..3 counter-clockwise
// seen from +z, where the camera looks from.
class KnifeCutToolTest : public ::testing::Test {
protected:
    KnifeCutToolTest() {
        h.show_flat(test_support::polygon({{-2, -2, 0}, {2, -2, 0}, {2, 2, 0}, {-2, 2, 0}}), {0.0f, 0.0f, 8.0f});
        h.choose(ToolStage::Retopology, kKnifeKind);
    }

    const editmesh::Mesh& mesh() { return h.object().editmesh.source_mesh; }

    // Where v lies on the screen, in a fresh frame's view cache.
    Vec2 screen(VertexId v) {
        if (!h.view_cache()) h.run_frame();
        const auto at = vertex_screen_position(*h.view_cache(), h.object(), v);
        EXPECT_TRUE(at);
        return at.value_or(Vec2{});
    }

    // The point `pixels` along the screen edge from corner a towards b.
    Vec2 along(VertexId a, VertexId b, float pixels) {
        const Vec2 p = screen(a), q = screen(b);
        const float length = std::hypot(q.x - p.x, q.y - p.y);
        return p + (q - p) * (pixels / length);
    }
    float screen_length(VertexId a, VertexId b) {
        const Vec2 p = screen(a), q = screen(b);
        return std::hypot(q.x - p.x, q.y - p.y);
    }

    std::vector<std::size_t> face_sizes() {
        std::vector<std::size_t> sizes;
        const auto& t = mesh().topology;
        for (editmesh::FaceId f = 0; f < t.face_count(); ++f) sizes.push_back(t.face_halfedges_vec(t.fcon[f]).size());
        return sizes;
    }
    bool has_vertex_without_edges() {
        for (const HalfEdgeId handle : mesh().topology.vcon) {
            if (handle == editmesh::kNone) return true;
        }
        return false;
    }

    ToolHarness h;
};

TEST_F(KnifeCutToolTest, AStrokeAcrossAQuadSplitsItIntoTwoQuadsAndUndoes) {
    const float side = screen_length(0, 3);
    ASSERT_GT(side, 200.0f);
    const Vec2 start = along(0, 3, side * 0.3f), end = along(1, 2, side * 0.6f);
    h.press(start.x, start.y);
    h.move((start.x + end.x) / 2, (start.y + end.y) / 2);
    h.move(end.x, end.y);
    h.release(end.x, end.y);

    EXPECT_EQ(mesh().vertex_count(), 6u) << "one new vertex on each crossed edge";
    EXPECT_EQ(face_sizes(), (std::vector<std::size_t>{4, 4}));
    const auto& positions = mesh().vdata.positions;
    EXPECT_NEAR(positions[4].y, -2.0f + 4.0f * 0.3f, 1e-3f);
    EXPECT_NEAR(positions[5].y, -2.0f + 4.0f * 0.6f, 1e-3f);
    EXPECT_TRUE(mesh().topology.find_edge(4, 5)) << "the quad is cut between the two new vertices";
    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"Knife Cut"});

    ASSERT_TRUE(h.undo());
    EXPECT_EQ(mesh().vertex_count(), 4u);
    EXPECT_EQ(face_sizes(), std::vector<std::size_t>{4});
}

// The new vertex keeps a tenth of the edge from either end, wherever the
// pointer is along it.
TEST_F(KnifeCutToolTest, ACutPointStaysATenthOfTheEdgeFromItsEnds) {
    const float side = screen_length(0, 1);
    ASSERT_GT(side, 300.0f) << "25 px from a corner is both outside its pick radius and within a tenth";
    const struct {
        float pixels;  // from corner 0 along the edge to corner 1
        float x;       // where the new vertex lands
    } rows[] = {{25.0f, -2.0f + 0.4f}, {side - 25.0f, 2.0f - 0.4f}, {side * 0.35f, -2.0f + 4.0f * 0.35f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pixels);
        const Vec2 at = along(0, 1, row.pixels);
        h.press(at.x, at.y);
        h.release(at.x, at.y);
        ASSERT_EQ(mesh().vertex_count(), 5u);
        EXPECT_NEAR(mesh().vdata.positions[4].x, row.x, 1e-3f);
        EXPECT_NEAR(mesh().vdata.positions[4].y, -2.0f, 1e-5f);
        ASSERT_TRUE(h.undo());
    }
}

TEST_F(KnifeCutToolTest, VertexToVertexJoinsOnlyCornersThatAreApart) {
    const Vec2 c0 = screen(0), c1 = screen(1), c2 = screen(2);
    h.press(c0.x, c0.y);
    h.move(c1.x, c1.y);  // already joined: nothing
    EXPECT_EQ(face_sizes(), std::vector<std::size_t>{4});
    h.move(c1.x + 1, c1.y);  // the same vertex again: nothing
    h.move(c0.x, c0.y);
    h.move(c2.x, c2.y);  // across the face
    h.release(c2.x, c2.y);
    EXPECT_EQ(face_sizes(), (std::vector<std::size_t>{3, 3}));
    EXPECT_TRUE(mesh().topology.find_edge(0, 2));

    // A new stroke starts afresh: a press on corner 1 joins nothing to 2.
    h.press(c1.x, c1.y);
    h.release(c1.x, c1.y);
    EXPECT_EQ(mesh().edge_count(), 5u);
    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"Knife Cut"}) << "a press that cut nothing is no step";
    const Vec2 beside = screen(2) + Vec2{60, -60};  // off the quad: no edge near
    h.press(beside.x, beside.y);
    h.release(beside.x, beside.y);
    EXPECT_EQ(h.undo_steps().size(), 1u) << "nor is a press on nothing";
}

TEST_F(KnifeCutToolTest, PointingAtAnEdgeThatEndsInThePreviousCutPointAddsNothing) {
    const Vec2 c0 = screen(0);
    const Vec2 middle = along(0, 1, screen_length(0, 1) / 2);
    h.press(c0.x, c0.y);
    h.move(middle.x, middle.y);
    h.release(middle.x, middle.y);
    EXPECT_EQ(mesh().vertex_count(), 4u);
}

// A split the mesh refuses (here: a damaged boundary link beside the edge)
// takes back the vertex it appended instead of leaving it without edges.
TEST_F(KnifeCutToolTest, ARefusedEdgeSplitLeavesNoVertexWithoutEdges) {
    auto& t = h.object().editmesh.source_mesh.topology;
    const auto bottom = t.find_edge(0, 1);
    ASSERT_TRUE(bottom);
    for (const HalfEdgeId e : {2 * *bottom, 2 * *bottom + 1}) {
        if (t.halfedge_is_boundary(e)) t.hcon[e].prev = static_cast<HalfEdgeId>(t.halfedge_count() + 7);
    }
    const Vec2 at = along(0, 1, screen_length(0, 1) * 0.5f);
    h.press(at.x, at.y);
    h.release(at.x, at.y);
    EXPECT_EQ(mesh().vertex_count(), 4u);
    EXPECT_FALSE(has_vertex_without_edges());
    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"Knife Cut"});
}

}  // namespace
}  // namespace tv::tools::knife_cut_tool_test

namespace tv::tools::knife_cut_tool_test {
namespace {

// A row of unit quads along x, seen from straight above, cut by a drag
// along its middle at several pointer speeds.
class KnifeRowTest : public ::testing::Test {
protected:
    static constexpr std::uint32_t kQuads = 4;

    KnifeRowTest() {
        h.show_flat(test_support::grid(kQuads, 1), {kQuads / 2.0f, 0.5f, 5.0f});
        h.choose(ToolStage::Retopology, kKnifeKind);
    }

    const editmesh::Mesh& mesh() { return h.object().editmesh.source_mesh; }

    // Drags from before the row's first edge to beyond its last in moves
    // of `step` pixels, a frame after each `frame_every` moves.
    void drag_across(float step, int frame_every) {
        const Vec2 from = h.pixel_of({-0.3f, 0.5f, 0.0f}), to = h.pixel_of({kQuads + 0.3f, 0.5f, 0.0f});
        h.press(from.x, from.y);
        int moves = 0;
        for (float x = from.x + step; x < to.x + step; x += step) {
            h.move(std::min(x, to.x), from.y);
            if (++moves % frame_every == 0) h.run_frame();
        }
        h.release(to.x, to.y);
    }

    ToolHarness h;
};

TEST_F(KnifeRowTest, ADragAcrossARowSplitsEveryCrossedQuadAtAnySpeed) {
    const struct {
        float step;
        int frame_every;
    } rows[] = {{2.0f, 1}, {2.0f, 4}, {2.0f, 100000}, {16.0f, 1}, {16.0f, 3}, {60.0f, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.step << " px per move, a frame every " << row.frame_every);
        ASSERT_GT(h.pixel_of({1, 0, 0}).x - h.pixel_of({0, 0, 0}).x, 100.0f);
        drag_across(row.step, row.frame_every);
        const auto& t = mesh().topology;
        EXPECT_EQ(t.face_count(), 2 * kQuads);
        EXPECT_EQ(mesh().vertex_count(), 3 * (kQuads + 1));
        EXPECT_EQ(mesh().edge_count(), 3 * kQuads + 2 * (kQuads + 1));
        for (editmesh::FaceId f = 0; f < t.face_count(); ++f) {
            EXPECT_EQ(t.face_halfedges_vec(t.fcon[f]).size(), 4u) << "face " << f;
        }
        for (VertexId v = 2 * (kQuads + 1); v < mesh().vertex_count(); ++v) {
            EXPECT_NEAR(mesh().vdata.positions[v].y, 0.5f, 0.02f) << "cut vertex " << v;
        }
        EXPECT_EQ(h.undo_steps().size(), 1u);
        ASSERT_TRUE(h.undo());
        h.run_frame();
    }
}

}  // namespace
}  // namespace tv::tools::knife_cut_tool_test

namespace tv::tools::knife_cut_tool_test {
namespace {

// The scale a ring of `size` pixels carries in its transform.
float ring_scale(float size) {
    view::CustomDraw reference;
    reference.push_gizmo_ring(0, 0, size, size, 2, 0, 0);
    return reference.viewport_commands().at(0).xform_projection[0][0];
}

// The hover marks a vertex with a ring of 6 and a cut point on an edge with
// a ring of 5; while cutting, the previous cut point is a marker of 6.
TEST_F(KnifeCutToolTest, MarkersAreSmallRings) {
    KnifeCutTool tool;
    ToolContext context;
    context.view = h.view_cache();
    ASSERT_TRUE(context.view && context.view->pick);
    const auto rings = [&](Vec2 pointer, std::uint8_t phase) {
        context.pointer = pointer;
        view::CustomDraw draw;
        EXPECT_TRUE(tool.draw(draw, context, phase, h.model()));
        std::vector<std::pair<view::DrawMode, float>> found;
        for (const auto& c : draw.viewport_commands()) {
            const auto mode = static_cast<view::DrawMode>(c.draw_mode);
            if (mode == view::DrawMode::Loop) found.emplace_back(mode, c.xform_projection[0][0]);
            if (mode == view::DrawMode::Discs) found.emplace_back(mode, static_cast<float>(c.width));
        }
        return found;
    };
    const auto on_vertex = rings(screen(0), 0);
    ASSERT_EQ(on_vertex.size(), 1u);
    EXPECT_FLOAT_EQ(on_vertex[0].second, ring_scale(6.0f));
    const auto on_edge = rings(along(0, 1, screen_length(0, 1) / 2), 0);
    ASSERT_EQ(on_edge.size(), 1u);
    EXPECT_FLOAT_EQ(on_edge[0].second, ring_scale(5.0f));

    ASSERT_EQ(tool.cut_at(*context.view, h.model(), 0, screen(0).x, screen(0).y), KnifeCutResult::Unchanged);
    const auto cutting = rings(screen(2), 1);
    ASSERT_EQ(cutting.size(), 2u);
    EXPECT_EQ(cutting[0], std::pair(view::DrawMode::Discs, 6.0f)) << "the previous cut point";
    EXPECT_FLOAT_EQ(cutting[1].second, ring_scale(6.0f)) << "the vertex the cut would reach";
}

}  // namespace
}  // namespace tv::tools::knife_cut_tool_test
