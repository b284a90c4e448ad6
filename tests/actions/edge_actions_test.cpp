/*
 * Edge actions are run through messages on small generated meshes, and each is checked for its
 * geometry, its undo step, its log line and its notices. The tables build a new object per row,
 * select edges by their end vertices, send one message and compare. Successful edits are checked
 * after an undo and a redo, so the restored mesh is what gets examined. Failing edits are provoked
 * by a broken handle or by undo that cannot be recorded, and must leave the mesh as it was.
 */
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "mesh_edit_fixture.h"
#include "support/catalog_translate.h"

namespace tv::actions::test {
namespace {

using editmesh::EdgeId;
using editmesh::Mesh;
using editmesh::Vec3;
using editmesh::VertexId;

// Takes the mesh by value, so the caller's copy stays where it is.
Mesh shifted(Mesh mesh, Vec3 by) {
    for (auto& p : mesh.vdata.positions) p = p + by;
    return mesh;
}

// Two grid(2, 1) strips, the second 3 above the first: the first's top
// edges (3, 4), (4, 5) face the second's bottom edges (6, 7), (7, 8).
Mesh two_strips() {
    // Each strip has 6 vertices. Appending puts the second strip's ids after the first's, so its
    // vertex 0 becomes 6 and its vertex 5 becomes 11.
    Mesh mesh = test_support::grid(2, 1);
    mesh.append(shifted(test_support::grid(2, 1), {0.0f, 3.0f, 0.0f}));
    return mesh;
}

// Two open tubes of 4 quads around z, one over the other: the first's top
// ring 4 .. 7 faces the second's bottom ring 8 .. 11.
Mesh two_tubes() {
    // One tube has 8 vertices, so the second tube's bottom ring 0 .. 3 becomes 8 .. 11.
    Mesh mesh = test_support::cylinder(4, 1);
    mesh.append(shifted(test_support::cylinder(4, 1), {0.0f, 0.0f, 3.0f}));
    return mesh;
}

//   8 -- 9    10 -- 11
//   |  3 |     |  5 |
//   4 -- 5 -- 6 --- 7      grid(3, 2) without its top middle face
//   |  0 |  1  |  2 |
//   0 -- 1 -- 2 --- 3
Mesh notch() {
    // Removal takes two steps: remove_face notes in the set what goes, and apply_removals then
    // takes it out of the mesh. Five of the six faces are left.
    Mesh mesh = test_support::grid(3, 2);
    auto set = test_support::set_for(mesh);
    EXPECT_TRUE(mesh.topology.remove_face(4, set).has_value());
    EXPECT_TRUE(mesh.apply_removals(std::move(set)).has_value());
    return mesh;
}

// A half-edge without a face lies on an open border, so each border edge counts once; an edge with
// no face on either side would count twice.
std::uint32_t boundary_halfedges(const Mesh& mesh) {
    std::uint32_t n = 0;
    for (const auto& h : mesh.topology.hcon) n += h.face == editmesh::kNone;
    return n;
}

// The vertices must be the ends of an existing edge, whose flags are then tested for the selection
// bit.
bool selected(const Mesh& mesh, VertexId a, VertexId b) {
    return (mesh.edata.flags[test_support::edge(mesh, a, b)] & editmesh::kEdgeSelected) != 0;
}

class EdgeActionsTest : public MeshEditFixture {};

TEST_F(EdgeActionsTest, EachActionIsOneStepThatUndoAndRedoRestoreExactly) {
    // Edges are given as vertex pairs, which can be read off the drawings above. The step is the
    // expected undo description, and check receives the fixture once the edit has been undone and
    // redone.
    struct Row {
        const char* name;
        std::function<Mesh()> build;
        std::vector<std::pair<VertexId, VertexId>> selection;
        DocumentMessage message;
        const char* step;
        std::function<void(EdgeActionsTest&)> check;
    };
    const Row rows[] = {
        {"bridge two open runs",
         two_strips,
         {{3, 4}, {4, 5}, {6, 7}, {7, 8}},
         BridgeEdges{{0}},
         "Bridge Edges",
         [](auto& t) {
             // Two quads in each strip and one new quad for each of the two facing edge pairs: 2 +
             // 2 + 2.
             EXPECT_EQ(t.mesh().face_count(), 6u);
             // Each new quad joins the edges straight across the gap.
             EXPECT_TRUE(t.mesh().topology.find_edge(3, 6).has_value());
             EXPECT_TRUE(t.mesh().topology.find_edge(4, 7).has_value());
             EXPECT_TRUE(t.mesh().topology.find_edge(5, 8).has_value());
         }},
        {"bridge two closed loops",
         two_tubes,
         {{4, 5}, {5, 6}, {6, 7}, {7, 4}, {8, 9}, {9, 10}, {10, 11}, {11, 8}},
         BridgeEdges{{0}},
         "Bridge Edges",
         [](auto& t) {
             // Four quads in each tube and four between them. The borders that stay open are the
             // lower ring of the first tube and the upper ring of the second, 4 + 4 edges.
             EXPECT_EQ(t.mesh().face_count(), 12u);
             EXPECT_EQ(boundary_halfedges(t.mesh()), 8u);
             // Vertex v must meet v + 4, the one straight above it; a bridge that started one
             // corner off would have the same face count but twisted sides.
             for (VertexId v = 4; v < 8; ++v) EXPECT_TRUE(t.mesh().topology.find_edge(v, v + 4).has_value()) << v;
         }},
        {"bridge the next gap and move the selection on",
         notch,
         {{5, 6}},
         BridgeEdgeNext{{0}},
         "Bridge Edge Next",
         [](auto& t) {
             // The new quad fills the gap between 5-6 and 9-10, so the five faces become six and
             // the selection ends up on the far side, 9-10.
             EXPECT_EQ(t.mesh().face_count(), 6u);
             EXPECT_TRUE(selected(t.mesh(), 9, 10));
             EXPECT_FALSE(selected(t.mesh(), 5, 6));
         }},
        {"detach an interior edge from its boundary end",
         [] { return test_support::grid(2, 2); },
         {{1, 4}},
         DetachEdges{{0}},
         "Detach Edges",
         [](auto& t) {
             // Only vertex 1, on the border, is split in two, which makes 10 of 9. Vertex 4 is
             // inside the grid and stays whole.
             EXPECT_EQ(t.mesh().vertex_count(), 10u);
             EXPECT_EQ(t.notices(), std::vector<std::string>{"Detached 1 vertices"});
         }},
        {"dissolve an interior edge and the two-edge vertices it leaves",
         [] { return test_support::grid(2, 1); },
         {{1, 4}},
         DissolveEdges{{0}},
         "Dissolve Edges",
         [](auto& t) {
             // The two quads merge into one face. Vertices 1 and 4 are then left with two edges
             // each and go too, so 4 of the 6 vertices remain.
             EXPECT_EQ(t.mesh().face_count(), 1u);
             EXPECT_EQ(t.mesh().vertex_count(), 4u);
         }},
        {"delete both faces of an interior edge",
         [] { return test_support::grid(2, 1); },
         {{1, 4}},
         DeleteEdges{{0}},
         "Delete Edges",
         [](auto& t) { EXPECT_EQ(t.mesh().face_count(), 0u); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Emptying the list makes the row's mesh object 0, the index that the messages carry.
        state->model.objects.clear();
        add_object(row.build());
        // Each call adds to the selection made by the calls before it.
        for (const auto& [a, b] : row.selection) select_edges({{a, b}});
        expect_undoable(row.message, row.step);
        ASSERT_TRUE(undo());
        ASSERT_TRUE(redo());
        row.check(*this);
        test_support::expect_valid(mesh());
    }
}

TEST_F(EdgeActionsTest, ActionsThatChangeNothingRecordNothing) {
    // An empty log means that the action is expected to pass in silence; the others must print
    // exactly this text.
    struct Row {
        const char* name;
        std::function<Mesh()> build;
        std::vector<std::pair<VertexId, VertexId>> selection;
        DocumentMessage message;
        const char* log;
    };
    const auto grid = [] { return test_support::grid(2, 2); };
    // Runs of different lengths are refused with a log line: 3-4-5-2 has three edges and
    // 6-7-8-11-10 has four. An interior edge is no border to bridge from and passes silently, and
    // a wire edge has no faces to delete.
    const Row rows[] = {
        {"bridge an interior edge", grid, {{1, 4}}, BridgeEdges{{0}}, ""},
        {"bridge runs of 3 and 4 edges",
         two_strips,
         {{3, 4}, {4, 5}, {5, 2}, {6, 7}, {7, 8}, {8, 11}, {11, 10}},
         BridgeEdges{{0}},
         "Failed to bridge edges: InvalidArguments\n"},
        {"bridge one run", grid, {{0, 1}, {1, 2}}, BridgeEdges{{0}}, "Failed to bridge edges: InvalidArguments\n"},
        {"bridge runs of 1 and 2 edges",
         two_strips,
         {{3, 4}, {6, 7}, {7, 8}},
         BridgeEdges{{0}},
         "Failed to bridge edges: InvalidArguments\n"},
        {"bridge next over a triangle-shaped gap",
         [] { return test_support::fan(5, false); },
         {{1, 2}},
         BridgeEdgeNext{{0}},
         ""},
        {"bridge next on an interior edge", grid, {{1, 4}}, BridgeEdgeNext{{0}}, ""},
        {"dissolve nothing", grid, {}, DissolveEdges{{0}}, ""},
        {"delete a wire edge",
         [] {
             Mesh mesh = test_support::vertices_only(2);
             test_support::add_wire_edge(mesh, 0, 1);
             return mesh;
         },
         {{0, 1}},
         DeleteEdges{{0}},
         ""},
        {"object out of range", grid, {{1, 4}}, DeleteEdges{{4}}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        state->model.objects.clear();
        add_object(row.build());
        for (const auto& [a, b] : row.selection) select_edges({{a, b}});
        // Taken after the selection is made, so that only the message can cause a difference.
        const auto before = saved_bytes();
        EXPECT_EQ(send(row.message), row.log);
        EXPECT_EQ(undo_count(), 0u);
        EXPECT_EQ(saved_bytes(), before);
    }
    // Checked once after the loop, as notices from all rows would collect here.
    EXPECT_TRUE(notices().empty());
}

TEST_F(EdgeActionsTest, DetachWithNothingSelectedConfirmsNoVertices) {
    add_object(test_support::grid(2, 2));
    EXPECT_EQ(send(DetachEdges{{0}}), "");
    EXPECT_EQ(undo_count(), 0u);
    EXPECT_EQ(notices(), std::vector<std::string>{"Detached 0 vertices"});
}

// Quad 0 of the bridge can be added, quad 1 cannot (a corner's handle
// points nowhere); the mesh must come out as it went in.
TEST_F(EdgeActionsTest, ABridgeThatFailsPartWayLeavesTheMeshAsItWas) {
    add_object(two_strips());
    select_edges({{3, 4}, {4, 5}, {6, 7}, {7, 8}});
    // The selection is made first, while the mesh is still whole; then vertex 5 gets a handle
    // beyond the end of the mesh.
    mesh().topology.vcon[5] = 999;
    // Cloned after the damage, so the comparison also demands that the broken handle is still
    // there.
    const Mesh before = mesh().clone();
    EXPECT_EQ(handle_directly(BridgeEdges{{0}}), "Failed to bridge edges: InvalidHandle\n");
    EXPECT_TRUE(mesh() == before);
    EXPECT_EQ(undo_count(), 0u);
}

// A failed detach is a failure for the user, and nothing is cut.
TEST_F(EdgeActionsTest, AFailedDetachIsReportedAsAFailure) {
    add_object(test_support::grid(2, 2));
    select_edges({{1, 4}});
    // Vertex 1 is the border end, the one that detaching 1-4 has to split.
    mesh().topology.vcon[1] = 999;
    const Mesh before = mesh().clone();
    EXPECT_EQ(handle_directly(DetachEdges{{0}}), "Failed to detach selected edges\n");
    EXPECT_TRUE(mesh() == before);
    EXPECT_EQ(undo_count(), 0u);
    const auto shown = state->notifications.snapshot();
    // Fatal, because the lines below read element 0.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Failed to detach selected edges");
    EXPECT_EQ(shown[0].kind, base::NotificationKind::Failure);
}

// Both outcomes of a detach read in the UI language.
TEST_F(EdgeActionsTest, DetachNoticesReadInTheUiLanguage) {
    state->controller.translate = test_support::catalog_translate("ja");
    add_object(test_support::grid(2, 2));
    // Nothing is selected yet, which gives the message with the count 0; the second detach meets
    // the broken handle and gives the failure text.
    send(DetachEdges{{0}});
    select_edges({{1, 4}});
    mesh().topology.vcon[1] = 999;
    handle_directly(DetachEdges{{0}});
    EXPECT_EQ(notices(), (std::vector<std::string>{"0 個の頂点を切り離しました", "選択したエッジを切り離せませんでした"}));
}

//  20 - 21 - 22 - 23 - 24
//   |    |    |    |    |
//  15 - 16 - 17 - 18 - 19
//   |    |    |    |    |
//  10 - 11 - 12 - 13 - 14      grid(4, 4)
//   |    |    |    |    |
//   5 -- 6 -- 7 -- 8 -- 9
//   |    |    |    |    |
//   0 -- 1 -- 2 -- 3 -- 4
// Exactly the selected edges go, whatever the compaction moves; the
// boundary edge cannot be dissolved and is named by its id.
TEST_F(EdgeActionsTest, DissolveRemovesExactlyTheSelectedEdges) {
    add_object(test_support::grid(4, 4));
    const std::vector<std::pair<VertexId, VertexId>> dissolved = {{6, 7}, {8, 13}, {17, 18}};
    std::vector<std::pair<VertexId, VertexId>> kept;
    // The two half-edges of edge e are 2e and 2e + 1, and their vertices are its ends. The pairs
    // are kept instead of ids, because ids can change when the removal closes the gaps.
    for (EdgeId e = 0; e < mesh().edge_count(); ++e) {
        const auto pair = std::make_pair(mesh().topology.hcon[2 * e].vertex, mesh().topology.hcon[2 * e + 1].vertex);
        // A pair matches in either direction, since the first half-edge may start at either end.
        if (std::find_if(dissolved.begin(), dissolved.end(), [&](auto d) {
                return (d.first == pair.first && d.second == pair.second) ||
                       (d.first == pair.second && d.second == pair.first);
            }) == dissolved.end()) {
            kept.push_back(pair);
        }
    }
    for (const auto& [a, b] : dissolved) select_edges({{a, b}});
    select_edges({{0, 1}});
    // Read before the message is sent, for the same reason: the log names the id from before the
    // edit.
    const EdgeId boundary = test_support::edge(mesh(), 0, 1);
    EXPECT_EQ(send(DissolveEdges{{0}}), "Failed to dissolve edge Edge(" + std::to_string(boundary) + ")\n");
    // One refused edge does not stop the others, and together they still make one step.
    EXPECT_EQ(undo_count(), 1u);
    // Each dissolved edge merges two faces, 16 - 3. No vertex goes, as each end of the three edges
    // still has three edges left.
    EXPECT_EQ(mesh().face_count(), 13u);
    EXPECT_EQ(mesh().vertex_count(), 25u);
    for (const auto& [a, b] : dissolved) EXPECT_FALSE(mesh().topology.find_edge(a, b).has_value()) << a << "-" << b;
    for (const auto& [a, b] : kept) EXPECT_TRUE(mesh().topology.find_edge(a, b).has_value()) << a << "-" << b;
    test_support::expect_valid(mesh());
}

TEST_F(EdgeActionsTest, WithoutUndoTheMeshIsNotChanged) {
    add_object(two_strips());
    // The two facing runs suit the bridge, and the interior edge 1-4 gives the dissolve two faces
    // to merge.
    select_edges({{3, 4}, {4, 5}, {6, 7}, {7, 8}, {1, 4}});
    const auto before = saved_bytes();
    send_without_undo(BridgeEdges{{0}});
    send_without_undo(DetachEdges{{0}});
    send_without_undo(DissolveEdges{{0}});
    send_without_undo(DeleteEdges{{0}});
    EXPECT_EQ(saved_bytes(), before);
    EXPECT_EQ(undo_count(), 0u);
    // One notice per refused message, in the order of sending.
    EXPECT_EQ(notices(), (std::vector<std::string>{
                             "Bridge Edges was not done because undo could not be recorded.",
                             "Detach Edges was not done because undo could not be recorded.",
                             "Dissolve Edges was not done because undo could not be recorded.",
                             "Delete Edges was not done because undo could not be recorded.",
                         }));
}

}  // namespace
}  // namespace tv::actions::test
