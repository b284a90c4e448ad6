/*
 * Checks boundary extrusion from three sides: free functions that choose a run of boundary
 * half-edges, count rows and pair loops; the tool driven by pointer events through a harness; and
 * the tool drawn by hand while idle. The fixture shows a flat strip over a flat target and chooses
 * the tool; a test then sets the scope, drags, and compares faces, vertices and undo steps. An
 * ExtendDrag is made from an ordered run, and a bridge patch joins it to a second run. Tests that
 * repeat drags undo and refresh between rows, so the rows share one starting mesh.
 */
#include "tools/internal/poly_extend_tool.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/mesh_builders.h"
#include "tools/internal/poly_extend_shapes.h"
#include "tools/internal/screen_queries.h"
#include "tools/support/tool_harness.h"
#include "tools/tool_kinds.h"

namespace tv::tools::poly_extend_tool_test {
namespace {

using base::Vec2;
using base::Vec3;
using editmesh::HalfEdgeId;
using editmesh::Mesh;
using editmesh::VertexId;
using harness::ToolHarness;

constexpr std::uint8_t kPolyExtendKind = 6;

// A strip of four unit quads centred on the origin: vertex (x, y) for x in
// 0..4, y in 0..1 has id y * 5 + x and lies at (x - 2, y - 0.5, 0). Its
// boundary loop has ten edges; (0, 0), (4, 0), (0, 1) and (4, 1) are its
// corners.
Mesh centred_strip() {
    Mesh mesh = test_support::grid(4, 1);
    for (Vec3& p : mesh.vdata.positions) p = p - Vec3{2.0f, 0.5f, 0.0f};
    return mesh;
}

// The boundary half-edge from `from` to `to`.
HalfEdgeId boundary_halfedge(const Mesh& mesh, VertexId from, VertexId to) {
    const HalfEdgeId h = test_support::halfedge(mesh, from, to);
    EXPECT_TRUE(mesh.topology.halfedge_is_boundary(h));
    return h;
}

// Turns a run into vertex ids that a table can list. A refused run gives an empty list, as does
// one whose vertices cannot be resolved, so matching a non-empty list also proves that the run was
// found. The run counts as closed when the tail of its first half-edge, read through the twin, is
// the head of its last; the lone edge 2 to 1 is open and gives {2, 1}.
std::vector<VertexId> run_vertices(const Mesh& mesh, const std::optional<std::vector<HalfEdgeId>>& run) {
    if (!run) return {};
    const editmesh::Topology& t = mesh.topology;
    const bool closed = t.hcon[editmesh::twin(run->front())].vertex == t.hcon[run->back()].vertex;
    return boundary_run_vertices(t, *run, closed).value_or(std::vector<VertexId>{});
}

class PolyExtendToolTest : public ::testing::Test {
protected:
    PolyExtendToolTest() {
        show(centred_strip());
        h.choose(ToolStage::Retopology, kPolyExtendKind);
    }

    void show(Mesh mesh) {
        h.show_flat(std::move(mesh), {0.0f, 0.0f, 16.0f});
        h.object().target = harness::flat_square_target(4.0f);  // under the strip
        h.refresh();
    }

    const Mesh& mesh() { return h.object().editmesh.source_mesh; }

    Vec2 screen(Vec3 p) { return h.pixel_of(p); }
    // Pixels per world unit in the strip's plane.
    float pixels_per_unit() {
        // Found by projecting two points one unit apart at the origin. One ratio can serve a whole
        // drag only while the plane faces the view, since under a tilt the scale would change
        // along the path.
        const Vec2 a = screen({0, 0, 0}), b = screen({1, 0, 0});
        return std::hypot(b.x - a.x, b.y - a.y);
    }

    // The count matters to CustomCount: the scope table below passes 0 with GridCorners and Full
    // and still expects a run. Tests call this before the press.
    void set_scope(BoundaryScope scope, std::uint32_t count = 5, bool auto_subdiv = true) {
        h.state().tool_settings.polyextend_boundary_scope.value = static_cast<std::uint8_t>(scope);
        h.state().tool_settings.polyextend_custom_count.value = count;
        h.state().tool_settings.polyextend_auto_subdiv.value = auto_subdiv;
    }

