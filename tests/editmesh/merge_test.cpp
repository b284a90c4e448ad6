/*
 * Exercises merging one vertex into another, singly or as a list of pairs, and expects either a
 * valid mesh or a refusal that leaves the mesh untouched. A single merge takes a RemovalSet and
 * marks in it the elements it retires; apply_removals then consumes the set and compacts the mesh.
 * Marks and original ids are therefore read before that step, and corners are looked up by
 * position after it. The pair-list call takes no set and returns a mesh that is already compacted.
 * Hand-made shapes pin down exact counts and errors, while one exhaustive test covers the
 * combinations between them.
 */
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "editmesh/mesh.h"
#include "support/mesh_builders.h"

namespace tv::editmesh {
namespace {

using test_support::check_invariants;
using test_support::halfedge;
using test_support::must_add;
using test_support::same_marks;
using test_support::set_for;

// The vertex positions around face f, in loop order.
std::vector<Vec3> face_positions(const Mesh& mesh, FaceId f) {
    // A corner belongs to the vertex its half-edge points at, so the positions come out in the
    // order in which the loop's half-edges arrive at them.
    std::vector<Vec3> out;
    for (const HalfEdgeId h : mesh.topology.face_halfedges_vec(mesh.topology.fcon[f])) {
        out.push_back(mesh.vdata.positions[mesh.topology.hcon[h].vertex]);
    }
    return out;
}

// The corner of face f at the vertex placed at `position`.
std::optional<HalfEdgeId> corner_at(const Mesh& mesh, FaceId f, Vec3 position) {
    // Comparing positions instead of ids lets a test find a corner again after compaction. The
    // comparison is exact and the first match wins, so the positions around one face must differ
    // from each other.
    for (const HalfEdgeId h : mesh.topology.face_halfedges_vec(mesh.topology.fcon[f])) {
        if (mesh.vdata.positions[mesh.topology.hcon[h].vertex] == position) return h;
    }
    return std::nullopt;
}

// Runs one merge and compacts; every done merge must leave a valid mesh.
void merge_and_compact(Mesh& mesh, VertexId u, VertexId w, bool midpoint = false) {
    // The return type has to stay void because gtest's ASSERT macros leave the function with a
    // plain return. Such a failure ends this helper, not the test that called it.
    RemovalSet set = set_for(mesh);
    const auto merged = mesh.merge_vertices(u, w, midpoint, set);
    ASSERT_TRUE(merged.has_value()) << message(merged.error());
    // The mark has to be read here, since the next step moves the set away.
    ASSERT_TRUE(set.is_vertex_marked(u));
    ASSERT_TRUE(mesh.apply_removals(std::move(set)).has_value());
    EXPECT_EQ(check_invariants(mesh), "");
}

//   3 --- 4 --- 5
//   |  0  |  1  |
//   0 --- 1 --- 2
TEST(VertexMerge, EdgeBetweenTwoQuadsCollapses) {
    Mesh mesh = test_support::grid(2, 1);
    // The edge is looked up while vertices 1 and 4 are both still there; after the merge no edge
    // joins them.
    const EdgeId collapsed = *mesh.topology.find_edge(1, 4);
    RemovalSet set = set_for(mesh);
    ASSERT_TRUE(mesh.merge_vertices(1, 4, false, set).has_value());
    // Merging u into w retires u: vertex 1 goes, 4 stays, and the only edge lost is the one
    // between them. Both quads lose a corner but survive, so no face is marked.
    EXPECT_EQ(set.marked_vertex_count(), 1u);
    EXPECT_TRUE(set.is_vertex_marked(1));
    EXPECT_EQ(set.marked_edge_count(), 1u);
    EXPECT_TRUE(set.is_edge_marked(collapsed));
    EXPECT_EQ(set.marked_face_count(), 0u);

    ASSERT_TRUE(mesh.apply_removals(std::move(set)).has_value());
    EXPECT_EQ(check_invariants(mesh), "");
    // The grid starts with 6 vertices, 7 edges and 2 faces. One vertex and one edge go, which
    // leaves 5, 6 and 2.
    EXPECT_EQ(mesh.vertex_count(), 5u);
    EXPECT_EQ(mesh.edge_count(), 6u);
    ASSERT_EQ(mesh.face_count(), 2u);
    // Both quads became triangles; the kept vertex stays where it was.
    const Vec3 kept{1.0f, 1.0f, 0.0f};
    // The faces are told apart by position because ids may shift in compaction. Each triangle must
    // contain the kept place (1, 1, 0) and no longer the retired one (1, 0, 0).
    for (FaceId f = 0; f < 2; ++f) {
        const auto corners = face_positions(mesh, f);
        EXPECT_EQ(corners.size(), 3u);
        EXPECT_NE(std::find(corners.begin(), corners.end(), kept), corners.end());
        EXPECT_EQ(std::find(corners.begin(), corners.end(), Vec3{1.0f, 0.0f, 0.0f}), corners.end());
    }
}

TEST(VertexMerge, CollapseOnAClosedMeshStaysClosed) {
    Mesh mesh = test_support::cube();
    merge_and_compact(mesh, 0, 1);
    // The cube's 8 vertices, 12 edges and 6 faces become 7, 11 and 6, so 7 - 11 + 6 is still 2, as
    // it must be for a closed surface of this kind.
    EXPECT_EQ(mesh.vertex_count(), 7u);
    EXPECT_EQ(mesh.edge_count(), 11u);
    EXPECT_EQ(mesh.face_count(), 6u);
    // A half-edge without a face would be a boundary, and a collapse must not open one.
    for (HalfEdgeId h = 0; h < mesh.halfedge_count(); ++h) EXPECT_NE(mesh.topology.hcon[h].face, kNone);
}

TEST(VertexMerge, MidpointFlagAveragesIntoTheKeptVertex) {
    struct Row {
        const char* name;
        bool midpoint;
        Vec3 position;
        float cage_offset;
        std::uint8_t flags;
    };
    // With the midpoint flag, positions and cage offsets are averaged, for example (2 + 4) / 2 =
    // 3, while flags are combined by OR so that a bit set on either vertex survives. Without it,
    // vertex 4 keeps its own values and nothing of vertex 1 remains.
    const Row rows[] = {
        {"kept vertex keeps its data", false, {1.0f, 1.0f, 0.0f}, 4.0f, 0x20},
        {"midpoint", true, {1.0f, 0.5f, 0.0f}, 3.0f, 0x20 | kVertexSelected},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Mesh mesh = test_support::grid(2, 1);
        mesh.vdata.cage_offsets[1] = 2.0f;
        mesh.vdata.cage_offsets[4] = 4.0f;
        mesh.vdata.flags[1] = kVertexSelected;
        mesh.vdata.flags[4] = 0x20;
        RemovalSet set = set_for(mesh);
        ASSERT_TRUE(mesh.merge_vertices(1, 4, row.midpoint, set).has_value());
        // The set is not applied here, so index 4 still names the kept vertex.
        EXPECT_EQ(mesh.vdata.positions[4], row.position);
        EXPECT_EQ(mesh.vdata.cage_offsets[4], row.cage_offset);
        EXPECT_EQ(mesh.vdata.flags[4], row.flags);
    }
}

TEST(VertexMerge, CollapseKeepsTheCornerDataOfUntouchedCorners) {
    Mesh mesh = test_support::grid(2, 1);
    for (HalfEdgeId h = 0; h < mesh.halfedge_count(); ++h) {
        // Writing the half-edge number into the corner data gives each corner its own value, so
        // data that ends up on the wrong corner shows.
        mesh.hdata.uvs[h] = {static_cast<float>(h), 0.5f};
        mesh.hdata.normal[h] = {0.25f, static_cast<float>(h)};
    }
    struct Corner {
        FaceId face;
        Vec3 position;
        Vec2 uv;
        Vec2 normal;
    };
    std::vector<Corner> kept;
    for (FaceId f = 0; f < mesh.face_count(); ++f) {
        for (const HalfEdgeId h : mesh.topology.face_halfedges_vec(mesh.topology.fcon[f])) {
            const VertexId v = mesh.topology.hcon[h].vertex;
            // Only corners away from the collapsed edge are recorded: 0 and 3 in the first quad, 2
            // and 5 in the second. They are stored by face and position, so the comparison does
            // not depend on half-edge ids surviving compaction.
            if (v != 1 && v != 4) kept.push_back({f, mesh.vdata.positions[v], mesh.hdata.uvs[h], mesh.hdata.normal[h]});
        }
    }
    merge_and_compact(mesh, 1, 4);
    for (const Corner& corner : kept) {
        const auto h = corner_at(mesh, corner.face, corner.position);
        ASSERT_TRUE(h.has_value());
        EXPECT_EQ(mesh.hdata.uvs[*h], corner.uv);
        EXPECT_EQ(mesh.hdata.normal[*h], corner.normal);
    }
}

//        0          Open fan of triangles (0, i, i + 1). Rim vertices 1 and
//      / | \        n meet 0 along boundary edges 1 - 0 - n, so merging them
//     1  2 .. n     zips those two edges into one interior edge.
TEST(VertexMerge, BoundaryVerticesWithACommonNeighbourZip) {
    Mesh mesh = test_support::fan(4, false);
    // The positions are copied before the merge because vertex 1 is retired and compaction may
    // renumber the others.
    const Vec3 rim_1 = mesh.vdata.positions[1];
    const Vec3 rim_4 = mesh.vdata.positions[4];
    const Vec3 rim_2 = mesh.vdata.positions[2];
    // The corner of face (0, 1, 2) at 1 must move with the zipped edge.
    const HalfEdgeId corner = halfedge(mesh, 0, 1);
    // Confirms that the half-edge from 0 to 1 is the side inside face 0 and not its boundary twin,
    // so the values written next belong to a real corner.
    ASSERT_EQ(mesh.topology.hcon[corner].face, 0u);
    mesh.hdata.uvs[corner] = {7.0f, 8.0f};
    mesh.hdata.flags[corner] = kCornerSelected;

    RemovalSet set = set_for(mesh);
    ASSERT_TRUE(mesh.merge_vertices(1, 4, false, set).has_value());
    EXPECT_EQ(set.marked_edge_count(), 1u);  // one of the two zipped edges
    EXPECT_EQ(set.marked_face_count(), 0u);
    ASSERT_TRUE(mesh.apply_removals(std::move(set)).has_value());
    EXPECT_EQ(check_invariants(mesh), "");
    // The open fan has 5 vertices, 7 edges (4 spokes and 3 rim edges) and 3 faces. Spokes 0-1 and
    // 0-4 become one, which leaves 4, 6 and 3.
    EXPECT_EQ(mesh.vertex_count(), 4u);
    EXPECT_EQ(mesh.edge_count(), 6u);
    EXPECT_EQ(mesh.face_count(), 3u);
    // The centre is now interior: its handle has a face.
    EXPECT_NE(mesh.topology.hcon[mesh.topology.vcon[0]].face, kNone);

    // Face (0, 1, 2) now has its corner at the place of vertex 4. That corner must still carry the
    // values written at vertex 1, whichever of the two zipped edges was retired.
    const auto zipped = corner_at(mesh, 0, rim_4);
    ASSERT_TRUE(zipped.has_value());
    EXPECT_EQ(mesh.hdata.uvs[*zipped], (Vec2{7.0f, 8.0f}));
    EXPECT_EQ(mesh.hdata.flags[*zipped], kCornerSelected);
    EXPECT_TRUE(corner_at(mesh, 0, rim_2).has_value());
    EXPECT_FALSE(corner_at(mesh, 0, rim_1).has_value());
}

TEST(VertexMerge, SeparateBoundaryFansJoinAtTheKeptVertex) {
    // The vertices lie on one line, so the quads have no area; only the connectivity matters here.
    Mesh mesh = test_support::vertices_only(8);
    must_add(mesh, {0, 1, 2, 3});
    must_add(mesh, {4, 5, 6, 7});
    merge_and_compact(mesh, 1, 4);
    EXPECT_EQ(mesh.vertex_count(), 7u);
    // The quads have no vertex in common, so there is nothing to collapse or zip: both keep their
    // 4 edges and only the vertex count drops, from 8 to 7. The kept vertex then joins two fans.
    EXPECT_EQ(mesh.edge_count(), 8u);
    EXPECT_EQ(mesh.face_count(), 2u);
}

// A triangle marked removed no longer stands in the way of collapsing the
// edge it bordered.
//   3 --- 2
//   |  0  |  >  4   quad (0, 1, 2, 3), triangle (1, 4, 2)
//   0 --- 1
TEST(VertexMerge, EdgeOfATriangleCollapsesOnceTheTriangleIsMarked) {
    Mesh mesh = test_support::vertices_only(5);
    must_add(mesh, {0, 1, 2, 3});
    const FaceId triangle = must_add(mesh, {1, 4, 2});
    const Mesh before = mesh.clone();
    RemovalSet set = set_for(mesh);
    // Collapsing edge 1-2 would leave triangle (1, 4, 2) with just two corners. The refused call
    // must leave the set as usable as the mesh, because the same set is carried on below.
    EXPECT_EQ(mesh.merge_vertices(2, 1, false, set).error(), TopologyError::MergeUnsupported);
    EXPECT_TRUE(mesh == before);

    // The triangle is only marked, not yet compacted away. The check and the merge get the same
    // set and so can both disregard it.
    ASSERT_TRUE(mesh.topology.remove_face(triangle, set).has_value());
    ASSERT_TRUE(mesh.check_vertex_merge(2, 1, &set).has_value());
    ASSERT_TRUE(mesh.merge_vertices(2, 1, false, set).has_value());
    ASSERT_TRUE(mesh.apply_removals(std::move(set)).has_value());
    EXPECT_EQ(check_invariants(mesh), "");
    EXPECT_EQ(mesh.face_count(), 1u);
    // The quad loses its corner at the retired vertex 2 and becomes a triangle.
    EXPECT_EQ(face_positions(mesh, 0).size(), 3u);
}

// Three quads around a triangular hole (a prism without caps). Collapsing a
// rim edge of the hole folds the hole away: the two other rim edges zip.
TEST(VertexMerge, EdgeOfATriangularHoleZipsTheHole) {
    Mesh mesh;
    // Vertices 0 to 2 form the lower ring and 3 to 5 the upper one, with vertex i + 3 above vertex
    // i. Since y stays 0 the prism is flat, which does not matter for connectivity.
    for (int i = 0; i < 6; ++i) mesh.add_vertex({static_cast<float>(i % 3), 0.0f, static_cast<float>(i / 3)});
    must_add(mesh, {0, 1, 4, 3});
    must_add(mesh, {1, 2, 5, 4});
    must_add(mesh, {2, 0, 3, 5});
    // Edge 3-4 collapses, and edges 3-5 and 4-5 then join the same two vertices, so they zip. The
    // lower hole stays open.
    merge_and_compact(mesh, 3, 4);
    EXPECT_EQ(mesh.vertex_count(), 5u);
    EXPECT_EQ(mesh.edge_count(), 7u);  // 9 - the collapsed edge - one zipped edge
    EXPECT_EQ(mesh.face_count(), 3u);
}

TEST(VertexMerge, RefusalsChangeNothing) {
    // Open fan of three quads around 0: (0,1,2,3), (0,3,4,5), (0,5,6,7).
    const auto quad_fan = [] {
        // Edge 0-5 already has a face on both sides. Merging 1 into 5 would turn boundary edge 0-1
        // into a second edge between 0 and 5, and the two could not be zipped.
        Mesh mesh = test_support::vertices_only(8);
        must_add(mesh, {0, 1, 2, 3});
        must_add(mesh, {0, 3, 4, 5});
        must_add(mesh, {0, 5, 6, 7});
        return mesh;
    };
    const auto quad_and_triangle = [] {
        Mesh mesh = test_support::vertices_only(5);
        must_add(mesh, {0, 1, 2, 3});
        must_add(mesh, {1, 4, 2});
        return mesh;
    };
    const auto with_isolated = [] {
        // The grid uses ids 0 to 3, so the loose vertex gets id 4.
        Mesh mesh = test_support::grid(1, 1);
        mesh.add_vertex({5.0f, 5.0f, 0.0f});
        return mesh;
    };
    const auto triangle = [] {
        Mesh mesh = test_support::vertices_only(3);
        must_add(mesh, {0, 1, 2});
        return mesh;
    };
    struct Row {
        const char* name;
        std::function<Mesh()> build;
        VertexId u;
        VertexId w;
        std::optional<VertexId> marked;  // marked in the set beforehand
        TopologyError error;
    };
    // The two rows with a marked vertex reuse the collapse of 1 into 4 that succeeds on an
    // unmarked grid, so the mark alone causes the refusal. In the row with two faces over the same
    // vertices, merging 1 into 3 would turn (0, 1, 2) into (0, 3, 2), beside the existing (0, 2,
    // 3).
    const Row rows[] = {
        {"u out of range", [] { return test_support::grid(1, 1); }, 4, 0, {}, TopologyError::InvalidHandle},
        {"w is none", [] { return test_support::grid(1, 1); }, 0, kNone, {}, TopologyError::InvalidHandle},
        {"same vertex", [] { return test_support::grid(1, 1); }, 2, 2, {}, TopologyError::InvalidArguments},
        {"u already marked", [] { return test_support::grid(2, 1); }, 1, 4, 1, TopologyError::InvalidHandle},
        {"w already marked", [] { return test_support::grid(2, 1); }, 1, 4, 4, TopologyError::InvalidHandle},
        {"vertex without edges", with_isolated, 4, 0, {}, TopologyError::InvalidArguments},
        {"opposite corners of a quad",
         [] { return test_support::grid(1, 1); },
         0,
         3,
         {},
         TopologyError::MergeUnsupported},
        {"interior vertex, not adjacent",
         [] { return test_support::grid(2, 2); },
         4,
         0,
         {},
         TopologyError::MergeUnsupported},
        {"boundary into interior, not adjacent",
         [] { return test_support::grid(2, 2); },
         0,
         4,
         {},
         TopologyError::MergeUnsupported},
        {"edge bordering a triangle", quad_and_triangle, 2, 1, {}, TopologyError::MergeUnsupported},
        {"edge between two triangles",
         [] { return test_support::fan(6, true); },
         1,
         0,
         {},
         TopologyError::MergeUnsupported},
        {"edge of a lone triangle", triangle, 0, 1, {}, TopologyError::MergeUnsupported},
        {"two faces over the same vertices",
         [] { return test_support::fan(3, false); },
         1,
         3,
         {},
         TopologyError::MergeUnsupported},
        {"two edges between the same vertices", quad_fan, 1, 5, {}, TopologyError::MergeUnsupported},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Mesh mesh = row.build();
        RemovalSet set = set_for(mesh);
        if (row.marked) set.mark_vertex(*row.marked);
        // Copied after the row's own mark is made, so the comparison below finds only marks added
        // by the refused calls.
        const RemovalSet set_before = set;
        const Mesh before = mesh.clone();
        const auto checked = mesh.check_vertex_merge(row.u, row.w, &set);
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error(), row.error);
        // Asking for the midpoint makes the comparison stricter: a merge that averaged vertex data
        // before refusing would no longer equal the clone.
        const auto merged = mesh.merge_vertices(row.u, row.w, true, set);
        ASSERT_FALSE(merged.has_value());
        EXPECT_EQ(merged.error(), row.error);
        EXPECT_TRUE(mesh == before);
        EXPECT_TRUE(same_marks(set, set_before));
        // Marked rows are left out because without a set the check knows of no mark, and the
        // collapse itself is allowed.
        if (!row.marked) {
            EXPECT_EQ(mesh.check_vertex_merge(row.u, row.w, nullptr).error(), row.error);
        }
    }
}

// Every ordered pair of vertices of a few small shapes: a merge that is done
// must compact to a valid mesh, and one that is refused must change nothing
// and agree with the check. A second merge on each result probes chains.
TEST(VertexMerge, EveryPairOnSmallShapesIsValidOrRefused) {
    struct Shape {
        const char* name;
        std::function<Mesh()> build;
    };
    const Shape shapes[] = {
        {"grid 3x2", [] { return test_support::grid(3, 2); }},
        {"open fan", [] { return test_support::fan(5, false); }},
        {"closed fan", [] { return test_support::fan(5, true); }},
        {"cube", [] { return test_support::cube(); }},
        {"two triangles sharing a vertex", [] { return test_support::two_triangles_sharing_vertex(); }},
        {"quad fan",
         [] {
             Mesh mesh = test_support::vertices_only(8);
             must_add(mesh, {0, 1, 2, 3});
             must_add(mesh, {0, 3, 4, 5});
             must_add(mesh, {0, 5, 6, 7});
             return mesh;
         }},
    };
    int done = 0;
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const Mesh original = shape.build();
        const auto try_merge = [&](Mesh& mesh, VertexId u, VertexId w) {
            SCOPED_TRACE(::testing::Message() << "merge " << u << " into " << w);
            const Mesh before = mesh.clone();
            // Each attempt starts with an empty set, so a refused merge has to leave it empty.
            RemovalSet set = set_for(mesh);
            const auto checked = mesh.check_vertex_merge(u, w, &set);
            const auto merged = mesh.merge_vertices(u, w, false, set);
            EXPECT_EQ(checked.has_value(), merged.has_value());
            if (!merged) {
                EXPECT_EQ(checked.error(), merged.error());
                EXPECT_TRUE(mesh == before);
                EXPECT_TRUE(set.is_empty());
                return false;
            }
            EXPECT_TRUE(mesh.apply_removals(std::move(set)).has_value());
            const std::string invariants = check_invariants(mesh);
            EXPECT_EQ(invariants, "");
            // Reports success only for a valid result, so that no second merge is tried on a
            // broken mesh.
            return invariants.empty();
        };
        for (VertexId u = 0; u < original.vertex_count(); ++u) {
            // Pairs with u equal to w are included on purpose; they take the refusal path.
            for (VertexId w = 0; w < original.vertex_count(); ++w) {
                Mesh mesh = original.clone();
                if (!try_merge(mesh, u, w)) continue;
                ++done;
                // The second round uses the ids of the compacted mesh. On the 3 x 2 grid, 12
                // vertices give 144 first pairs, and a result with 11 vertices gives 121 second
                // ones.
                for (VertexId a = 0; a < mesh.vertex_count(); ++a) {
                    for (VertexId b = 0; b < mesh.vertex_count(); ++b) {
                        Mesh again = mesh.clone();
                        // The return value is not needed, since the expectations inside the lambda
                        // already judge the merge.
                        try_merge(again, a, b);
                    }
                }
            }
        }
    }
    // Guards against the test passing merely because every merge was refused.
    EXPECT_GT(done, 0);
}

