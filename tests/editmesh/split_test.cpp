/*
 * Checks the cutting operations of an editable half-edge mesh: splitting an edge at a vertex,
 * splitting a face along a diagonal, and the edge lookup and element interpolation beside them. A
 * half-edge is named by its two vertices and stands for the corner at the vertex it ends at, so
 * corner data is set and read through half-edge ids. Successful cuts are checked for connectivity
 * and for the vertex, corner, edge or face data carried over. The refusal tests clone the mesh
 * first and compare it afterwards, since a refused call must change nothing.
 */
#include <gtest/gtest.h>

#include "editmesh/mesh.h"
#include "support/mesh_builders.h"

namespace tv::editmesh {
namespace {

using test_support::face_vertices;
using test_support::halfedge;
using test_support::same_cycle;

//   3 --- 4 --- 5
//   |  0  |  1  |
//   0 --- 1 --- 2
Mesh two_quads() { return test_support::grid(2, 1); }

TEST(SplitEdge, BoundaryEdgeKeepsBoundaryHandles) {
    Mesh mesh = two_quads();
    const HalfEdgeId h = halfedge(mesh, 0, 1);  // inside face 0; its twin is on the boundary
    // split_edge wants a vertex that has no edges yet, so one is appended first. The split gives
    // it its position: with no parameter that is the midpoint, (0.5, 0, 0) between vertices 0 and
    // 1.
    const VertexId v = mesh.append_vertex();
    const auto o = mesh.split_edge(h, v, std::nullopt);
    ASSERT_TRUE(o.has_value());
    // The returned half-edge ends at v on the twin's side. The twin of h has no face, so this one
    // has none either.
    EXPECT_EQ(mesh.topology.hcon[*o].face, kNone);
    EXPECT_EQ(mesh.topology.hcon[*o].vertex, v);
    EXPECT_TRUE(mesh.topology.validate().has_value());
    EXPECT_EQ(test_support::check_invariants(mesh), "");
    EXPECT_EQ(mesh.vdata.positions[v], (Vec3{0.5f, 0.0f, 0.0f}));
    EXPECT_TRUE(same_cycle(face_vertices(mesh, 0), {0, v, 1, 4, 3}));
    // A vertex on the border must keep a boundary half-edge as its handle. The split leaves the
    // old twin running from v to 0, no longer touching vertex 1, so the handles of both 1 and v
    // need checking.
    for (VertexId boundary : {VertexId{1}, v}) {
        SCOPED_TRACE(boundary);
        EXPECT_TRUE(mesh.topology.halfedge_is_boundary(mesh.topology.vcon[boundary]));
    }
}

TEST(SplitEdge, InteriorEdgeInterpolatesVertexAndCornerData) {
    Mesh mesh = two_quads();
    const HalfEdgeId h = halfedge(mesh, 1, 4);  // face 0 side
    const HalfEdgeId th = twin(h);              // face 1 side
    // Both halves of a split edge must carry its flags. They are read back below through g, the
    // half from v to 4.
    mesh.edata.flags[edge_of(h)] = kEdgeSeam | kEdgeSharp;
    mesh.vdata.cage_offsets[1] = 2.0f;
    mesh.vdata.cage_offsets[4] = 6.0f;
    mesh.vdata.flags[4] = kVertexSelected;
    // Corner UVs: face 0 at vertex 1 (prev(h)) and at vertex 4 (h).
    mesh.hdata.uvs[mesh.topology.hcon[h].prev] = {0.0f, 0.0f};
    mesh.hdata.uvs[h] = {4.0f, 8.0f};
    mesh.hdata.flags[h] = kCornerSelected;  // the corner at vertex 4 in face 0
    // Face 1 side: th ends at 1, prev(th) ends at 4.
    mesh.hdata.uvs[th] = {10.0f, 0.0f};
    mesh.hdata.uvs[mesh.topology.hcon[th].prev] = {10.0f, 4.0f};
    mesh.hdata.flags[mesh.topology.hcon[th].prev] = kCornerSelected;  // face 1 at vertex 4

    const VertexId v = mesh.append_vertex();
    // The parameter runs from the start of h to its end, so 0.25 lies a quarter of the way from
    // vertex 1 to vertex 4: y = 0.25 and cage offset 2 + 0.25 * (6 - 2) = 3.
    const auto o = mesh.split_edge(h, v, 0.25f);
    ASSERT_TRUE(o.has_value());
    EXPECT_TRUE(mesh.topology.validate().has_value());
    EXPECT_EQ(test_support::check_invariants(mesh), "");
    const HalfEdgeId g = twin(*o);
    EXPECT_EQ(mesh.edata.flags[edge_of(g)], kEdgeSeam | kEdgeSharp);
    EXPECT_EQ(mesh.vdata.positions[v], (Vec3{1.0f, 0.25f, 0.0f}));
    EXPECT_EQ(mesh.vdata.cage_offsets[v], 3.0f);
    // Vertex selection does not follow the nearer end: v is selected although t = 0.25 lies closer
    // to the unselected vertex 1. Corner flags, checked below, do follow it.
    EXPECT_EQ(mesh.vdata.flags[v], kVertexSelected);
    // g took over h's corner at vertex 4; h is now the corner at v.
    EXPECT_EQ(mesh.hdata.uvs[g], (Vec2{4.0f, 8.0f}));
    EXPECT_EQ(mesh.hdata.uvs[h], (Vec2{1.0f, 2.0f}));
    EXPECT_EQ(mesh.hdata.flags[h], 0);  // t < 0.5: from the corner at vertex 1
    // The twin side goes the other way: weight 1 - t towards vertex 1.
    EXPECT_EQ(mesh.hdata.uvs[*o], (Vec2{10.0f, 1.0f}));
    EXPECT_EQ(mesh.hdata.flags[*o], 0);
    EXPECT_TRUE(same_cycle(face_vertices(mesh, 0), {0, 1, v, 4, 3}));
    EXPECT_TRUE(same_cycle(face_vertices(mesh, 1), {1, 2, 5, 4, v}));
}

// A corner flag is copied from the second end once the weight reaches 0.5. The two sides run in
// opposite directions, so at the midpoint their second ends are different vertices and one
// selected end gives two different results.
TEST(SplitEdge, MidpointTakesCornerFlagsFromOppositeEnds) {
    Mesh mesh = two_quads();
    const HalfEdgeId h = halfedge(mesh, 1, 4);
    const HalfEdgeId th = twin(h);
    mesh.hdata.flags[h] = kCornerSelected;                            // face 0 at vertex 4
    mesh.hdata.flags[mesh.topology.hcon[th].prev] = kCornerSelected;  // face 1 at vertex 4
    const VertexId v = mesh.append_vertex();
    const auto o = mesh.split_edge(h, v, std::nullopt);
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(mesh.hdata.flags[h], kCornerSelected);  // t = 0.5 on h's side: from vertex 4
    EXPECT_EQ(mesh.hdata.flags[*o], 0);               // 1 - t = 0.5 on the twin side: from vertex 1
}

TEST(SplitEdge, RefusalsLeaveTheMeshUnchanged) {
    Mesh mesh = two_quads();
    // Appended before the clone, so that the snapshot already holds the spare vertex and any
    // difference comes from a refused split.
    const VertexId v = mesh.append_vertex();
    const Mesh before = mesh.clone();
    // Ids run from 0 to count - 1, so the count itself is the smallest id out of range.
    EXPECT_EQ(mesh.split_edge(mesh.halfedge_count(), v, std::nullopt).error(), TopologyError::InvalidHandle);
    EXPECT_EQ(mesh.split_edge(0, mesh.vertex_count(), std::nullopt).error(), TopologyError::InvalidHandle);
    EXPECT_EQ(mesh.split_edge(kNone, v, 0.5f).error(), TopologyError::InvalidHandle);
    // A vertex that already has edges: an end of the edge (a loop onto
    // itself), a neighbour of an end (a duplicate edge), or one elsewhere.
    const HalfEdgeId h = halfedge(mesh, 0, 1);
    for (const VertexId used : {VertexId{0}, VertexId{1}, VertexId{4}, VertexId{2}}) {
        SCOPED_TRACE(used);
        EXPECT_EQ(mesh.split_edge(h, used, std::nullopt).error(), TopologyError::InvalidArguments);
    }
    EXPECT_TRUE(mesh == before);
}

TEST(SplitFace, OppositeCornersMakeTwoTriangles) {
    Mesh mesh = two_quads();
    // Values set on the face beforehand, so that the new face can be seen to inherit them.
    mesh.fdata.loop_tags[0] = 0x0102;
    mesh.fdata.uv_islands[0] = 7;
    mesh.fdata.flags[0] = kFaceSelected | kFaceHidden;
    const auto edge = mesh.split_face(0, 0, 4);
    ASSERT_TRUE(edge.has_value());
    EXPECT_TRUE(mesh.topology.validate().has_value());
    EXPECT_EQ(test_support::check_invariants(mesh), "");
    ASSERT_EQ(mesh.face_count(), 3u);
    // The new face is the triangle (c0, c1, c2); the old id keeps the rest.
    EXPECT_TRUE(same_cycle(face_vertices(mesh, 2), {0, 1, 4}));
    EXPECT_TRUE(same_cycle(face_vertices(mesh, 0), {0, 4, 3}));
    EXPECT_EQ(mesh.fdata.loop_tags[2], 0x0102);
    EXPECT_EQ(mesh.fdata.uv_islands[2], 7);
    EXPECT_EQ(mesh.fdata.flags[2], kFaceSelected | kFaceHidden);
    // The face data is inherited, but the diagonal is a new edge and starts without flags.
    EXPECT_EQ(mesh.edata.flags[*edge], 0);
    EXPECT_EQ(mesh.topology.find_edge(4, 0), edge);
}

TEST(SplitFace, NewCornersCopyTheCornersTheyStartFrom) {
    Mesh mesh = two_quads();
    const HalfEdgeId into_0 = halfedge(mesh, 3, 0);
    const HalfEdgeId into_4 = halfedge(mesh, 1, 4);
    mesh.hdata.uvs[into_0] = {0.5f, 0.25f};
    mesh.hdata.uvs[into_4] = {0.75f, 1.0f};
    // The arguments are the half-edges that end at the two corners to join. The diagonal runs from
    // vertex 0 to vertex 4 and stays in the old face; its ends take the UVs already stored at
    // those corners, so the cut does not disturb the mapping.
    const auto d = mesh.insert_diagonal(into_0, into_4);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(mesh.topology.hcon[*d].vertex, 4u);
    EXPECT_EQ(mesh.hdata.uvs[*d], (Vec2{0.75f, 1.0f}));
    EXPECT_EQ(mesh.hdata.uvs[twin(*d)], (Vec2{0.5f, 0.25f}));
    EXPECT_EQ(mesh.topology.hcon[*d].face, 0u);
}

TEST(SplitFace, Refusals) {
    Mesh mesh = two_quads();
    const VertexId lone = mesh.add_vertex({9.0f, 9.0f, 0.0f});
    struct Row {
        const char* name;
        FaceId face;
        VertexId u;
        VertexId w;
        TopologyError error;
    };
    const Row rows[] = {
        {"neighbouring corners share an edge", 0, 0, 1, TopologyError::InvalidArguments},
        {"same vertex", 0, 0, 0, TopologyError::InvalidArguments},
        {"vertex not on the face", 0, 0, 2, TopologyError::InvalidArguments},
        {"isolated vertex", 0, 0, lone, TopologyError::InvalidArguments},
        {"face out of range", 5, 0, 4, TopologyError::InvalidHandle},
    };
    const Mesh before = mesh.clone();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = mesh.split_face(row.face, row.u, row.w);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), row.error);
        EXPECT_TRUE(mesh == before);
    }
    // For a face out of range this entry point answers InvalidArguments, where split_face answers
    // InvalidHandle.
    EXPECT_EQ(mesh.split_face_at_vertices(5, 0, 4).error(), TopologyError::InvalidArguments);
    EXPECT_EQ(mesh.split_face_at_vertices(0, 0, 2).error(), TopologyError::InvalidArguments);
    EXPECT_TRUE(mesh == before);
}