    // Presses just inside the bottom edge between x = -0.5 and x = 0.5 (on
    // the strip, so the press has a surface point) and drags `units` world
    // units straight down, away from the strip.
    void extend_down(float units) {
        const Vec2 start = screen({0.0f, -0.45f, 0.0f});
        h.press(start.x, start.y);
        // Screen y grows downwards, so adding pixels moves away from the strip. The drag arrives
        // in two moves, and the result has to follow the whole distance, not the last step: 2.55
        // units come as two moves of 1.275 and still have to give three rows.
        const float down = units * pixels_per_unit();
        h.move(start.x, start.y + down * 0.5f);
        h.move(start.x, start.y + down);
        h.release(start.x, start.y + down);
    }

    ToolHarness h;
};

TEST_F(PolyExtendToolTest, TheStageFactoryBuildsTheTool) {
    EXPECT_NE(dynamic_cast<PolyExtendTool*>(make_tool(ToolStage::Retopology, kPolyExtendKind).get()), nullptr);
}

TEST_F(PolyExtendToolTest, ScopesPickTheirRunAroundThePressedEdge) {
    const HalfEdgeId pressed = boundary_halfedge(mesh(), 2, 1);
    // The pressed edge runs 2 to 1, and the rest of the count is split around it with an odd edge
    // going after. Count 4 leaves three: one before (3 to 2) and two after (1 to 0, 0 to 5).
    const struct {
        BoundaryScope scope;
        std::uint32_t count;
        std::vector<VertexId> vertices;  // tails in loop order, then the last head of an open run
    } rows[] = {
        {BoundaryScope::CustomCount, 1, {2, 1}},
        {BoundaryScope::CustomCount, 3, {3, 2, 1, 0}},     // one each side
        {BoundaryScope::CustomCount, 4, {3, 2, 1, 0, 5}},  // one before, two after
        {BoundaryScope::CustomCount, 10, {8, 9, 4, 3, 2, 1, 0, 5, 6, 7}},  // four before, five after
        {BoundaryScope::CustomCount, 25, {8, 9, 4, 3, 2, 1, 0, 5, 6, 7}},  // no more than the loop
        {BoundaryScope::GridCorners, 0, {4, 3, 2, 1, 0}},                    // corner to corner
        {BoundaryScope::Full, 0, {2, 1, 0, 5, 6, 7, 8, 9, 4, 3}},
    };
    const editmesh::Symmetry no_symmetry = document::default_symmetry();
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "scope " << int(row.scope) << " count " << row.count);
        const auto run = boundary_run_at(mesh(), no_symmetry, pressed, row.scope, row.count);
        EXPECT_EQ(run_vertices(mesh(), run), row.vertices);
    }
    // A count of zero gives no run at all, not the pressed edge alone.
    EXPECT_FALSE(boundary_run_at(mesh(), no_symmetry, pressed, BoundaryScope::CustomCount, 0)) << "count 0";
}

TEST_F(PolyExtendToolTest, FullScopeStopsAtVerticesOnAnEnabledSymmetryPlane) {
    editmesh::Symmetry symmetry = document::default_symmetry();
    symmetry.local_space_inv = base::kIdentity4;
    symmetry.axis_enabled[0] = true;  // the plane x = 0 holds vertices 2 and 7
    // The walk goes both ways from the edge 1 to 0 and halts at a vertex on the plane instead of
    // crossing it: back to 2, and forward through 0, 5 and 6 to 7. That leaves an open run of five
    // edges, where Full without symmetry takes all ten.
    const auto run = boundary_run_at(mesh(), symmetry, boundary_halfedge(mesh(), 1, 0), BoundaryScope::Full, 0);
    EXPECT_EQ(run_vertices(mesh(), run), (std::vector<VertexId>{2, 1, 0, 5, 6, 7}));
}

TEST_F(PolyExtendToolTest, AutoSubdivisionBuildsOneRowPerAverageEdgeLength) {
    // The distance in average edge lengths is rounded to the nearest whole number, a half going
    // up, with 40 cut to 16. Zero, negative and NaN distances give one row; converting NaN or -3
    // straight to an unsigned count would be undefined behaviour.
    const struct {
        float distance;
        std::uint32_t rows;
    } rows[] = {{2.4f, 2}, {2.5f, 3}, {40.0f, 16}, {0.0f, 1}, {-3.0f, 1}, {NAN, 1}};
    for (const auto& row : rows) {
        EXPECT_EQ(poly_extend::extrusion_rows(row.distance, 1.0f, true), row.rows) << row.distance;
        EXPECT_EQ(poly_extend::extrusion_rows(row.distance, 1.0f, false), 1u) << row.distance;
    }
    // 4.8 / 2.0 is 2.4, which rounds to 2; rounding the raw distance would give 5.
    EXPECT_EQ(poly_extend::extrusion_rows(4.8f, 2.0f, true), 2u) << "measured in average edge lengths";
}

