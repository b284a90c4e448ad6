// The merge, path-extending and global-action gestures, on flat grids seen
// from above over a flat target.

#include <gtest/gtest.h>

#include "support/mesh_builders.h"
#include "tools/marking_gestures.h"
#include "tools/support/gesture_scenes.h"
#include "tools/support/tool_harness.h"

namespace tv::tools {
namespace marking_gestures_test {

using base::Vec2;
using base::Vec3;
using gesture_scenes::corners_stroke;
using gesture_scenes::one_gesture;
using gesture_scenes::pixel_of;
using gesture_scenes::show_over_flat_target;
using gesture_scenes::stroke_through;
using gesture_scenes::unit_cells;
using harness::ToolHarness;

// Two by two unit cells; vertex ids by position.
editmesh::Mesh two_by_two() { return unit_cells({{0, 0}, {1, 0}, {0, 1}, {1, 1}}); }

// Looks a vertex up by position so that the tests need not rely on the builder's numbering. Only x
// and y are compared, within 1e-4, which is enough on flat grids; the lowest matching id wins. A
// miss records a failure without stopping the test and returns 0, so the caller's own check still
// runs, against vertex 0.
editmesh::VertexId vertex_near(const editmesh::Mesh& mesh, Vec3 p) {
    for (editmesh::VertexId v = 0; v < mesh.vertex_count(); ++v) {
        const Vec3 q = mesh.vdata.positions[v];
        if (std::fabs(q.x - p.x) < 1e-4f && std::fabs(q.y - p.y) < 1e-4f) return v;
    }
    ADD_FAILURE() << "no vertex at " << p.x << "," << p.y;
    return 0;
}

TEST(MergeCollapse, AStrokeOutToAVertexAndBackMergesTheStartIntoIt) {
    ToolHarness h;
    show_over_flat_target(h, two_by_two());
    // From the bottom middle (1, 0) to the centre (1, 1) and back.
    const auto won = recognise_gesture(h.model(), stroke_through(h, {{1, 0, 0}, {1, 1, 0}, {1, 0.02f, 0}}),
                                       one_gesture(std::make_unique<MergeCollapse>()), h.view_cache());
    // Asserted, not expected, because the next line dereferences the result.
    ASSERT_TRUE(won);
    ASSERT_TRUE(execute_gesture(h.model(), *won->gesture, won->stroke));
    const editmesh::Mesh& mesh = h.object().editmesh.source_mesh;
    // Two by two cells have 3 x 3 = 9 vertices; the merge takes one away, and all four faces
    // survive it.
    EXPECT_EQ(mesh.vertex_count(), 8u);
    ASSERT_EQ(mesh.face_count(), 4u);
    std::size_t triangles = 0;
    // The fixed bound of 4 relies on the face count asserted above. Both bottom quads hold the
    // edge from (1, 0) to (1, 1), so joining its ends leaves each with three corners, while the
    // top quads keep four.
    for (editmesh::FaceId f = 0; f < 4; ++f) triangles += test_support::face_vertices(mesh, f).size() == 3 ? 1 : 0;
    EXPECT_EQ(triangles, 2u) << "the two bottom quads lost their corner at (1, 0)";
    EXPECT_TRUE(h.object().changes.topology_changed);
    test_support::expect_valid(mesh);
}

TEST(MergeCollapse, RefusesStrokesThatDoNotReturnOrMissAVertex) {
    ToolHarness h;
    show_over_flat_target(h, two_by_two());
    const std::vector<std::pair<const char*, std::vector<Vec3>>> strokes = {
        {"not back to its first vertex", {{1, 0, 0}, {1, 1, 0}, {2, 0, 0}}},
        {"the turn far from any vertex", {{1, 0, 0}, {1.5f, 0.5f, 0}, {1, 0, 0}}},
        {"two points", {{1, 0, 0}, {1, 1, 0}}},
    };
    for (const auto& [what, corners] : strokes) {
        // Asks the gesture directly instead of going through recognition, so a refusal is this
        // gesture's own answer.
        EXPECT_FALSE(MergeCollapse().test(h.model(), corners_stroke(h, corners))) << what;
    }
}

TEST(MergeCollapse, AMergeOntoItselfChangesNothing) {
    ToolHarness h;
    show_over_flat_target(h, two_by_two());
    // Every point finds the centre vertex: the test passes, the merge refuses.
    MergeCollapse merge;
    // The middle point lies about 0.14 from the centre and at least 0.9 from the other vertices,
    // so start, turn and end all resolve to the same vertex.
    const GestureStroke stroke = corners_stroke(h, {{1, 1, 0}, {1.1f, 1.1f, 0}, {1, 1, 0}});
    ASSERT_TRUE(merge.test(h.model(), stroke));
    // Cleared after the setup, so that a flag still set at the end could come only from the
    // refused merge.
    h.object().changes.topology_changed = false;
    const std::vector<std::uint8_t> before = h.edit_mesh_bytes();
    EXPECT_FALSE(execute_gesture(h.model(), merge, stroke));
    EXPECT_EQ(h.edit_mesh_bytes(), before);
    EXPECT_FALSE(h.object().changes.topology_changed);
}

// Records what the path action received.
struct PathCalls {
    std::vector<std::pair<std::uint8_t, editmesh::HalfEdgeId>> calls;
    // The returned action captures this object by pointer, so copies of it held by a gesture still
    // record here; the PathCalls must stay in place and outlive them. It answers true, as a path
    // action that succeeded.
    PathAction action() {
        return [this](document::Model&, std::uint8_t kind, editmesh::HalfEdgeId h) {
            calls.emplace_back(kind, h);
            return true;
        };
    }
};

// A query with a fixed answer, whatever the object holds, so a test can switch the anchor
// condition without marking an edge first.
EdgeAnchorQuery anchored(bool value) {
    return [value](const document::Object&) { return value; };
}

// A little scribble within a few pixels of the pixel.
std::vector<Vec2> dab_at(Vec2 p) { return {p, p + Vec2{4, 3}, p + Vec2{7, -2}, p + Vec2{2, 1}}; }

TEST(ExtendEdge, ADabOnAVertexHandsACornerOfItToThePathAction) {
    ToolHarness h;
    show_over_flat_target(h, two_by_two());
    PathCalls path;
    const auto won = recognise_gesture(h.model(), dab_at(pixel_of(h, {2, 1, 0})),
                                       one_gesture(std::make_unique<ExtendEdge>(path.action(), anchored(true))),
                                       h.view_cache());
    ASSERT_TRUE(won);
    EXPECT_EQ(won->gesture->name(), "Extend Edge");
    ASSERT_TRUE(execute_gesture(h.model(), *won->gesture, won->stroke));
    ASSERT_EQ(path.calls.size(), 1u) << "the clone kept the action";
    const editmesh::Mesh& mesh = h.object().editmesh.source_mesh;
    EXPECT_EQ(path.calls[0].first, document::stage_byte(document::Stage::Retopology));
    // Checks the vertex the half-edge leads to, not the half-edge's id: several half-edges meet at
    // (2, 1), and the test leaves open which one is handed over.
    EXPECT_EQ(mesh.topology.hcon[path.calls[0].second].vertex, vertex_near(mesh, {2, 1, 0}));
}

TEST(ExtendEdge, RefusesWithoutAnAnchorAndStrokesLeavingTheVertex) {
    ToolHarness h;
    show_over_flat_target(h, two_by_two());
    PathCalls path;
    const Vec2 v = pixel_of(h, {2, 1, 0});
    struct Case {
        const char* what;
        bool anchor;
        std::vector<Vec2> raw;
    };
    // The first case repeats the dab that succeeds in the test above, so the missing anchor alone
    // decides it. The second ends within 3 px of its start but goes 30 px away in between, so
    // comparing the two ends would not be enough to refuse it.
    const std::vector<Case> cases = {
        {"no anchor", false, dab_at(v)},
        {"leaving the vertex's pick radius", true, {v, v + Vec2{30, 0}, v + Vec2{2, 2}}},
        {"from one vertex to another", true, {v, pixel_of(h, {2, 1.3f, 0})}},
    };
    for (const Case& c : cases) {
        // The stroke is resolved by hand, with its first and last raw points as the corners,
        // because no recognition runs here.
        const GestureStroke stroke =
            resolve_stroke(h.model(), c.raw, std::vector<Vec2>{c.raw.front(), c.raw.back()}, h.view_cache(),
                           kGestureSearchTable[0]);
        EXPECT_FALSE(ExtendEdge(path.action(), anchored(c.anchor)).test(h.model(), stroke)) << c.what;
    }
    // Testing a stroke must not run the action; that belongs to executing the gesture.
    EXPECT_TRUE(path.calls.empty());
}

TEST(GestureGlobalActionX, ACrossRunsTheActionForTheFaceUnderItOrForNone) {
    struct Case {
        const char* what;
        Vec3 centre;
        bool face_found;
    };
    // The second centre puts the cross at x from -1.4 to -0.6, clear of the grid, which starts at
    // x = 0.
    const std::vector<Case> cases = {{"over a face", {0.5f, 0.5f, 0}, true}, {"beside the mesh", {-1, 1, 0}, false}};
    for (const Case& c : cases) {
        ToolHarness h;
        show_over_flat_target(h, two_by_two());
        std::vector<std::pair<bool, editmesh::FaceId>> calls;
        // Captures the list by reference; both are made anew for each case, so the count of one
        // below is per cross.
        const GlobalAction action = [&](document::Model&, bool found, editmesh::FaceId f) {
            calls.emplace_back(found, f);
            return true;
        };
        const Vec3 o = c.centre;
        // Two strokes of a cross drawn in one go: down-right, across, down-left.
        const std::vector<Vec3> cross = {
            {o.x - 0.4f, o.y + 0.4f, 0}, {o.x + 0.4f, o.y - 0.4f, 0}, {o.x + 0.4f, o.y + 0.4f, 0}, {o.x - 0.4f, o.y - 0.4f, 0}};
        // For the centre (0.5, 0.5) the diagonals run from (0.1, 0.9) to (0.9, 0.1) and from (0.9,
        // 0.9) to (0.1, 0.1), meeting at the centre.
        const auto won = recognise_gesture(h.model(), stroke_through(h, cross),
                                           one_gesture(std::make_unique<GestureGlobalActionX>(action)), h.view_cache());
        ASSERT_TRUE(won) << c.what;
        ASSERT_TRUE(execute_gesture(h.model(), *won->gesture, won->stroke)) << c.what;
        ASSERT_EQ(calls.size(), 1u) << c.what;
        EXPECT_EQ(calls[0].first, c.face_found) << c.what;
        // Without a face the action still runs, with found false, and the id it gets is left
        // unchecked. Face 0 is the cell at the origin, the first one listed in two_by_two.
        if (c.face_found) {
            EXPECT_EQ(calls[0].second, 0u) << c.what;
        }
    }
}

TEST(GestureGlobalActionX, RefusesStrokesThatDoNotCross) {
    ToolHarness h;
    show_over_flat_target(h, two_by_two());
    const GlobalAction action = [](document::Model&, bool, editmesh::FaceId) { return true; };
    // The zigzag's first and last legs are parallel, so they cannot meet. The small cross does
    // meet itself, near (0.49, 0.51), but spans 0.2 where the accepted ones span 0.8: crossing
    // alone is not enough.
    const std::vector<std::pair<const char*, std::vector<Vec3>>> strokes = {
        {"a zigzag", {{0, 0, 0}, {0.5f, 1, 0}, {1, 0, 0}, {1.5f, 1, 0}}},
        {"a small cross", {{0.4f, 0.6f, 0}, {0.6f, 0.4f, 0}, {0.6f, 0.6f, 0}, {0.4f, 0.45f, 0}}},
    };
    for (const auto& [what, corners] : strokes) {
        EXPECT_FALSE(GestureGlobalActionX(action).test(h.model(), corners_stroke(h, corners))) << what;
    }
}

TEST(StartIslandUnwrap, StartsTheUnwrapTaskForTheFacesIsland) {
    ToolHarness h;
    show_over_flat_target(h, two_by_two());
    document::TaskService service;
    const GlobalAction action =
        start_island_unwrap({.model = h.model(), .history = h.state().history, .notifications = {}}, service);
    // The grid has faces 0 to 3. This call comes before the valid one so that the empty progress
    // after it shows that a refused face starts no task.
    EXPECT_FALSE(action(h.model(), true, 99)) << "a face out of range";
    EXPECT_FALSE(service.current_progress().has_value());
    EXPECT_TRUE(action(h.model(), true, 0));
    EXPECT_TRUE(service.current_progress().has_value());
    // Asks the running task to stop before the active object is taken away for the last check.
    service.try_cancel_current();
    h.model().active_object.reset();
    EXPECT_FALSE(action(h.model(), false, 0)) << "no active object";
}

}  // namespace marking_gestures_test
}  // namespace tv::tools