// Two halves of a 2 x 2 grid, not joined: the left half's right column
// (x = 1) and the right half's left column (x = 1.5). Vertices 0 .. 5 are
// the left half, (x, y) = 2y + x; 6 .. 11 the right half, 6 + 2y + x.
Mesh two_halves() {
    Mesh mesh;
    for (int y = 0; y <= 2; ++y) {
        mesh.add_vertex({0.0f, static_cast<float>(y), 0.0f});
        mesh.add_vertex({1.0f, static_cast<float>(y), 0.0f});
    }
    for (int y = 0; y <= 2; ++y) {
        mesh.add_vertex({1.5f, static_cast<float>(y), 0.0f});
        mesh.add_vertex({2.5f, static_cast<float>(y), 0.0f});
    }
    // Both halves wind the same way, so the facing borders run in opposite directions: the left
    // one has 1 to 3, the right one 8 to 6. That is what lets them meet as the two sides of one
    // edge.
    for (VertexId base : {VertexId{0}, VertexId{6}}) {
        must_add(mesh, {base + 0, base + 1, base + 3, base + 2});
        must_add(mesh, {base + 2, base + 3, base + 5, base + 4});
    }
    return mesh;
}

TEST(MergeVertexPairs, WeldsTwoHalvesAlongTheirBorder) {
    Mesh mesh = two_halves();
    // Each pair names the retired vertex first and the kept one second, by the ids valid before
    // the call. The first pair only joins two separate fans; the second and third each zip one
    // pair of border edges.
    const std::vector<VertexPair> pairs = {{1, 6}, {3, 8}, {5, 10}};
    ASSERT_TRUE(mesh.merge_vertex_pairs(pairs, true).has_value());
    EXPECT_EQ(check_invariants(mesh), "");
    // Two halves of 6 vertices and 7 edges make 12 and 14. Three vertices and two zipped edges go,
    // which leaves 9 and 12, the counts of a joined 2 x 2 grid.
    EXPECT_EQ(mesh.vertex_count(), 9u);
    EXPECT_EQ(mesh.edge_count(), 12u);
    EXPECT_EQ(mesh.face_count(), 4u);
    // The welded column sits half-way, and only the outer border is open.
    std::uint32_t on_seam = 0;
    // Halfway between 1 and 1.5 is 1.25, which a float holds exactly, so comparing with == is
    // sound.
    for (const Vec3& p : mesh.vdata.positions) on_seam += p.x == 1.25f ? 1u : 0u;
    EXPECT_EQ(on_seam, 3u);
    std::uint32_t boundary = 0;
    for (HalfEdgeId h = 0; h < mesh.halfedge_count(); ++h) boundary += mesh.topology.hcon[h].face == kNone ? 1u : 0u;
    EXPECT_EQ(boundary, 8u);
}