TEST_F(PolyExtendToolTest, ADragExtrudesTheRunInRowsMarchedTowardsThePointer) {
    // The edges of the run are one unit long, so the drag length in units is the row count before
    // rounding. 2.45 and 2.55 sit 0.05 either side of the step from two rows to three, which
    // leaves room for pixel error.
    const struct {
        float units;
        bool auto_subdiv;
        std::uint32_t rows;
    } rows[] = {{2.45f, true, 2}, {2.55f, true, 3}, {2.55f, false, 1}, {0.6f, true, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.units << " units, auto " << row.auto_subdiv);
        const std::vector<std::uint8_t> before = h.edit_mesh_bytes();
        set_scope(BoundaryScope::GridCorners, 5, row.auto_subdiv);
        extend_down(row.units);
        EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"Poly Extend"});
        // Corner to corner the run has four edges and five vertices. A row adds a quad per edge
        // and a vertex per run vertex, so two rows give 12 faces and 20 vertices; the old bottom
        // vertices are reused by the first row.
        EXPECT_EQ(mesh().face_count(), 4 + 4 * row.rows) << "four quads per row along the bottom side";
        EXPECT_EQ(mesh().vertex_count(), 10 + 5 * row.rows);
        float lowest = 0.0f;
        for (const Vec3 p : mesh().vdata.positions) lowest = std::min(lowest, p.y);
        // The press lands 0.05 inside the edge, and that offset is kept: the edge moves by the
        // distance dragged. A drag of 2.45 units ends the last row at y = -2.95 while the pointer
        // is at -2.9, and the 0.02 tolerance tells the two apart.
        EXPECT_NEAR(lowest, -0.5f - row.units, 0.02f) << "the last row reaches the pointer";
        test_support::expect_valid(mesh());
        // Undoing here lets the next row again expect exactly one step. Comparing bytes also
        // catches changes that leave the face and vertex counts alone.
        ASSERT_TRUE(h.undo());
        EXPECT_EQ(h.edit_mesh_bytes(), before);
        h.refresh();
    }
}

TEST_F(PolyExtendToolTest, CustomCountExtrudesThatManyEdgesAndAClosedLoopOffTheTargetIsCapped) {
    // Subdivision is off, so an open run of n edges adds n quads and n + 1 vertices. A closed run
    // shares its ends and adds only as many vertices as edges. Count 25 is cut to the ten edges of
    // the loop. In the last row the pointer ends near y = -4.45, and the ten triangles share a
    // single new vertex.
    const struct {
        std::uint32_t count;
        float units;
        std::uint32_t new_faces;
        std::uint32_t new_vertices;
    } rows[] = {
        {1, 0.6f, 1, 2},
        {3, 0.6f, 3, 4},
        {4, 0.6f, 4, 5},
        {25, 0.6f, 10, 10},  // the whole loop, closed
        {25, 4.0f, 10, 1},   // off the target: ten triangles round one centre
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.count << " edges, " << row.units << " units");
        set_scope(BoundaryScope::CustomCount, row.count, false);
        extend_down(row.units);
        EXPECT_EQ(mesh().face_count(), 4 + row.new_faces);
        EXPECT_EQ(mesh().vertex_count(), 10 + row.new_vertices);
        test_support::expect_valid(mesh());
        ASSERT_TRUE(h.undo());
        h.refresh();
    }
}

TEST_F(PolyExtendToolTest, APressReleasedWithoutAMoveAddsNothingAndRecordsNoStep) {
    const std::vector<std::uint8_t> before = h.edit_mesh_bytes();
    const Vec2 start = screen({0.0f, -0.45f, 0.0f});
    h.press(start.x, start.y);
    h.release(start.x, start.y);
    // The release has to end the interaction even though nothing was dragged, or the next press
    // would meet one still open.
    EXPECT_FALSE(h.interaction_open());
    EXPECT_EQ(h.edit_mesh_bytes(), before) << "no row of new vertices at the origin";
    EXPECT_TRUE(h.undo_steps().empty());
}

