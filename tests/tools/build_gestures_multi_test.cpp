// The corner, grid and contour build gestures, through the recogniser on
// flat scenes seen from above (and a tube seen from above for Contours).

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "support/mesh_builders.h"
#include "support/target_shapes.h"
#include "tools/build_gestures.h"
#include "tools/internal/stroke_marking_pencil.h"
#include "tools/support/gesture_scenes.h"
#include "tools/support/tool_harness.h"

namespace tv::tools {
namespace build_gestures_multi_test {

using base::Vec2;
using base::Vec3;
using gesture_scenes::corners_stroke;
using gesture_scenes::one_gesture;
using gesture_scenes::show_over_flat_target;
using gesture_scenes::stroke_through;
using harness::ToolHarness;
using gesture_scenes::unit_cells;

// Three cells in an L: the boundary turns a concave corner at (1, 1)
// between (2, 1) and (1, 2).
editmesh::Mesh l_of_three_cells() { return unit_cells({{0, 0}, {1, 0}, {0, 1}}); }

// A row of three cells along the bottom and a column of two more up its
// right end: the inner boundary runs (0, 1) (1, 1) (2, 1) (2, 2) (2, 3).
editmesh::Mesh l_band() { return unit_cells({{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}}); }

// The mesh over a flat target of half side `half`, seen from high enough
// to show the band whole.
void show_l_band(ToolHarness& h, float half = 4.0f, editmesh::Mesh mesh = l_band()) {
    h.show_flat(std::move(mesh), {1.5f, 1.5f, 9.0f});
    h.object().target = gesture_scenes::flat_target(half);
    h.refresh();
}

std::optional<editmesh::VertexId> vertex_at(const editmesh::Mesh& mesh, Vec3 p) {
    for (editmesh::VertexId v = 0; v < mesh.vdata.positions.size(); ++v) {
        const Vec3 q = mesh.vdata.positions[v];
        if (std::fabs(q.x - p.x) < 1e-4f && std::fabs(q.y - p.y) < 1e-4f && std::fabs(q.z - p.z) < 1e-4f) return v;
    }
    return std::nullopt;
}

struct Built {
    std::uint32_t faces = 0;
    std::uint32_t vertices = 0;
};

// Recognises the stroke with the gesture alone and executes it; the face
// and vertex counts afterwards, none when the stroke is not recognised or
// the execute fails.
std::optional<Built> recognise_and_build(ToolHarness& h, std::unique_ptr<Gesture> gesture,
                                         const std::vector<Vec3>& corners) {
    auto won = recognise_gesture(h.model(), stroke_through(h, corners), one_gesture(std::move(gesture)),
                                 h.view_cache());
    if (!won || !execute_gesture(h.model(), *won->gesture, won->stroke)) return std::nullopt;
    const editmesh::Mesh& mesh = h.object().editmesh.source_mesh;
    test_support::expect_valid(mesh);
    return Built{mesh.face_count(), mesh.vertex_count()};
}

TEST(BuildQuadCornerN, AStrokeCompletingABoundaryCornerAddsTheQuad) {
    ToolHarness h;
    show_over_flat_target(h, l_of_three_cells());
    // A short dab ending where the corner's parallelogram closes.
    const auto built = recognise_and_build(h, std::make_unique<BuildQuadCornerN>(), {{2.3f, 2.25f, 0}, {2, 2, 0}});
    ASSERT_TRUE(built);
    EXPECT_EQ(built->faces, 4u);
    EXPECT_EQ(built->vertices, 9u);
    const editmesh::Mesh& mesh = h.object().editmesh.source_mesh;
    const auto face = test_support::face_vertices(mesh, 3);
    ASSERT_EQ(face.size(), 4u);
    for (const Vec3 corner : {Vec3{2, 1, 0}, Vec3{1, 1, 0}, Vec3{1, 2, 0}}) {
        EXPECT_NE(std::ranges::find(face, *vertex_at(mesh, corner)), face.end()) << corner.x << "," << corner.y;
    }
    EXPECT_NEAR(mesh.vdata.positions[8].x, 2.0f, 0.02f);
    EXPECT_NEAR(mesh.vdata.positions[8].y, 2.0f, 0.02f);
}

TEST(BuildQuadCornerN, RefusesQuadsFarFromSquareAndStrokesOnVertices) {
    ToolHarness h;
    show_over_flat_target(h, l_of_three_cells());
    const std::vector<std::pair<const char*, std::vector<Vec3>>> strokes = {
        {"a corner of 60 degrees", {{1.6f, 2.3f, 0}, {1.5f, 1.866f, 0}}},
        {"a corner of 117 degrees", {{2.8f, 2.3f, 0}, {2.5f, 2.0f, 0}}},
        {"ending on a vertex", {{2.3f, 1.3f, 0}, {2, 1, 0}}},
    };
    for (const auto& [what, corners] : strokes) {
        EXPECT_FALSE(BuildQuadCornerN().test(h.model(), corners_stroke(h, corners))) << what;
    }
    EXPECT_TRUE(BuildQuadCornerN().test(h.model(), corners_stroke(h, {{2.3f, 2.25f, 0}, {2, 2, 0}})));
}

TEST(BuildGrid2, AStrokeRoundTheLFillsItWithAGrid) {
    ToolHarness h;
    show_l_band(h);
    // From (0, 1) up to the free corner (0, 3), then across to (2, 3).
    const auto built = recognise_and_build(h, std::make_unique<BuildGrid2>(), {{0, 1, 0}, {0, 3, 0}, {2, 3, 0}});
    ASSERT_TRUE(built);
    EXPECT_EQ(built->faces, 5u + 4u) << "two rows of two quads";
    EXPECT_EQ(built->vertices, 12u + 4u);
    const editmesh::Mesh& mesh = h.object().editmesh.source_mesh;
    for (const Vec3 p : {Vec3{0, 2, 0}, Vec3{1, 2, 0}, Vec3{0, 3, 0}, Vec3{1, 3, 0}}) {
        bool found = false;
        for (editmesh::VertexId v = 12; v < mesh.vertex_count(); ++v) {
            const Vec3 q = mesh.vdata.positions[v];
            found = found || (std::fabs(q.x - p.x) < 0.05f && std::fabs(q.y - p.y) < 0.05f);
        }
        EXPECT_TRUE(found) << "a new vertex near " << p.x << "," << p.y;
    }
}

TEST(BuildGrid2, RefusesShortPathsAndPathsWithoutACorner) {
    struct Case {
        const char* what;
        editmesh::Mesh mesh;
        std::vector<Vec3> corners;
    };
    std::vector<Case> cases;
    cases.push_back({"three path vertices", l_band(), {{1, 1, 0}, {1, 2, 0}, {2, 2, 0}}});
    cases.push_back(
        {"a straight path", unit_cells({{0, 0}, {1, 0}, {2, 0}, {3, 0}}), {{0, 1, 0}, {2, 2.5f, 0}, {4, 1, 0}}});
    cases.push_back({"the first leg heading for the corner", l_band(), {{0, 1, 0}, {1.6f, 1.6f, 0}, {2, 3, 0}}});
    for (Case& c : cases) {
        ToolHarness h;
        show_l_band(h, 4.0f, std::move(c.mesh));
        EXPECT_FALSE(BuildGrid2().test(h.model(), corners_stroke(h, c.corners))) << c.what;
    }
}

TEST(BuildGrid2, AGridThatFailsPartWayLeavesTheMeshAsItWas) {
    ToolHarness h;
    // The target stops short of the grid's second row (y = 3).
    show_l_band(h, 2.6f);
    auto won = recognise_gesture(h.model(), stroke_through(h, {{0, 1, 0}, {0, 2.55f, 0}, {2, 3, 0}}),
                                 one_gesture(std::make_unique<BuildGrid2>()), h.view_cache());
    ASSERT_TRUE(won);
    won->stroke.points[1].position = gesture_scenes::pixel_of(h, {0, 3, 0});
    const std::vector<std::uint8_t> before = h.edit_mesh_bytes();
    EXPECT_FALSE(execute_gesture(h.model(), *won->gesture, won->stroke));
    EXPECT_EQ(h.edit_mesh_bytes(), before);
    EXPECT_EQ(h.object().editmesh.source_mesh.vertex_count(), 12u) << "no orphan vertices";
    EXPECT_EQ(h.object().editmesh.source_mesh.face_count(), 5u) << "no faces of the first row";
}

// A tube of radius 1 along the x axis from x = 0 to x = 2 (rings of
// eight at x = 0, 1, 2; vertex 2 of each ring on top, z = 1) seen from
// above, inside a longer tube target from x = -1 to x = 4.
editmesh::Mesh tube_along_x() {
    editmesh::Mesh mesh = test_support::cylinder(8, 2);
    for (Vec3& p : mesh.vdata.positions) p = {p.z, p.x, p.y};
    return mesh;
}

target::Target tube_target() {
    std::vector<target::Vec3> corners;
    constexpr int kSegments = 32;
    const auto at = [](int i, float x) {
        const double angle = 2.0 * std::numbers::pi * i / kSegments;
        return target::Vec3{x, static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
    };
    for (int i = 0; i < kSegments; ++i) {
        const target::Vec3 a = at(i, -1), b = at(i + 1, -1), c = at(i + 1, 4), d = at(i, 4);
        corners.insert(corners.end(), {a, b, c, a, c, d});
    }
    return test_support::mesh_target({test_support::triangle_piece(corners)});
}

void show_tube(ToolHarness& h) {
    h.show_flat(tube_along_x(), {1.0f, 0.0f, 8.0f});
    h.object().target = tube_target();
    h.refresh();
}

// Across the tube just inside its open end at x = 2.
const std::vector<Vec3> kAcrossTheEnd = {{1.9f, -1.8f, 0}, {1.9f, 1.8f, 0}};

TEST(Contours, AStrokeAcrossTheTubeAddsARingOfQuadsToItsEnd) {
    ToolHarness h;
    show_tube(h);
    const auto built = recognise_and_build(h, std::make_unique<Contours>(), kAcrossTheEnd);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->faces, 16u + 8u);
    EXPECT_EQ(built->vertices, 24u + 8u);
    const editmesh::Mesh& mesh = h.object().editmesh.source_mesh;
    // The crossing's pixel meets the tube's top (7 below the camera, the
    // stroke's plane 8 below it) at x = 1 + 0.9 * 7 / 8.
    for (editmesh::VertexId v = 24; v < 32; ++v) {
        EXPECT_NEAR(mesh.vdata.positions[v].x, 1.7875f, 0.01f) << "the new ring lies in the crossing's plane";
    }
    // The old open end (ring x = 2) now has faces on both sides.
    for (editmesh::VertexId v = 16; v < 24; ++v) {
        const auto e = mesh.topology.find_edge(v, 16 + (v - 16 + 1) % 8);
        ASSERT_TRUE(e);
        EXPECT_FALSE(mesh.topology.halfedge_is_boundary(2 * *e) || mesh.topology.halfedge_is_boundary(2 * *e + 1));
    }
}

TEST(Contours, RefusesStrokesThatDoNotCrossTheTube) {
    ToolHarness h;
    show_tube(h);
    const std::vector<std::pair<const char*, std::vector<Vec3>>> strokes = {
        {"along the tube", {{-0.5f, 1.2f, 0}, {3.5f, 1.2f, 0}}},
        {"across, far from its ends", {{1.0f, -1.8f, 0}, {1.0f, 1.8f, 0}}},
        {"starting on the tube", {{1.9f, 0.0f, 0}, {1.9f, 1.8f, 0}}},
    };
    for (const auto& [what, corners] : strokes) {
        EXPECT_FALSE(Contours().test(h.model(), corners_stroke(h, corners))) << what;
    }
}

TEST(Contours, AContourThatFailsPartWayLeavesTheMeshAsItWas) {
    ToolHarness h;
    show_tube(h);
    auto won = recognise_gesture(h.model(), stroke_through(h, kAcrossTheEnd), one_gesture(std::make_unique<Contours>()),
                                 h.view_cache());
    ASSERT_TRUE(won);
    ASSERT_TRUE(execute_gesture(h.model(), *won->gesture, won->stroke));
    // The same ring again: its copies are made, then the first face is
    // refused (the loop's edges have faces on both sides now).
    const std::vector<std::uint8_t> before = h.edit_mesh_bytes();
    EXPECT_FALSE(execute_gesture(h.model(), *won->gesture, won->stroke));
    EXPECT_EQ(h.edit_mesh_bytes(), before);
    EXPECT_EQ(h.object().editmesh.source_mesh.vertex_count(), 32u) << "no orphan vertices";
}

// Each stroke of the tests above, offered to the whole list of the
// retopology view, is the gesture it was drawn for: no gesture earlier in
// the list takes it. The one exception is the stroke across a tube's end:
// InsertLoop, earlier in the list, takes a chord that crosses a quad's edge
// steeply, so there it inserts a loop rather than adding a ring.
TEST(RetopologyGestureList, EachFixtureStrokeIsItsOwnGesture) {
    struct Case {
        const char* expected;
        std::function<void(ToolHarness&)> show;
        std::vector<Vec3> corners;
    };
    const std::vector<Case> cases = {
        {"BuildQuadCornerN", [](ToolHarness& h) { show_over_flat_target(h, l_of_three_cells()); },
         {{2.3f, 2.25f, 0}, {2, 2, 0}}},
        {"BuildGrid2", [](ToolHarness& h) { show_l_band(h); }, {{0, 1, 0}, {0, 3, 0}, {2, 3, 0}}},
        {"InsertLoop", show_tube, kAcrossTheEnd},
        {"MergeCollapse",
         [](ToolHarness& h) { show_over_flat_target(h, unit_cells({{0, 0}, {1, 0}, {0, 1}, {1, 1}})); },
         {{1, 0, 0}, {1, 1, 0}, {1, 0.02f, 0}}},
    };
    for (const Case& c : cases) {
        ToolHarness h;
        c.show(h);
        const auto won = recognise_gesture(h.model(), stroke_through(h, c.corners), gesture_list_for_viewport(2, {}),
                                           h.view_cache());
        ASSERT_TRUE(won) << c.expected;
        EXPECT_EQ(won->gesture->name(), std::string_view(c.expected));
    }
}

}  // namespace build_gestures_multi_test
}  // namespace tv::tools