TEST(MergeVertexPairs, WithoutMidpointTheKeptVerticesStay) {
    Mesh mesh = two_halves();
    const std::vector<VertexPair> pairs = {{1, 6}, {3, 8}, {5, 10}};
    ASSERT_TRUE(mesh.merge_vertex_pairs(pairs, false).has_value());
    std::uint32_t at_kept = 0;
    // The three kept vertices come from the right half's border at x = 1.5; those from x = 1 are
    // gone.
    for (const Vec3& p : mesh.vdata.positions) at_kept += p.x == 1.5f ? 1u : 0u;
    EXPECT_EQ(at_kept, 3u);
}

TEST(MergeVertexPairs, EmptyListIsDoneAndChangesNothing) {
    Mesh mesh = two_halves();
    const Mesh before = mesh.clone();
    EXPECT_TRUE(mesh.merge_vertex_pairs({}, true).has_value());
    EXPECT_TRUE(mesh == before);
}

TEST(MergeVertexPairs, AFailingPairLeavesTheMeshUnchanged) {
    struct Row {
        const char* name;
        std::vector<VertexPair> pairs;
        TopologyError error;
    };
    // Each list begins with a pair that succeeds, so the failure comes when there is already work
    // to undo. In the first row the welds have turned quad (0, 1, 3, 2) into (0, 6, 8, 2), which
    // makes 0 and 8 opposite corners. In the last, 12 is the first id past the end.
    const Row rows[] = {
        {"refused after two good merges", {{1, 6}, {3, 8}, {0, 8}}, TopologyError::MergeUnsupported},
        {"vertex retired by an earlier pair", {{1, 6}, {1, 7}}, TopologyError::InvalidHandle},
        {"same vertex", {{1, 6}, {8, 8}}, TopologyError::InvalidArguments},
        {"out of range", {{1, 6}, {12, 0}}, TopologyError::InvalidHandle},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Mesh mesh = two_halves();
        const Mesh before = mesh.clone();
        const auto result = mesh.merge_vertex_pairs(row.pairs, true);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), row.error);
        // With the midpoint requested, the earlier pairs also change positions, so equality here
        // covers vertex data as well as connectivity.
        EXPECT_TRUE(mesh == before);
    }
}

}  // namespace
}  // namespace tv::editmesh
