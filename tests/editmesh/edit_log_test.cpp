// The edit log: what the logging operations list, what marks it whole, and
// how taken records join.

#include <functional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "editmesh/mesh.h"
#include "editmesh/random_operations_support.h"
#include "support/mesh_builders.h"

namespace tv::editmesh {
namespace edit_log_test {

using test_support::unlisted_change;

// An 8 by 8 grid with painted data, its log taken, and the grid cut into
// triangles for the rotations.
Mesh painted_grid(bool triangles = false) {
    Mesh mesh = test_support::grid(8, 8);
    std::mt19937 rng(5);
    test_support::paint(mesh, rng);
    if (triangles) {
        EXPECT_TRUE(mesh.triangulate_faces());
    }
    // Painting and triangulating are logged too, so the log is emptied last. What a test takes
    // later then comes from its own edit alone.
    mesh.take_edits();
    return mesh;
}

// One table row. `run` performs the edit and returns whether it succeeded, so a refused edit fails
// the test instead of passing with an empty log. `triangles` selects the triangulated grid, which
// rotate_edge needs because it refuses quads.
struct Edit {
    const char* name;
    bool triangles;
    std::function<bool(Mesh&)> run;
};

// The first corner of face f that ends at its vertex `k` steps on.
HalfEdgeId corner(const Mesh& mesh, FaceId f, std::uint32_t k) {
    // The walk begins at the half-edge the face stores and follows `next` k times. On a quad, k =
    // 0 and k = 2 therefore give opposite corners.
    HalfEdgeId h = mesh.topology.fcon[f];
    for (std::uint32_t i = 0; i < k; ++i) h = mesh.topology.hcon[h].next;
    return h;
}

// A border edge of the bottom row and an interior one in the middle.
constexpr HalfEdgeId kInteriorHalfedge = 2 * 100;

// Ids follow the grid's layout: a row has 9 vertices and 8 faces, so face f has its lowest vertex
// at f + f / 8. Face 35 is in row 4, which makes its corners 39, 40, 49 and 48, and split_face is
// given the opposite pair 39 (35 + 4) and 49 (35 + 9 + 5). The 81 old vertices have ids 0 to 80,
// so add_vertex must return 81.
const Edit kLoggedEdits[] = {
    {"add_vertex", false, [](Mesh& m) { return m.add_vertex({0.5f, -1, 0}) == 81; }},
    {"add_face at the border", false,
     [](Mesh& m) {
         const VertexId a = m.add_vertex({0, -1, 0}), b = m.add_vertex({1, -1, 0});
         // Face 0 already runs from 0 to 1, so the new face has to use that edge from 1 to 0 to
         // keep the same orientation.
         return m.add_face({1, 0, a, b}).has_value();
     }},
    {"add_face bridging a notch", false,
     [](Mesh& m) {
         const VertexId a = m.add_vertex({-1, 0, 0});
         return m.add_face({9, a, 0}).has_value();
     }},
    {"split_edge inside", false,
     [](Mesh& m) { return m.split_edge(kInteriorHalfedge, m.append_vertex(), 0.25f).has_value(); }},
    {"split_edge on the border", false,
     [](Mesh& m) { return m.split_edge(0, m.append_vertex(), std::nullopt).has_value(); }},
    {"insert_diagonal", false, [](Mesh& m) { return m.insert_diagonal(corner(m, 27, 0), corner(m, 27, 2)).has_value(); }},
    {"split_face", false, [](Mesh& m) { return m.split_face(35, 35 + 4, 35 + 9 + 5).has_value(); }},
    {"split_face_at_vertices", false, [](Mesh& m) { return m.split_face_at_vertices(0, 0, 10).has_value(); }},
    {"insert_edge_loop", false, [](Mesh& m) { return m.insert_edge_loop(kInteriorHalfedge, 0.5f).has_value(); }},
    {"triangulate_faces of two", false,
     [](Mesh& m) { return m.triangulate_faces([](FaceId f) { return f == 12 || f == 50; }).has_value(); }},
    {"rotate_edge", true,
     [](Mesh& m) {
         // Edge e owns half-edges 2e and 2e + 1. A rotation needs a face on both sides, so the
         // search takes the first such edge above 60, and it returns false if there is none.
         for (EdgeId e = 0; e < m.edge_count(); ++e)
             if (m.topology.hcon[2 * e].face != kNone && m.topology.hcon[2 * e + 1].face != kNone && e > 60)
                 return m.rotate_edge(e).has_value();
         return false;
     }},
};

TEST(EditLog, LoggingOperationsListEveryElementTheyWroteAndLittleElse) {
    for (const Edit& edit : kLoggedEdits) {
        SCOPED_TRACE(edit.name);
        Mesh mesh = painted_grid(edit.triangles);
        const Mesh before = mesh.clone();
        ASSERT_TRUE(edit.run(mesh));
        const MeshEdits edits = mesh.take_edits();
        // A whole log has empty lists, so the checks below mean something only when the flag is
        // clear.
        ASSERT_FALSE(edits.whole);
        // The helper compares the mesh with its earlier copy and returns an empty string when the
        // log accounts for every difference. Otherwise the text it returns appears in the failure.
        EXPECT_EQ(unlisted_change(before, mesh, edits), "");
        // Local: a neighbourhood (an edge loop crosses the grid), not the
        // mesh of 289 elements.
        EXPECT_LT(edits.vertices.size() + edits.edges.size() + edits.faces.size(), 100u);
        EXPECT_FALSE(edits.empty());
        // The count dates from before the edit, even for edits that add vertices, so new vertices
        // can be told from old ones.
        EXPECT_EQ(edits.vertex_count_before, before.vertex_count());
        // The next record starts empty.
        EXPECT_TRUE(mesh.take_edits().empty());
    }
}

TEST(EditLog, WhatCannotBeListedMarksTheLogWhole) {
    const Edit whole_edits[] = {
        {"note_change (a direct write)", false,
         [](Mesh& m) {
             // The exclusive or flips the bit, so the vertex changes whatever paint gave it. The
             // write goes straight to the array, and note_change is what tells the log about it.
             m.vdata.flags[3] ^= kVertexSelected;
             m.note_change();
             return true;
         }},
        {"a compaction", false,
         [](Mesh& m) {
             RemovalSet set(m.vertex_count(), m.face_count(), m.edge_count());
             // remove_face collects what has to go into the set, and apply_removals then carries
             // it out and takes the set over. If the first step fails, the second does not run.
             return m.topology.remove_face(10, set).has_value() && m.apply_removals(std::move(set)).has_value();
         }},
        {"a move assignment", false,
         [](Mesh& m) {
             m = test_support::grid(2, 2);
             return true;
         }},
        {"a copy written over it", false,
         [](Mesh& m) {
             test_support::grid(3, 3).clone_into(m);
             return true;
         }},
        {"a poke", false, [](Mesh& m) { return m.poke_face(20).has_value(); }},
        {"a dissolve of an edge loop", false, [](Mesh& m) { return m.dissolve_edge_loop(100).has_value(); }},
        {"more additions than a log keeps", false,
         [](Mesh& m) {
             // The `<=` gives kMinimumLimit + 1 additions, one more than the limit.
             for (std::uint32_t i = 0; i <= MeshEditLog::kMinimumLimit; ++i) m.add_vertex({});
             return true;
         }},
    };
    for (const Edit& edit : whole_edits) {
        SCOPED_TRACE(edit.name);
        Mesh mesh = painted_grid();
        ASSERT_TRUE(edit.run(mesh));
        const MeshEdits edits = mesh.take_edits();
        EXPECT_TRUE(edits.whole);
        EXPECT_TRUE(edits.vertices.empty() && edits.edges.empty() && edits.faces.empty());
    }
    // A fresh mesh, and a clone, start whole.
    Mesh fresh = test_support::grid(2, 2);
    EXPECT_TRUE(fresh.take_edits().whole);
    // The log of `fresh` was taken on the line above, yet its clone starts whole: a clone does not
    // inherit the emptied log.
    EXPECT_TRUE(fresh.clone().take_edits().whole);
}

TEST(EditLog, ARefusedOperationListsNothing) {
    Mesh mesh = painted_grid();
    EXPECT_FALSE(mesh.add_face({0, 1, 2}));  // 0 and 2 are not joined; the face would fold
    EXPECT_FALSE(mesh.split_face(0, 0, 1));  // already an edge
    EXPECT_FALSE(mesh.insert_edge_loop(0, 2.0f));
    // One take after all three calls is enough, since a trace left by any of them would still be
    // in the log.
    EXPECT_TRUE(mesh.take_edits().empty());
}

TEST(EditLog, TakenRecordsJoinSortedAndWholeWins) {
    MeshEdits a;
    // A default MeshEdits is whole, as the merge with MeshEdits{} below relies on, so the flag
    // must be cleared before the lists count.
    a.whole = false;
    a.vertices = {1, 4};
    a.faces = {2};
    MeshEdits b;
    b.whole = false;
    b.vertices = {2, 4, 9};
    b.edges = {7};
    a.merge(b);
    EXPECT_FALSE(a.whole);
    // Vertex 4 is in both records and appears once in the union.
    EXPECT_EQ(a.vertices, (std::vector<VertexId>{1, 2, 4, 9}));
    EXPECT_EQ(a.edges, (std::vector<EdgeId>{7}));
    EXPECT_EQ(a.faces, (std::vector<FaceId>{2}));
    a.merge(MeshEdits{});
    EXPECT_TRUE(a.whole);
    EXPECT_TRUE(a.vertices.empty() && a.edges.empty() && a.faces.empty());
}

}  // namespace edit_log_test
}  // namespace tv::editmesh