TEST_F(PolyExtendToolTest, AReleaseThatBuiltNothingRecordsNoStep) {
    const std::vector<std::uint8_t> before = h.edit_mesh_bytes();
    const Vec2 start = screen({0.0f, -0.45f, 0.0f});
    h.press(start.x, start.y);
    // Unlike a press with no move, this drag had a length of 80 pixels for a while. Once it is
    // back to nothing it may leave neither changed mesh bytes nor an empty undo step.
    h.move(start.x, start.y + 80.0f);
    h.move(start.x, start.y);  // back where it started: rows of no length
    h.release(start.x, start.y);
    EXPECT_EQ(h.edit_mesh_bytes(), before);
    EXPECT_TRUE(h.undo_steps().empty());
}

TEST_F(PolyExtendToolTest, APressAwayFromEveryBoundaryEndsTheInteraction) {
    const Vec2 far = screen({0.0f, 3.0f, 0.0f});
    // Guards the setup: the strip's top edge is at y = 0.5, and the press has to be more than 100
    // pixels from it. If the scale shrank, the press could come close enough to pick that edge and
    // the test would no longer cover a miss.
    ASSERT_GT(std::fabs(far.y - screen({0.0f, 0.5f, 0.0f}).y), 100.0f);
    h.press(far.x, far.y);
    EXPECT_FALSE(h.interaction_open());
    h.release(far.x, far.y);
    EXPECT_TRUE(h.undo_steps().empty());
}

// Two strips side by side: dragging the top side of the lower one onto the
// bottom side of the upper one bridges the gap with three quads.
TEST_F(PolyExtendToolTest, DraggingOntoAnotherRunOfTheSameLengthBridgesIt) {
    Mesh two = test_support::grid(3, 1);
    Mesh upper = test_support::grid(3, 1);
    // The lower strip spans y from -2 to -1 and the upper one from 1 to 2, so two sides of three
    // edges face each other across the gap. The drag ends at y = 0.95, still in the gap but 0.05
    // from the upper side, so the target run is found by nearness and not by a hit on a face.
    for (Vec3& p : two.vdata.positions) p = p - Vec3{1.5f, 2.0f, 0.0f};
    for (Vec3& p : upper.vdata.positions) p = p + Vec3{-1.5f, 1.0f, 0.0f};
    two.append(upper);
    show(std::move(two));
    const Vec2 from = screen({0.2f, -1.05f, 0.0f}), to = screen({0.2f, 0.95f, 0.0f});
    h.press(from.x, from.y);
    h.move(from.x, (from.y + to.y) / 2);
    h.move(to.x, to.y);
    h.release(to.x, to.y);
    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"Poly Extend"});
    EXPECT_EQ(mesh().face_count(), 9u);
    EXPECT_EQ(mesh().vertex_count(), 16u) << "a bridge adds no vertex";
    test_support::expect_valid(mesh());
    // The strips own faces 0 to 5, so the bridge is 6 to 8. Exact comparison works because the
    // bridge reuses vertices whose coordinates are exact in binary. Pairing the sides in reverse
    // would make the outer quads three units wide.
    for (editmesh::FaceId f = 6; f < 9; ++f) {
        float low = 10, high = -10, left = 10, right = -10;
        for (const VertexId v : test_support::face_vertices(mesh(), f)) {
            const Vec3 p = mesh().vdata.positions[v];
            low = std::min(low, p.y), high = std::max(high, p.y);
            left = std::min(left, p.x), right = std::max(right, p.x);
        }
        EXPECT_EQ(low, -1.0f);
        EXPECT_EQ(high, 1.0f);
        EXPECT_EQ(right - left, 1.0f) << "each quad joins a vertex to the one straight across";
    }
}

