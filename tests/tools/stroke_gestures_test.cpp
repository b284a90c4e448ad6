// The stroke gesture recogniser and the build gestures, on flat scenes seen
// from above with a flat target in the plane of the edit mesh.

#include <gtest/gtest.h>

#include "document/update/camera_math.h"
#include "support/mesh_builders.h"
#include "support/target_shapes.h"
#include "tools/build_gestures.h"
#include "tools/stroke_gestures.h"
#include "tools/support/gesture_scenes.h"
#include "tools/support/tool_harness.h"

namespace tv::tools {
namespace stroke_gestures_test {

using base::Vec2;
using base::Vec3;
using harness::ToolHarness;

using gesture_scenes::corners_stroke;
using gesture_scenes::one_gesture;
using gesture_scenes::pixel_of;
using gesture_scenes::show_over_flat_target;
using gesture_scenes::stroke_through;

// Answers its test as told and counts the calls.
class CountingGesture final : public Gesture {
public:
    // The counter is the caller's int held by reference, so a test can read it after the gesture
    // has moved into a list. It must outlive the gesture and its clones. The name is a view as
    // well, which holds here because the tests pass string literals.
    CountingGesture(std::string_view name, bool accepts, int& tests) : name_(name), accepts_(accepts), tests_(tests) {}
    std::string_view name() const override { return name_; }
    // A clone shares its source's counter, so a test asked of either one lands in the same count.
    std::unique_ptr<Gesture> clone_box() const override {
        return std::make_unique<CountingGesture>(name_, accepts_, tests_);
    }
    // Counts before answering, so a refusal is counted just as an acceptance is.
    bool test(const document::Model&, const GestureStroke&) override {
        ++tests_;
        return accepts_;
    }
    // Reports success with the model untouched: the tests using this gesture look at recognition
    // and do not execute it.
    bool execute(document::Model&, const GestureStroke&) override { return true; }

private:
    std::string_view name_;
    bool accepts_;
    int& tests_;
};

// A closed stroke left of the unit square at the origin, inside the view;
// it ends short of its start as a drawn stroke does (a stroke ending
// exactly on its start crosses itself there).
const std::vector<Vec3> kLooseSquare = {{-1.5f, 0, 0}, {-0.5f, 0, 0}, {-0.5f, 1, 0}, {-1.5f, 1, 0}, {-1.5f, 0.15f, 0}};

// The corner case in numbers: the chord from (0, 0) to (10, 10) passes about 7.1 from (10, 0), so
// that point stays. (5, 0.1) is then 0.1 from the chord (0, 0)-(10, 0) and (10, 5) lies on the
// chord (10, 0)-(10, 10); both are under the tolerance of 1 and go.
TEST(SimplifyStroke, KeepsTheEndsAndOnlyThePointsBeyondTheTolerance) {
    struct Case {
        const char* what;
        std::vector<Vec2> points;
        float tolerance;
        std::vector<Vec2> expected;
    };
    // Two cases fix how distance is measured. (5, 2) is exactly 2 from its chord and stays, so a
    // point is dropped only when strictly nearer than the tolerance. (14, 0) is on the line
    // through (0, 0) and (10, 0) but 4 past the end, so the distance is to the segment, not to the
    // infinite line. Three equal points give two, because both ends stay even when they coincide
    // and the chord has no length.
    const std::vector<Case> cases = {
        {"empty", {}, 1.0f, {}},
        {"one point", {{3, 4}}, 1.0f, {{3, 4}}},
        {"all equal", {{5, 5}, {5, 5}, {5, 5}}, 0.2f, {{5, 5}, {5, 5}}},
        {"nearly straight", {{0, 0}, {5, 0.5f}, {10, 0}}, 1.0f, {{0, 0}, {10, 0}}},
        {"a corner", {{0, 0}, {5, 0.1f}, {10, 0}, {10, 5}, {10, 10}}, 1.0f, {{0, 0}, {10, 0}, {10, 10}}},
        {"distance exactly the tolerance is kept", {{0, 0}, {5, 2}, {10, 0}}, 2.0f, {{0, 0}, {5, 2}, {10, 0}}},
        {"beyond the chord's end", {{0, 0}, {14, 0}, {10, 0}}, 1.0f, {{0, 0}, {14, 0}, {10, 0}}},
    };
    for (const Case& c : cases) {
        const auto got = simplify_stroke(c.points, c.tolerance);
        // The sizes must agree before the loop, which indexes the expected points by the result's
        // length.
        ASSERT_EQ(got.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < got.size(); ++i) {
            // Exact comparison is right here: the kept points are input points passed through, not
            // computed ones.
            EXPECT_EQ(got[i].x, c.expected[i].x) << c.what << " point " << i;
            EXPECT_EQ(got[i].y, c.expected[i].y) << c.what << " point " << i;
        }
    }
}

TEST(RecogniseGesture, TestsInListOrderAndTheFirstAcceptingGestureWins) {
    ToolHarness h;
    // One counter per gesture shows how far down the list the search went.
    int first = 0, second = 0, third = 0;
    GestureList list;
    list.push_back(std::make_unique<CountingGesture>("Refuses", false, first));
    list.push_back(std::make_unique<CountingGesture>("Accepts", true, second));
    list.push_back(std::make_unique<CountingGesture>("AlsoAccepts", true, third));
    // The middle point is 30 px off the chord between the ends, enough for the finest
    // simplification to keep all three points.
    const std::vector<Vec2> stroke = {{100, 100}, {150, 130}, {200, 100}};
    const auto won = recognise_gesture(h.model(), stroke, list, h.view_cache());
    ASSERT_TRUE(won);
    EXPECT_EQ(won->gesture->name(), "Accepts");
    EXPECT_EQ(won->stroke.raw_points.size(), 3u);
    EXPECT_EQ(won->stroke.points.size(), 3u) << "the finest simplification is tried first";
    // The refusing gesture is asked once and the next one accepts in the same round, so the search
    // stops there: it neither reaches the third gesture nor comes back with a coarser stroke.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(third, 0);
}

TEST(RecogniseGesture, HowOftenARefusingGestureIsAsked) {
    ToolHarness h;
    struct Case {
        const char* what;
        std::vector<Vec2> stroke;
        int tests;
    };
    // The counts are products: five pick settings times the distinct point counts the stroke
    // passes through as it is simplified. The bent stroke gives 5 x 2 = 10. A simplification that
    // leaves the same number of points as the one before is not tested again, and a change to the
    // number of pick settings changes both non-zero counts.
    const std::vector<Case> cases = {
        {"empty stroke: never", {}, 0},
        {"two points: once per pick setting", {{10, 10}, {300, 40}}, 5},
        // Three points stay three until the tolerance passes the bend (100
        // px): every pick setting tests three points once and two points once.
        {"a bent stroke: once per distinct point count", {{0, 0}, {100, 100}, {200, 0}}, 10},
    };
    for (const Case& c : cases) {
        // Fresh for each case and declared before the list, whose gesture holds a reference to it.
        int tests = 0;
        const GestureList list = one_gesture(std::make_unique<CountingGesture>("Refuses", false, tests));
        EXPECT_FALSE(recognise_gesture(h.model(), c.stroke, list, h.view_cache())) << c.what;
        EXPECT_EQ(tests, c.tests) << c.what;
    }
}

TEST(RecogniseGesture, TestLinesAreDebugOutputOffByDefault) {
    ToolHarness h;
    int tests = 0;
    const GestureList list = one_gesture(std::make_unique<CountingGesture>("Refuses", false, tests));
    const std::vector<Vec2> stroke = {{10, 10}, {300, 40}};
    // Each capture has to be fetched before the next begins, since googletest allows one stdout
    // capture at a time. The first run passes no options, so the comparison with an empty string
    // also catches any other output.
    testing::internal::CaptureStdout();
    (void)recognise_gesture(h.model(), stroke, list, h.view_cache());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    (void)recognise_gesture(h.model(), stroke, list, h.view_cache(), {.trace = true});
    // Searches for the line instead of comparing the whole output, because the refused stroke is
    // tested once per pick setting and prints more than once.
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Testing gesture: 2 -> Refuses"), std::string::npos);
}

TEST(RecogniseGesture, StrokePointsFindVerticesFacesAndTheTarget) {
    ToolHarness h;
    // The grid has nine vertices with id y * 3 + x, so (2, 2) is vertex 8 and the interior vertex
    // (1, 1) is 4. With the target size given as 3, the point at x = 3.5 falls off the target as
    // well as off the mesh.
    show_over_flat_target(h, test_support::grid(2, 2), 3.0f);
    const Vec2 corner = pixel_of(h, {2, 2, 0});
    const Vec2 inside = pixel_of(h, {0.5f, 0.5f, 0});
    const Vec2 off_target = pixel_of(h, {3.5f, 1, 0});
    const std::vector<Vec2> points = {corner, inside, off_target};
    const auto interior = pixel_of(h, {1, 1, 0});
    // Three pixels beside the vertex and not on it, so finding vertex 4 shows that the pick radius
    // is at work.
    const std::vector<Vec2> near_interior = {interior + Vec2{3, 0}};

    // The same list is passed for both point arguments: nothing is simplified, and each result can
    // be matched to its input by index.
    const GestureStroke any = resolve_stroke(h.model(), points, points, h.view_cache(), kGestureSearchTable[0]);
    ASSERT_EQ(any.points.size(), 3u);
    EXPECT_EQ(any.points[0].vertex, 8u);
    EXPECT_EQ(any.points[1].face, 0u);
    EXPECT_FALSE(any.points[2].face);
    EXPECT_TRUE(any.points[1].on_target);
    EXPECT_FALSE(any.points[2].on_target);
    // The summary flags follow from the three points: the one inside face 0 is enough for "any",
    // while the one off the target spoils both "all" flags.
    EXPECT_TRUE(any.any_over_face);
    EXPECT_FALSE(any.all_over_faces);
    EXPECT_FALSE(any.all_on_target);

    const auto all = resolve_stroke(h.model(), near_interior, near_interior, h.view_cache(), kGestureSearchTable[0]);
    EXPECT_EQ(all.points[0].vertex, 4u);
    const auto boundary =
        resolve_stroke(h.model(), near_interior, near_interior, h.view_cache(), kGestureSearchTable[3]);
    // Compared with "not 4" and not with "empty", so the check stands whether the pick finds
    // nothing or some other vertex.
    EXPECT_NE(boundary.points[0].vertex, 4u) << "the boundary-only settings skip interior vertices";
}

// The listed unit cells of a grid two cells wide and `rows` high; vertex
// (x, y) has id y * 3 + x.
editmesh::Mesh grid_cells(std::uint32_t rows, std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> cells) {
    // Adds the full lattice of vertices first, including those no cell uses. A left-out corner
    // cell therefore leaves a free vertex behind, such as (2, 2) with id 8 in the corner grid,
    // which a gesture can pick up without adding one.
    editmesh::Mesh mesh;
    for (std::uint32_t y = 0; y <= rows; ++y) {
        for (std::uint32_t x = 0; x <= 2; ++x) mesh.add_vertex({static_cast<float>(x), static_cast<float>(y), 0});
    }
    const auto id = [](std::uint32_t x, std::uint32_t y) { return y * 3 + x; };
    for (const auto& [x, y] : cells) {
        // The corners run counter-clockwise seen from +z, alike for each cell, so neighbouring
        // cells use their shared edge in opposite directions. Faces are numbered in the order the
        // cells are listed, which is why the tests can name the next face by index.
        EXPECT_TRUE(mesh.add_face({id(x, y), id(x + 1, y), id(x + 1, y + 1), id(x, y + 1)}));
    }
    return mesh;
}

// A 2 x 3 grid without its middle right cell: the hole's right side is open.
editmesh::Mesh grid_with_notch() { return grid_cells(3, {{0, 0}, {1, 0}, {0, 1}, {0, 2}, {1, 2}}); }

// A 2 x 2 grid without its top right cell: (1, 1) is a concave boundary
// corner between (2, 1) and (1, 2).
editmesh::Mesh grid_with_corner() { return grid_cells(2, {{0, 0}, {1, 0}, {0, 1}}); }

TEST(CornerGestures, StrokesAroundABoundaryCornerFillIt) {
    struct Case {
        const char* what;
        std::unique_ptr<Gesture> gesture;
        std::vector<Vec3> corners;
        std::size_t face_corners;
        std::uint32_t new_vertices;
    };
    // Filled by push_back because a case owns its gesture through a unique_ptr: an initializer
    // list would have to copy it.
    std::vector<Case> cases;
    // (2, 1) is vertex 5 and (1, 2) is vertex 7. Both neighbour vertex 4 at (1, 1), so the
    // triangle is made of 4, 5 and 7 and needs no new vertex.
    cases.push_back({"BuildTri1: straight across", std::make_unique<BuildTri1>(), {{2, 1, 0}, {1, 2, 0}}, 3, 0});
    // The grid's free vertex at (2, 2) is the quad's middle corner.
    cases.push_back(
        {"BuildQuad2: round the gap", std::make_unique<BuildQuad2>(), {{2, 1, 0}, {2, 2, 0}, {1, 2, 0}}, 4, 0});
    // Not const, since the gesture is moved out of the case. Each case gets its own harness
    // because executing changes the mesh.
    for (Case& c : cases) {
        ToolHarness h;
        show_over_flat_target(h, grid_with_corner());
        // The gesture list is a temporary that ends with this statement, yet the gesture is
        // executed below. The test thus relies on the result keeping its own gesture and not
        // pointing into the list.
        const auto won = recognise_gesture(h.model(), stroke_through(h, c.corners), one_gesture(std::move(c.gesture)),
                                           h.view_cache());
        ASSERT_TRUE(won) << c.what;
        ASSERT_TRUE(execute_gesture(h.model(), *won->gesture, won->stroke)) << c.what;
        const editmesh::Mesh& mesh = h.object().editmesh.source_mesh;
        ASSERT_EQ(mesh.face_count(), 4u) << c.what;
        EXPECT_EQ(mesh.vertex_count(), 9u + c.new_vertices) << c.what;
        // Three cells were built, so the added face has index 3.
        const auto face = test_support::face_vertices(mesh, 3);
        EXPECT_EQ(face.size(), c.face_corners) << c.what;
        EXPECT_NE(std::ranges::find(face, 4u), face.end()) << c.what << ": the corner (1, 1) is used";
        test_support::expect_valid(mesh);
    }
}

TEST(CornerGestures, RefusedStrokes) {
    ToolHarness h;
    // One scene serves all the cases: the tests take the model as const and nothing is executed.
    show_over_flat_target(h, grid_with_corner());
    // Without captures, the lambdas convert to the plain function pointer in the case table. They
    // call the gesture's test directly, so a refusal concerns this very stroke and not a
    // simplified form of it.
    const auto tri1 = [](const document::Model& m, const GestureStroke& s) { return BuildTri1().test(m, s); };
    const auto quad2 = [](const document::Model& m, const GestureStroke& s) { return BuildQuad2().test(m, s); };
    struct Case {
        const char* what;
        bool (*test)(const document::Model&, const GestureStroke&);
        std::vector<Vec3> corners;
    };
    // (2, 0) has the neighbours 1 and 5 and (0, 2) has 3 and 7, so no vertex joins them. (1.5,
    // 1.5) is on the line from (2, 1) to (1, 2), so that turn has no bend. The leg to (1.2, 1.05)
    // runs within 4 degrees of the edge to the corner (1, 1), where a quad's side would nearly
    // fall on that edge.
    const std::vector<Case> cases = {
        {"Tri1: no shared corner", tri1, {{2, 0, 0}, {0, 2, 0}}},
        {"Tri1: the same vertex twice", tri1, {{2, 1, 0}, {2, 1, 0}}},
        {"Quad2: a flat turn", quad2, {{2, 1, 0}, {1.5f, 1.5f, 0}, {1, 2, 0}}},
        {"Quad2: a leg heading at the corner", quad2, {{2, 1, 0}, {1.2f, 1.05f, 0}, {1, 2, 0}}},
    };
    for (const Case& c : cases) EXPECT_FALSE(c.test(h.model(), corners_stroke(h, c.corners))) << c.what;
}

TEST(BuildQuad1, AStraightStrokeBetweenOpenVerticesClosesTheNotch) {
    ToolHarness h;
    show_over_flat_target(h, grid_with_notch());
    const GestureList list = one_gesture(std::make_unique<BuildQuad1>());
    const auto won = recognise_gesture(h.model(), stroke_through(h, {{2, 1, 0}, {2, 2, 0}}), list, h.view_cache());
    ASSERT_TRUE(won);
    // Read before executing, to compare with the count afterwards: the notch is closed with
    // vertices the grid already has.
    const std::uint32_t vertices = h.object().editmesh.source_mesh.vertex_count();
    ASSERT_TRUE(execute_gesture(h.model(), *won->gesture, won->stroke));
    const editmesh::Mesh& mesh = h.object().editmesh.source_mesh;
    EXPECT_EQ(mesh.face_count(), 6u);
    EXPECT_EQ(mesh.vertex_count(), vertices);
    // Face 5 is the new one after the five cells. Its corners are (1, 1), (2, 1), (2, 2) and (1,
    // 2); either direction round is accepted, so the test does not fix the winding.
    EXPECT_TRUE(test_support::same_cycle(test_support::face_vertices(mesh, 5), {4, 5, 8, 7}) ||
                test_support::same_cycle(test_support::face_vertices(mesh, 5), {7, 8, 5, 4}));
    test_support::expect_valid(mesh);
}

TEST(BuildQuad1, RefusesStrokesThatAreNotBesideAnOpenEdge) {
    ToolHarness h;
    show_over_flat_target(h, grid_with_notch());
    const GestureList list = one_gesture(std::make_unique<BuildQuad1>());
    const std::vector<std::vector<Vec3>> strokes = {
        {{2, 0, 0}, {2, 3, 0}},     // its middle lies over the mesh
        {{2, 1, 0}, {2, 1.3f, 0}},  // shorter than 80 px
        {{0, 3, 0}, {2, 3, 0}},     // along the top: no open edge beside it
    };
    // These go through the whole recogniser, so the gesture has to refuse at every pick setting
    // and simplification tried, not just for the raw corners.
    for (const auto& corners : strokes) {
        EXPECT_FALSE(recognise_gesture(h.model(), stroke_through(h, corners), list, h.view_cache()))
            << corners.front().x << "," << corners.front().y;
    }
}

TEST(BuildQuad4, AClosedStrokeBesideTheMeshBuildsOneLooseQuad) {
    ToolHarness h;
    show_over_flat_target(h, test_support::grid(1, 1));
    const GestureList list = one_gesture(std::make_unique<BuildQuad4>());
    const std::vector<Vec3> square = kLooseSquare;
    // The stroke has five points but makes four corners: the last, at (-1.5, 0.15), comes back
    // near the start and closes the loop.
    const auto won = recognise_gesture(h.model(), stroke_through(h, square), list, h.view_cache());
    ASSERT_TRUE(won);
    ASSERT_TRUE(execute_gesture(h.model(), *won->gesture, won->stroke));
    const editmesh::Mesh& mesh = h.object().editmesh.source_mesh;
    EXPECT_EQ(mesh.face_count(), 2u);
    EXPECT_EQ(mesh.vertex_count(), 8u);
    // The grid has vertices 0 to 3, so 4 is the first new one and sits where the stroke began. The
    // tolerance allows for the way through pixels and back onto the target.
    EXPECT_NEAR(mesh.vdata.positions[4].x, -1.5f, 0.02f);
    EXPECT_NEAR(mesh.vdata.positions[4].y, 0.0f, 0.02f);
    test_support::expect_valid(mesh);
}

TEST(BuildQuad4, RefusesFigureEightsSmallLoopsAndLoneLoopsOverFaces) {
    ToolHarness h;
    show_over_flat_target(h, test_support::grid(2, 2));
    // The figure eight's first and third legs cross at (-1, 0.5). The small loop is the same shape
    // with sides of 0.1 in place of 1. The last loop circles the centre vertex (1, 1) with its
    // corners inside the four cells.
    const std::vector<std::pair<const char*, std::vector<Vec3>>> strokes = {
        {"figure eight", {{-1.5f, 0, 0}, {-0.5f, 1, 0}, {-0.5f, 0, 0}, {-1.5f, 1, 0}, {-1.5f, 0.15f, 0}}},
        {"too small", {{-1.5f, 0, 0}, {-1.4f, 0, 0}, {-1.4f, 0.1f, 0}, {-1.5f, 0.1f, 0}, {-1.5f, 0.02f, 0}}},
        {"over the faces",
         {{0.35f, 0.35f, 0}, {1.65f, 0.35f, 0}, {1.65f, 1.65f, 0}, {0.35f, 1.65f, 0}, {0.35f, 0.5f, 0}}},
    };
    for (const auto& [what, corners] : strokes) {
        EXPECT_FALSE(BuildQuad4().test(h.model(), corners_stroke(h, corners))) << what;
    }
    // The loose loop itself is accepted at the same pick setting.
    EXPECT_TRUE(BuildQuad4().test(h.model(), corners_stroke(h, kLooseSquare)));
}

TEST(BuildQuad3, AStrokeOutFromAnEdgeAndBackBuildsAQuadOnIt) {
    ToolHarness h;
    show_over_flat_target(h, test_support::grid(1, 1));
    const GestureList list = one_gesture(std::make_unique<BuildQuad3>());
    // Out from (1, 0) and back to (1, 1): the grid's right edge.
    const auto won = recognise_gesture(h.model(), stroke_through(h, {{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}}), list,
                                       h.view_cache());
    ASSERT_TRUE(won);
    ASSERT_TRUE(execute_gesture(h.model(), *won->gesture, won->stroke));
    const editmesh::Mesh& mesh = h.object().editmesh.source_mesh;
    EXPECT_EQ(mesh.face_count(), 2u);
    EXPECT_EQ(mesh.vertex_count(), 6u);
    // Vertices 1 and 3 are (1, 0) and (1, 1), the ends of the stroke. The quad is built on their
    // edge, so two of its corners exist already and 4 + 2 = 6 vertices result.
    EXPECT_TRUE(mesh.topology.find_edge(1, 3).has_value());
    EXPECT_EQ(test_support::face_vertices(mesh, 1).size(), 4u);
    test_support::expect_valid(mesh);
}

TEST(BuildQuad3, RefusesStrokesNotEndingOnOneEdge) {
    ToolHarness h;
    show_over_flat_target(h, test_support::grid(2, 2));
    // (2, 0) and (2, 2) have (2, 1) between them, so two edges join them and not one. (2.5, 1.5)
    // is on the line from (2, 1) to (3, 2), which makes a straight corner. In the last case the
    // first and third legs cross at (2.5, 1.5).
    const std::vector<std::pair<const char*, std::vector<Vec3>>> strokes = {
        {"ends not joined", {{2, 0, 0}, {3, 0, 0}, {3, 2, 0}, {2, 2, 0}}},
        {"a flat turn", {{2, 1, 0}, {2.5f, 1.5f, 0}, {3, 2, 0}, {2, 2, 0}}},
        {"legs crossing", {{2, 1, 0}, {3, 2, 0}, {3, 1, 0}, {2, 2, 0}}},
    };
    for (const auto& [what, corners] : strokes) {
        EXPECT_FALSE(BuildQuad3().test(h.model(), corners_stroke(h, corners))) << what;
    }
    // The same shape without those defects, on the edge (2, 1)-(2, 2), is accepted, so the
    // refusals above are not due to the scene.
    EXPECT_TRUE(BuildQuad3().test(h.model(), corners_stroke(h, {{2, 1, 0}, {3, 1, 0}, {3, 2, 0}, {2, 2, 0}})));
}

TEST(BuildTriangles, AcceptedStrokesBuildOneTriangle) {
    struct Case {
        const char* what;
        std::unique_ptr<Gesture> gesture;
        std::vector<Vec3> corners;
        std::uint32_t new_vertices;
    };
    std::vector<Case> cases;
    cases.push_back(
        {"out from an edge and back", std::make_unique<BuildTri2>(), {{1, 0, 0}, {2, 0.5f, 0}, {1, 1, 0}}, 1});
    // The fourth point closes the loop near its start, so three corners are left. All are new: 4 +
    // 3 = 7 vertices, against 4 + 1 = 5 for the triangle built on the right edge.
    cases.push_back({"a loose closed loop",
                     std::make_unique<BuildTri3>(),
                     {{-1.5f, 0, 0}, {-0.5f, 0, 0}, {-1, 1, 0}, {-1.5f, 0.15f, 0}},
                     3});
    for (Case& c : cases) {
        ToolHarness h;
        show_over_flat_target(h, test_support::grid(1, 1));
        const auto won = recognise_gesture(h.model(), stroke_through(h, c.corners), one_gesture(std::move(c.gesture)),
                                           h.view_cache());
        ASSERT_TRUE(won) << c.what;
        ASSERT_TRUE(execute_gesture(h.model(), *won->gesture, won->stroke)) << c.what;
        const editmesh::Mesh& mesh = h.object().editmesh.source_mesh;
        EXPECT_EQ(mesh.face_count(), 2u) << c.what;
        EXPECT_EQ(mesh.vertex_count(), 4u + c.new_vertices) << c.what;
        EXPECT_EQ(test_support::face_vertices(mesh, 1).size(), 3u) << c.what;
        test_support::expect_valid(mesh);
    }
}

TEST(BuildTriangles, RefusedStrokes) {
    ToolHarness h;
    show_over_flat_target(h, test_support::grid(2, 2));
    struct Case {
        const char* what;
        bool (*test)(const document::Model&, const GestureStroke&);
        std::vector<Vec3> corners;
    };
    const auto tri2 = [](const document::Model& m, const GestureStroke& s) { return BuildTri2().test(m, s); };
    const auto tri3 = [](const document::Model& m, const GestureStroke& s) { return BuildTri3().test(m, s); };
    // The edge from (1, 1) to (2, 1) already has a cell on both sides, so there is no room for
    // another face on it. In the straight joint case, (-1, 0) lies between its neighbours on one
    // line.
    const std::vector<Case> cases = {
        {"Tri2: ends not joined", tri2, {{2, 0, 0}, {3, 1, 0}, {2, 2, 0}}},
        {"Tri2: an interior vertex", tri2, {{1, 1, 0}, {3, 1.5f, 0}, {2, 1, 0}}},
        {"Tri3: over the faces", tri3, {{0.35f, 0.35f, 0}, {1.65f, 0.35f, 0}, {1, 1.65f, 0}, {0.35f, 0.5f, 0}}},
        {"Tri3: a straight joint", tri3, {{-1.5f, 0, 0}, {-1, 0, 0}, {-0.5f, 0, 0}, {-1.5f, 0.15f, 0}}},
        {"Tri3: too small", tri3, {{-1.5f, 0, 0}, {-1.45f, 0, 0}, {-1.47f, 0.05f, 0}, {-1.5f, 0.01f, 0}}},
    };
    for (const Case& c : cases) EXPECT_FALSE(c.test(h.model(), corners_stroke(h, c.corners))) << c.what;
    EXPECT_TRUE(tri2(h.model(), corners_stroke(h, {{2, 1, 0}, {3, 1.5f, 0}, {2, 2, 0}})));
}

TEST(BuildQuadStripN, AStrokeBesideABoundaryEdgeAddsAQuadOnIt) {
    ToolHarness h;
    show_over_flat_target(h, test_support::grid(1, 1));
    const GestureList list = one_gesture(std::make_unique<BuildQuadStripN>());
    const auto won = recognise_gesture(h.model(), stroke_through(h, {{0, 2, 0}, {1, 2, 0}}), list, h.view_cache());
    ASSERT_TRUE(won);
    ASSERT_TRUE(execute_gesture(h.model(), *won->gesture, won->stroke));
    const editmesh::Mesh& mesh = h.object().editmesh.source_mesh;
    // Asserted and not merely expected, because the checks below index face 1 and vertex 4.
    ASSERT_EQ(mesh.face_count(), 2u);
    ASSERT_EQ(mesh.vertex_count(), 6u);
    // On the top edge (0, 1)-(1, 1), vertices 2 and 3.
    EXPECT_TRUE(test_support::same_cycle(test_support::face_vertices(mesh, 1), {2, 4, 5, 3}) ||
                test_support::same_cycle(test_support::face_vertices(mesh, 1), {3, 5, 4, 2}));
    // Vertex 4 is where the stroke started and joins vertex 2 below it, so the new quad is as wide
    // as the stroke and not twisted.
    EXPECT_NEAR(mesh.vdata.positions[4].x, 0.0f, 0.02f);
    EXPECT_NEAR(mesh.vdata.positions[4].y, 2.0f, 0.02f);
    test_support::expect_valid(mesh);
}

TEST(BuildQuadStripN, RefusesStrokesNotBesideAnEdge) {
    ToolHarness h;
    show_over_flat_target(h, test_support::grid(1, 1));
    // Measured against the top edge, which is 1 long: the first stroke is at right angles to it,
    // the second is 0.2 long, and the third runs 1.6 above it where the accepted stroke ran 1
    // above.
    const std::vector<std::pair<const char*, std::vector<Vec3>>> strokes = {
        {"across the edge's direction", {{0.5f, 1.5f, 0}, {0.5f, 2.5f, 0}}},
        {"much shorter than the edge", {{0.4f, 2, 0}, {0.6f, 2, 0}}},
        {"too far away", {{0, 2.6f, 0}, {1, 2.6f, 0}}},
        {"starting over the face", {{0.5f, 0.5f, 0}, {1.5f, 2, 0}}},
    };
    for (const auto& [what, corners] : strokes) {
        EXPECT_FALSE(BuildQuadStripN().test(h.model(), corners_stroke(h, corners))) << what;
    }
}

TEST(ExecuteGesture, AGestureThatFailsPartWayLeavesTheMeshAsItWas) {
    ToolHarness h;
    // A smaller target than in the other tests: it still holds the loop, which reaches x = -1.5,
    // but not x = -1.9.
    show_over_flat_target(h, test_support::grid(1, 1), 1.6f);
    const GestureList list = one_gesture(std::make_unique<BuildQuad4>());
    const std::vector<Vec3> square = kLooseSquare;
    auto won = recognise_gesture(h.model(), stroke_through(h, square), list, h.view_cache());
    ASSERT_TRUE(won);
    // The last corner now misses the target: three corners are placed
    // before the build fails.
    won->stroke.points[3].position = pixel_of(h, {-1.9f, 1, 0});
    const std::vector<std::uint8_t> before = h.edit_mesh_bytes();
    EXPECT_FALSE(execute_gesture(h.model(), *won->gesture, won->stroke));
    // Comparing the bytes covers the whole edit mesh. Had the three placed corners stayed, the
    // vertex count below would be 4 + 3 = 7.
    EXPECT_EQ(h.edit_mesh_bytes(), before);
    EXPECT_EQ(h.object().editmesh.source_mesh.vertex_count(), 4u) << "no orphan vertices";
}

}  // namespace stroke_gestures_test
}  // namespace tv::tools