TEST(InsertDiagonal, RefusesCutsThatWouldNotMakeTwoFaces) {
    Mesh mesh = two_quads();
    const HalfEdgeId a = halfedge(mesh, 0, 1);  // face 0, ends at 1
    struct Row {
        const char* name;
        HalfEdgeId a;
        HalfEdgeId b;
        TopologyError error;
    };
    // Half-edge a ends at vertex 1. Its next ends at 4 and its previous at 0, both already joined
    // to 1 by a side of the face, so a cut there would double an edge and enclose no area.
    const Row rows[] = {
        {"different faces", a, halfedge(mesh, 2, 5), TopologyError::InvalidArguments},
        {"boundary half-edge", twin(a), halfedge(mesh, 4, 3), TopologyError::InvalidArguments},
        {"same half-edge", a, a, TopologyError::InvalidArguments},
        {"neighbouring targets (next)", a, halfedge(mesh, 1, 4), TopologyError::InvalidArguments},
        {"neighbouring targets (prev)", a, halfedge(mesh, 3, 0), TopologyError::InvalidArguments},
        {"out of range", a, mesh.halfedge_count(), TopologyError::InvalidHandle},
    };
    const Mesh before = mesh.clone();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = mesh.insert_diagonal(row.a, row.b);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), row.error);
        EXPECT_TRUE(mesh == before);
    }
}