// Two closed loops of eight: the end rings of a tube two quads high. The
// target ring is walked the other way and turned to the rotation nearest
// the source.
TEST_F(PolyExtendToolTest, BridgingTwoLoopsOfEightPairsEachVertexWithTheNearest) {
    // The target run starts wherever the pick lands on the top ring.
    for (const std::uint32_t turn : {0u, 3u, 5u}) {
        SCOPED_TRACE(turn);
        Mesh tube = test_support::cylinder(8, 2);
        // The end rings hold ids 0 to 7 and 16 to 23, so a boundary half-edge with a head below 8
        // lies on the lower hole. The upper one is found by the head 16 + turn, which shifts where
        // the target run begins; the pairing must come out the same for each turn.
        const HalfEdgeId bottom = [&] {
            for (HalfEdgeId e = 0; e < tube.topology.halfedge_count(); ++e) {
                if (tube.topology.halfedge_is_boundary(e) && tube.topology.hcon[e].vertex < 8) return e;
            }
            return editmesh::kNone;
        }();
        const HalfEdgeId top = [&] {
            for (HalfEdgeId e = 0; e < tube.topology.halfedge_count(); ++e) {
                if (tube.topology.halfedge_is_boundary(e) && tube.topology.hcon[e].vertex == 16 + turn) return e;
            }
            return editmesh::kNone;
        }();
        const editmesh::Symmetry none = document::default_symmetry();
        auto source = boundary_run_at(tube, none, bottom, BoundaryScope::Full, 0);
        auto target = boundary_run_at(tube, none, top, BoundaryScope::Full, 0);
        ASSERT_TRUE(source && target);
        const auto drag = ExtendDrag::make(tube, std::move(*source));
        ASSERT_TRUE(drag && drag->closed);
        const auto patch = poly_extend::bridge_patch(tube, *drag, *target);
        ASSERT_TRUE(patch);
        ASSERT_EQ(patch->face_sizes->size(), 8u);
        const auto& vertices = *patch->vertices;
        // The patch lists the eight dragged vertices first and their partners after them in
        // matching order, so entry i pairs with entry 8 + i.
        for (std::size_t i = 0; i < 8; ++i) {
            const VertexId low = std::get<editmesh::ExistingVertex>(vertices[i]).id;
            const VertexId high = std::get<editmesh::ExistingVertex>(vertices[8 + i]).id;
            EXPECT_EQ(high, low + 16) << "vertex " << low << " pairs with the one above it";
        }
        // The faces go into a clone because the refusals below still need the open tube. The eight
        // quads use up both end loops, so no boundary half-edge may remain.
        Mesh closed = tube.clone();
        ASSERT_TRUE(editmesh::add_patch_faces(closed, *patch));
        test_support::expect_valid(closed);
        for (HalfEdgeId e = 0; e < closed.topology.halfedge_count(); ++e) {
            EXPECT_FALSE(closed.topology.halfedge_is_boundary(e)) << "the tube closed into a torus";
        }
        EXPECT_FALSE(poly_extend::bridge_patch(tube, *drag, drag->run)) << "never onto the dragged run itself";
        const std::vector<HalfEdgeId> shorter(target->begin(), target->begin() + 7);
        EXPECT_FALSE(poly_extend::bridge_patch(tube, *drag, shorter)) << "never onto a run of another length";
    }
}

TEST_F(PolyExtendToolTest, TheNearestCyclicShiftIsTheFirstLeastSquaredDistance) {
    // Shift k compares source i with target (i + k) mod 4. The sums of squared distances for k = 0
    // to 3 are 20, 16, 4 and 16, so 2 wins: there each target point lies one unit above its
    // source.
    const std::vector<Vec3> source = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    const std::vector<Vec3> target = {{2, 1, 0}, {3, 1, 0}, {0, 1, 0}, {1, 1, 0}};
    EXPECT_EQ(poly_extend::nearest_cyclic_shift(source, target), 2u);
    const std::vector<Vec3> same(4, Vec3{0, 0, 0});
    EXPECT_EQ(poly_extend::nearest_cyclic_shift(same, same), 0u) << "ties keep the first";
}

