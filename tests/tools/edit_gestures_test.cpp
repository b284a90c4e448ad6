// The edit gestures on flat scenes seen from above (about 213 px a unit)
// with a flat target in the plane of the edit mesh: each stroke through
// the Pencil's recogniser gives its gesture and its edit, and the strokes
// the gestures refuse.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "document/update/camera_math.h"
#include "editmesh/mesh.h"
#include "support/mesh_builders.h"
#include "support/target_shapes.h"
#include "tools/internal/edit_gestures.h"
#include "tools/stroke_gestures.h"
#include "tools/support/tool_harness.h"

namespace tv::tools {
namespace edit_gestures_test {

using base::Vec2;
using base::Vec3;
using editmesh::Mesh;
using harness::ToolHarness;
using test_support::edge;

// `mesh` over a flat target square of side 8 at the origin, seen from
// (1, 1, 6).
void show_flat_scene(ToolHarness& h, Mesh mesh) {
    h.show_flat(std::move(mesh), {1.0f, 1.0f, 6.0f});
    const target::Vec3 a{-4, -4, 0}, b{4, -4, 0}, c{4, 4, 0}, d{-4, 4, 0};
    h.object().target = test_support::mesh_target({test_support::triangle_piece({a, b, c, a, c, d})});
    h.refresh();
}

std::vector<Vec2> pixels_of(ToolHarness& h, const std::vector<Vec3>& corners) {
    std::vector<Vec2> pixels;
    for (const Vec3 p : corners) {
        const auto at = document::project_to_pixel(p, 1280, 720, h.view_cache()->pick->view_projection);
        pixels.push_back({at.x, at.y});
    }
    return pixels;
}

// Raw samples every 2 px along the polyline through the corners.
std::vector<Vec2> sampled_stroke(ToolHarness& h, const std::vector<Vec3>& corners) {
    const std::vector<Vec2> pixels = pixels_of(h, corners);
    std::vector<Vec2> out;
    for (std::size_t i = 0; i + 1 < pixels.size(); ++i) {
        const Vec2 d = pixels[i + 1] - pixels[i];
        const int steps = std::max(1, static_cast<int>(std::hypot(d.x, d.y) / 2.0f));
        for (int s = 0; s < steps; ++s)
            out.push_back(pixels[i] + d * (static_cast<float>(s) / static_cast<float>(steps)));
    }
    out.push_back(pixels.back());
    return out;
}

// The stroke of exactly these corners at the smallest pick radius.
GestureStroke corner_stroke(ToolHarness& h, const std::vector<Vec3>& corners) {
    const std::vector<Vec2> pixels = pixels_of(h, corners);
    return resolve_stroke(h.model(), pixels, pixels, h.view_cache(), kGestureSearchTable[0]);
}

// Two triangles (0, 1, 2) and (0, 2, 3) on the diagonal 0-2 from (0, 1) to
// (2, 1), apex 1 below it and apex 3 above. With the upper apex far to the
// right the two make a concave quadrilateral.
Mesh two_triangles(bool concave) {
    Mesh mesh;
    const Vec3 upper = concave ? Vec3{3.5f, 1.9f, 0} : Vec3{1, 1.9f, 0};
    for (const Vec3 p : {Vec3{0, 1, 0}, Vec3{1, 0.1f, 0}, Vec3{2, 1, 0}, upper}) mesh.add_vertex(p);
    test_support::must_add(mesh, {0, 1, 2});
    test_support::must_add(mesh, {0, 2, 3});
    return mesh;
}

// A small loop around the middle of the diagonal of two_triangles: two
// points below it, then two above, ending near its start.
const std::vector<Vec3> kLoopAroundDiagonal = {{1.1f, 0.9f, 0}, {1.4f, 0.7f, 0}, {1.5f, 1.2f, 0}, {0.9f, 1.1f, 0}};
// A cross over the left cell of a grid.
const std::vector<Vec3> kCrossOverCell = {{0.15f, 0.85f, 0}, {0.85f, 0.15f, 0}, {0.85f, 0.85f, 0}, {0.15f, 0.15f, 0}};
// A straight stroke across the middle edge of grid(2, 1) at 60 degrees to it.
const std::vector<Vec3> kAcrossAt60 = {{0.75f, 0.35f, 0}, {1.35f, 0.6964f, 0}};
// The same edge crossed at 30 degrees.
const std::vector<Vec3> kAcrossAt30 = {{0.85f, 0.2f, 0}, {1.25f, 0.893f, 0}};
// A zigzag over the edge x = 1 between the two lower cells of grid(2, 2).
const std::vector<Vec3> kZigzag = {
    {0.7f, 0.2f, 0}, {1.3f, 0.35f, 0}, {0.7f, 0.5f, 0}, {1.3f, 0.65f, 0}, {0.75f, 0.8f, 0}};

bool has_ring_mark(const Mesh& mesh, editmesh::EdgeId e) {
    return (mesh.edata.flags[e] & editmesh::kEdgeRingMark) != 0;
}

TEST(EditGestures, ThePencilTriesThemInItsOrder) {
    const GestureList list = pencil_gestures();
    std::vector<std::string_view> names;
    for (const auto& g : list) names.push_back(g->name());
    const std::vector<std::string_view> expected = {"SplitFace",   "Trace Edge", "RotateEdge",
                                                    "DeleteFaceX", "InsertLoop", "DissolveLoop"};
    EXPECT_EQ(names, expected) << "SplitFace is tested before Trace Edge";
    for (const auto& g : list) EXPECT_EQ(g->clone_box()->name(), g->name());
}

TEST(EditGestures, EachStrokeGivesItsGestureAndItsEdit) {
    struct Case {
        const char* gesture;
        std::function<Mesh()> mesh;
        std::vector<Vec3> corners;
        std::uint32_t faces, vertices;
        std::function<void(const Mesh&)> check;
    };
    const std::vector<Case> cases = {
        {"SplitFace",
         [] { return test_support::grid(2, 2); },
         {{0, 0, 0}, {1, 1, 0}},
         5,
         9,
         [](const Mesh& m) { EXPECT_TRUE(m.topology.find_edge(0, 4)); }},
        {"Trace Edge",
         [] {
             Mesh m = test_support::grid(2, 2);
             m.edata.flags[edge(m, 0, 3)] = editmesh::kEdgeRingMark;  // on the same ring
             return m;
         },
         {{1, 0, 0}, {1, 1, 0}},
         4,
         9,
         [](const Mesh& m) {
             EXPECT_TRUE(has_ring_mark(m, edge(m, 1, 4)));
             EXPECT_FALSE(has_ring_mark(m, edge(m, 0, 3))) << "one mark per ring";
         }},
        {"RotateEdge", [] { return two_triangles(false); }, kLoopAroundDiagonal, 2, 4,
         [](const Mesh& m) {
             EXPECT_TRUE(m.topology.find_edge(1, 3));
             EXPECT_FALSE(m.topology.find_edge(0, 2));
         }},
        {"DeleteFaceX", [] { return test_support::grid(2, 1); }, kCrossOverCell, 1, 4, [](const Mesh&) {}},
        {"InsertLoop", [] { return test_support::grid(2, 1); }, kAcrossAt60, 4, 9,
         [](const Mesh& m) {
             // The loop runs where the stroke crosses the middle edge.
             const auto& p = m.vdata.positions;
             const bool at_crossing = std::any_of(p.begin() + 6, p.end(), [](Vec3 v) {
                 return std::fabs(v.x - 1.0f) < 1e-5f && std::fabs(v.y - 0.494f) < 0.01f;
             });
             EXPECT_TRUE(at_crossing);
         }},
        {"DissolveLoop", [] { return test_support::grid(2, 2); }, kZigzag, 2, 6,
         [](const Mesh& m) {
             // The whole loop x = 1 went, with its vertices.
             const auto& p = m.vdata.positions;
             EXPECT_TRUE(std::none_of(p.begin(), p.end(), [](Vec3 v) { return v.x == 1.0f; }));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gesture);
        ToolHarness h;
        show_flat_scene(h, c.mesh());
        const GestureList list = pencil_gestures();
        auto won = recognise_gesture(h.model(), sampled_stroke(h, c.corners), list, h.view_cache());
        ASSERT_TRUE(won);
        EXPECT_EQ(won->gesture->name(), c.gesture);
        ASSERT_TRUE(execute_gesture(h.model(), *won->gesture, won->stroke));
        const Mesh& mesh = h.object().editmesh.source_mesh;
        test_support::expect_valid(mesh);
        EXPECT_EQ(mesh.face_count(), c.faces);
        EXPECT_EQ(mesh.vertex_count(), c.vertices);
        c.check(mesh);
    }
}

TEST(EditGestures, RefusedStrokes) {
    struct Case {
        const char* what;
        std::function<Mesh()> mesh;
        std::function<std::unique_ptr<Gesture>()> gesture;
        std::vector<Vec3> corners;
        bool accepted;
    };
    const auto grid_2x1 = [] { return test_support::grid(2, 1); };
    const auto grid_2x2 = [] { return test_support::grid(2, 2); };
    const auto seam_diagonal = [] {
        Mesh m = two_triangles(false);
        m.edata.flags[edge(m, 0, 2)] = editmesh::kEdgeSeam;
        return m;
    };
    const auto insert_loop = [] { return std::make_unique<InsertLoop>(); };
    const auto rotate_edge = [] { return std::make_unique<RotateEdge>(); };
    const auto dissolve_loop = [] { return std::make_unique<DissolveLoop>(); };
    const auto trace_edge = [] { return std::make_unique<TraceEdge>(&tag_traced_edge); };
    const auto split_face = [] { return std::make_unique<SplitFace>(); };
    const std::vector<Case> cases = {
        {"a loop crossing at 60 degrees", grid_2x1, insert_loop, kAcrossAt60, true},
        {"the same from the other side", grid_2x1, insert_loop, {kAcrossAt60[1], kAcrossAt60[0]}, true},
        {"a loop crossing at 30 degrees", grid_2x1, insert_loop, kAcrossAt30, false},
        {"a loop stroke crossing no edge", grid_2x1, insert_loop, {{0.6f, 0.2f, 0}, {0.6f, 0.8f, 0}}, false},
        {"a rotation of a convex pair", [] { return two_triangles(false); }, rotate_edge, kLoopAroundDiagonal, true},
        {"a rotation of a concave pair", [] { return two_triangles(true); }, rotate_edge, kLoopAroundDiagonal, false},
        {"a rotation of a seam", seam_diagonal, rotate_edge, kLoopAroundDiagonal, false},
        {"a rotation of two quads",
         grid_2x2,
         rotate_edge,
         {{0.9f, 0.4f, 0}, {0.8f, 0.7f, 0}, {1.2f, 0.7f, 0}, {1.1f, 0.4f, 0}},
         false},
        {"a zigzag", grid_2x2, dissolve_loop, kZigzag, true},
        {"a single pass over the edge",
         grid_2x2,
         dissolve_loop,
         {{0.7f, 0.2f, 0}, {1.2f, 0.8f, 0}, {1.6f, 0.2f, 0}},
         false},
        {"tracing a boundary edge", grid_2x2, trace_edge, {{0, 0, 0}, {1, 0, 0}}, false},
        {"splitting between joined vertices", grid_2x2, split_face, {{1, 0, 0}, {1, 1, 0}}, false},
        {"splitting between vertices of no common face", grid_2x2, split_face, {{0, 0, 0}, {2, 2, 0}}, false},
    };
    for (const Case& c : cases) {
        ToolHarness h;
        show_flat_scene(h, c.mesh());
        EXPECT_EQ(c.gesture()->test(h.model(), corner_stroke(h, c.corners)), c.accepted) << c.what;
    }
}

TEST(EditGestures, AnInsertedLoopLeavesTheRingMarksAsTheyWere) {
    ToolHarness h;
    Mesh mesh = test_support::grid(2, 1);
    const editmesh::EdgeId tagged = edge(mesh, 1, 4);
    mesh.edata.flags[tagged] = editmesh::kEdgeRingMark;
    show_flat_scene(h, std::move(mesh));
    InsertLoop gesture;
    const GestureStroke stroke = corner_stroke(h, kAcrossAt60);
    ASSERT_TRUE(gesture.test(h.model(), stroke));
    ASSERT_TRUE(gesture.execute(h.model(), stroke));
    const Mesh& after = h.object().editmesh.source_mesh;
    for (editmesh::EdgeId e = 0; e < after.edge_count(); ++e) EXPECT_EQ(has_ring_mark(after, e), e == tagged) << e;
}

TEST(EditGestures, AnEditThatCannotBeMadeChangesNothing) {
    // The mesh changes between the test and the execute so that the edit
    // is refused: the execute answers false and leaves the mesh, its ring
    // marks and the object's change marks as they were.
    struct Case {
        const char* what;
        std::function<Mesh()> mesh;
        std::function<std::unique_ptr<Gesture>()> gesture;
        std::vector<Vec3> corners;
        std::function<void(Mesh&)> spoil;
    };
    const std::vector<Case> cases = {
        {"a split between vertices joined since",
         [] { return test_support::grid(2, 2); },
         [] { return std::make_unique<SplitFace>(); },
         {{0, 0, 0}, {1, 1, 0}},
         [](Mesh& m) { ASSERT_TRUE(m.split_face(0, 0, 4)); }},
        {"a rotation of a diagonal made a seam since", [] { return two_triangles(false); },
         [] { return std::make_unique<RotateEdge>(); }, kLoopAroundDiagonal,
         [](Mesh& m) { m.edata.flags[edge(m, 0, 2)] |= editmesh::kEdgeSeam; }},
        {"a loop across cells cut into triangles since",
         [] {
             Mesh m = test_support::grid(2, 1);
             m.edata.flags[edge(m, 0, 3)] = editmesh::kEdgeRingMark;
             return m;
         },
         [] { return std::make_unique<InsertLoop>(); }, kAcrossAt60,
         [](Mesh& m) { ASSERT_TRUE(m.triangulate_faces()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToolHarness h;
        show_flat_scene(h, c.mesh());
        const std::unique_ptr<Gesture> gesture = c.gesture();
        const GestureStroke stroke = corner_stroke(h, c.corners);
        ASSERT_TRUE(gesture->test(h.model(), stroke));
        c.spoil(h.object().editmesh.source_mesh);
        const document::ObjectUpdateFlags flags = h.object().update_flags;
        const std::vector<std::uint8_t> before = h.edit_mesh_bytes();
        const std::vector<std::uint8_t> edge_flags = h.object().editmesh.source_mesh.edata.flags;
        EXPECT_FALSE(gesture->execute(h.model(), stroke));
        EXPECT_EQ(h.edit_mesh_bytes(), before);
        EXPECT_EQ(h.object().editmesh.source_mesh.edata.flags, edge_flags);
        EXPECT_EQ(h.object().update_flags, flags);
    }
}

}  // namespace edit_gestures_test
}  // namespace tv::tools