TEST(FindEdge, BothDirectionsAndMissingEdges) {
    Mesh mesh = two_quads();
    const VertexId lone = mesh.add_vertex({});
    const auto edge = mesh.topology.find_edge(1, 4);
    ASSERT_TRUE(edge.has_value());
    EXPECT_EQ(mesh.topology.find_edge(4, 1), edge);
    // Vertices 0 and 4 are opposite corners of face 0: sharing a face is not enough without an
    // edge between them.
    EXPECT_FALSE(mesh.topology.find_edge(0, 4).has_value());
    EXPECT_FALSE(mesh.topology.find_edge(0, lone).has_value());
    EXPECT_FALSE(mesh.topology.find_edge(lone, 0).has_value());
    EXPECT_FALSE(mesh.topology.find_edge(0, kNone).has_value());
    EXPECT_FALSE(mesh.topology.find_edge(kNone, 0).has_value());
}

TEST(ElementData, InterpolateKeepsOtherFlagBits) {
    Mesh mesh = two_quads();
    mesh.vdata.flags[5] = 0x80;
    mesh.vdata.flags[0] = kVertexSelected;
    // The arguments are the two sources, the target and the weight. The selection bit of the
    // target is rewritten on every call, so it is cleared again below when neither source has it,
    // while the other bits stay.
    mesh.vdata.interpolate(0, 1, 5, 0.5f);
    EXPECT_EQ(mesh.vdata.flags[5], 0x80 | kVertexSelected);
    mesh.vdata.flags[0] = 0;
    mesh.vdata.interpolate(0, 1, 5, 0.5f);
    EXPECT_EQ(mesh.vdata.flags[5], 0x80);

    mesh.hdata.flags[2] = 0x40 | kCornerSelected;
    mesh.hdata.flags[0] = 0;
    mesh.hdata.flags[1] = kCornerSelected;
    // At 0.25 the selection comes from corner 0 and is cleared; at 0.5 it already comes from
    // corner 1 and is set.
    mesh.hdata.interpolate(0, 1, 2, 0.25f);
    EXPECT_EQ(mesh.hdata.flags[2], 0x40);
    mesh.hdata.interpolate(0, 1, 2, 0.5f);
    EXPECT_EQ(mesh.hdata.flags[2], 0x40 | kCornerSelected);
}

TEST(ElementData, InterpolateMayWriteOverAnInput) {
    Mesh mesh = two_quads();
    // The target is also the first source. Vertex 0 must end at the midpoint of the old positions,
    // x = 0.5, so its old value has to be read before it is overwritten.
    mesh.vdata.interpolate(0, 1, 0, 0.5f);
    EXPECT_EQ(mesh.vdata.positions[0], (Vec3{0.5f, 0.0f, 0.0f}));
}

}  // namespace
}  // namespace tv::editmesh