// Damaged meshes: each failure prints its one line and gives up; the tool
// goes on working.
TEST_F(PolyExtendToolTest, InvalidHalfEdgesAreReportedAndRefused) {
    const Mesh good = centred_strip();
    const HalfEdgeId pressed = boundary_halfedge(good, 2, 1);
    const editmesh::Symmetry none = document::default_symmetry();
    Mesh broken_next = good.clone();
    // Only the link is damaged, so the half-edge itself can still be inspected and the failure
    // comes later, in the walk. That is why this case expects a different line from an id out of
    // range.
    broken_next.topology.hcon[pressed].next = 9999;
    Mesh no_positions = good.clone();
    // Only vertices 0 and 1 keep a position. The run 2 to 1 then has one vertex with a position
    // and one without, and a single gap is enough to refuse the drag.
    no_positions.vdata.positions.resize(2);
    const struct {
        const char* name;
        std::function<bool()> attempt;  // true when the operation went through
        std::string line;
    } rows[] = {
        {"pick an id out of range",
         [&] { return boundary_run_at(good, none, 9999, BoundaryScope::Full, 0).has_value(); },
         "PolyExtend: failed to inspect boundary halfedge: InvalidHandle\n"},
        {"walk a loop with a next out of range",
         [&] { return boundary_run_at(broken_next, none, pressed, BoundaryScope::Full, 0).has_value(); },
         "PolyExtend: failed to traverse boundary: InvalidHandle\n"},
        {"an empty run", [&] { return ExtendDrag::make(good, {}).has_value(); },
         "PolyExtend: failed to resolve boundary vertices\n"},
        {"a first half-edge out of range", [&] { return ExtendDrag::make(good, {9998, pressed}).has_value(); },
         "PolyExtend: boundary has an invalid first halfedge: InvalidHandle\n"},
        {"a last half-edge out of range", [&] { return ExtendDrag::make(good, {pressed, 9998}).has_value(); },
         "PolyExtend: boundary has an invalid last halfedge: InvalidHandle\n"},
        {"a vertex without a position", [&] { return ExtendDrag::make(no_positions, {pressed}).has_value(); },
         "PolyExtend: boundary contains a vertex without a position\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(row.attempt());
        // The whole output is compared, so a second message after the first would also fail the
        // row.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), row.line);
    }

    // Through the tool: the damaged loop refuses the press, the mended one
    // extends.
    h.object().editmesh.source_mesh.topology.hcon[pressed].next = 9999;
    const Vec2 start = screen({0.0f, -0.45f, 0.0f});
    testing::internal::CaptureStderr();
    h.press(start.x, start.y);
    h.release(start.x, start.y);
    // Searched for rather than compared, so the number of times the line is printed during the
    // press is left open.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("PolyExtend: failed to traverse boundary: InvalidHandle"),
              std::string::npos);
    EXPECT_FALSE(h.interaction_open());
    EXPECT_TRUE(h.undo_steps().empty());
    h.object().editmesh.source_mesh.topology.hcon[pressed].next = good.topology.hcon[pressed].next;
    h.refresh();
    extend_down(0.6f);
    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"Poly Extend"});
}

TEST_F(PolyExtendToolTest, IdleTheRunUnderThePointerIsDrawnAndTheCursorIsACrosshair) {
    PolyExtendTool tool;
    ToolContext context;
    context.view = h.view_cache();
    ASSERT_TRUE(context.view && context.view->pick);
    // Options are indexed by slot. The size taken from the AutoSubdiv slot also has to cover the
    // Scope slot written next, so Scope must not come after it.
    context.options.resize(slot_index(ToolOptionSlot::PolyExtendAutoSubdiv) + 1);
    context.options[slot_index(ToolOptionSlot::PolyExtendScope)].value = std::uint8_t{1};
    context.pointer = screen({0.0f, -0.45f, 0.0f});
    view::CustomDraw draw;
    draw.cage_depth = 0.25f;
    EXPECT_TRUE(tool.draw(draw, context, 0, h.model()));
    ASSERT_EQ(draw.scene_commands().size(), 1u) << "the bottom side, corner to corner";
    // One command with five vertices draws the four edges of the side as a single connected line.
    EXPECT_EQ(draw.scene_vertices().size(), 5u);
    EXPECT_GT(draw.scene_commands()[0].depth_bias_pixels, 0.0f) << "lifted off the faces it runs along";
    EXPECT_EQ(draw.scene_commands()[0].depth_tolerance, 0.25f) << "shown wherever the cage's wires are";
    EXPECT_EQ(tool.cursor(context, h.model()), 3);
    EXPECT_EQ(draw.scene_commands()[0].color, context.draw_style().create);
    // Another drawing style draws the run in its colour.
    context.style = std::make_shared<const DrawStyle>(DrawStyle{.create = view::pack_rgba(200, 10, 60, 255)});
    view::CustomDraw styled;
    EXPECT_TRUE(tool.draw(styled, context, 0, h.model()));
    ASSERT_EQ(styled.scene_commands().size(), 1u);
    EXPECT_EQ(styled.scene_commands()[0].color, view::pack_rgba(200, 10, 60, 255));

    // With no boundary near the pointer, draw still returns true, so its result does not tell
    // whether a run was drawn; the command list does. The cursor drops from 3 to 0 under the same
    // condition.
    context.pointer = screen({0.0f, 3.5f, 0.0f});
    view::CustomDraw away;
    EXPECT_TRUE(tool.draw(away, context, 0, h.model()));
    EXPECT_TRUE(away.scene_commands().empty());
    EXPECT_EQ(tool.cursor(context, h.model()), 0);
}

}  // namespace
}  // namespace tv::tools::poly_extend_tool_test
