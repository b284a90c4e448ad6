/*
 * Tests the halfedge mesh from its id arithmetic up to the check that gates subdivision. Most
 * cases build a small mesh with the test_support builders, then overwrite connectivity entries by
 * hand to reach states the builders don't produce. Failures come back as std::unexpected values,
 * so the tests compare exact error codes and message texts, not just success or failure. Where one
 * test damages a mesh in several steps, earlier damage stays in place for later checks.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editmesh/mesh.h"
#include "support/mesh_builders.h"

namespace tv::editmesh {
namespace {

TEST(HalfedgeIds, TwinAndEdge) {
    // The halfedges of edge e are 2e and 2e + 1, so twin flips the lowest bit and edge_of halves
    // the id: 4 and 5 are twins and both belong to edge 2.
    EXPECT_EQ(twin(0), 1u);
    EXPECT_EQ(twin(1), 0u);
    EXPECT_EQ(twin(6), 7u);
    EXPECT_EQ(edge_of(5), 2u);
    EXPECT_EQ(edge_of(4), 2u);
    EXPECT_EQ(kNone, 0xFFFFFFFFu);
}

TEST(TopologyError, NumbersAndMessages) {
    struct Row {
        TopologyError error;
        int number;
        const char* text;
    };
    const Row rows[] = {
        {TopologyError::InvalidHandle, 0, "the mesh referenced a handle that does not exist"},
        {TopologyError::InvalidArguments, 1,
         "the provided vertices or topology arguments were not valid for this operation"},
        {TopologyError::Corruption, 2, "the mesh topology is internally inconsistent"},
        {TopologyError::ComplexVertex, 3,
         "the face touches a vertex whose boundary neighborhood is already closed by existing topology"},
        {TopologyError::ComplexEdge, 4, "the face reuses an edge that is already claimed by a non-boundary face"},
        {TopologyError::FaceInvalidLinking, 5,
         "the face boundary cannot be linked into a single valid boundary cycle with the existing topology"},
        {TopologyError::FaceNonUniqueVertices, 6, "the face repeats at least one vertex in its boundary loop"},
        {TopologyError::MergeUnsupported, 7, "the requested merge topology is not supported by this mesh operation"},
    };
    for (const Row& row : rows) {
        // Pins the numeric values too, so inserting or reordering an enumerator fails here even if
        // the texts still match.
        EXPECT_EQ(static_cast<int>(row.error), row.number);
        EXPECT_EQ(message(row.error), row.text);
    }
}

TEST(MeshError, Messages) {
    EXPECT_EQ(message(MeshError::topology(TopologyError::Corruption)),
              "mesh error: the mesh topology is internally inconsistent");
    EXPECT_EQ(message(MeshError::invalid_topology("Face 3 has invalid halfedge reference")),
              "invalid topology: Face 3 has invalid halfedge reference");
    EXPECT_EQ(message(MeshError::isolated_or_wire()), "isolated vertices and wire edges are unsupported");
    EXPECT_EQ(message(MeshError::element_count_overflow()), "subdivision element count overflow");
}

TEST(Mesh, EmptyMeshHasEmptyArraysAndValidates) {
    const Mesh mesh;
    EXPECT_EQ(mesh.vertex_count(), 0u);
    EXPECT_EQ(mesh.halfedge_count(), 0u);
    EXPECT_TRUE(mesh.topology.validate().has_value());
    EXPECT_TRUE(mesh.check_subdividable().has_value());
}

TEST(Mesh, CloneIsDeepAndComplete) {
    Mesh mesh = test_support::grid(2, 2);
    mesh.vdata.uv_vertices = mesh.build_uv_vertices();
    // Two entries for four faces: the clone has to copy this array at its own length, not at the
    // face count.
    mesh.fdata.islands = {1, 0};
    mesh.edata.flags[3] = kEdgeSeam;
    Mesh copy = mesh.clone();
    EXPECT_TRUE(copy == mesh);
    EXPECT_EQ(copy.vdata.uv_vertices, mesh.vdata.uv_vertices);
    // Writes to the copy after the equality check; if the two meshes shared storage, the original
    // would show the 5 or the 42 below.
    copy.topology.hcon[0].next = 5;
    copy.vdata.positions[0].x = 42;
    EXPECT_NE(mesh.topology.hcon[0].next, 5u);
    EXPECT_EQ(mesh.vdata.positions[0].x, 0.0f);
}

TEST(DataContainers, ResizeKeepsEntriesAndZeroesNewOnes) {
    VertexDataContainer vdata;
    vdata.resize(2);
    vdata.positions[1] = {1, 2, 3};
    vdata.flags[1] = 7;
    vdata.cage_offsets[1] = 0.5f;
    // One entry against two vertices, so its length stays apart from the vertex count and both the
    // growth to 4 and the cut to 1 must leave it at 1.
    vdata.uv_vertices.uv_vertices = {{3, 1}};
    vdata.resize(4);
    EXPECT_EQ(vdata.positions, (std::vector<Vec3>{{}, {1, 2, 3}, {}, {}}));
    EXPECT_EQ(vdata.flags, (std::vector<std::uint8_t>{0, 7, 0, 0}));
    EXPECT_EQ(vdata.cage_offsets, (std::vector<float>{0, 0.5f, 0, 0}));
    vdata.resize(1);
    EXPECT_EQ(vdata.positions.size(), 1u);
    EXPECT_EQ(vdata.uv_vertices.uv_vertices.size(), 1u) << "derived arrays are not touched";

    FaceDataContainer fdata;
    // islands starts at three entries and must stay there while the per-face arrays grow to five.
    fdata.islands = {1, 1, 0};
    fdata.resize(5);
    EXPECT_EQ(fdata.loop_tags.size(), 5u);
    EXPECT_EQ(fdata.uv_islands.size(), 5u);
    EXPECT_EQ(fdata.flags.size(), 5u);
    EXPECT_EQ(fdata.islands.size(), 3u);

    HalfedgeDataContainer hdata;
    hdata.resize(2);
    hdata.uvs[0] = {1, 2};
    hdata.normal[0] = {3, 4};
    hdata.flags[0] = 1;
    // A swap has to carry the uv, normal and flag of a corner together; leaving one array out
    // would attach its value to the wrong halfedge.
    hdata.swap(0, 1);
    EXPECT_EQ(hdata.uvs, (std::vector<Vec2>{{}, {1, 2}}));
    EXPECT_EQ(hdata.normal, (std::vector<Vec2>{{}, {3, 4}}));
    EXPECT_EQ(hdata.flags, (std::vector<std::uint8_t>{0, 1}));
}

TEST(IsVertexIsolated, ReasonsAreReported) {
    Mesh mesh = test_support::vertices_only(5);
    test_support::must_add(mesh, {0, 1, 2});
    Topology& t = mesh.topology;
    // One triangle has three edges and so halfedges 0 to 5, which puts 100 well out of range.
    t.vcon[3] = 100;
    EXPECT_EQ(t.is_vertex_isolated(5), std::unexpected(TopologyError::InvalidHandle));
    EXPECT_EQ(t.is_vertex_isolated(0), false);

    struct Row {
        VertexId v;
        std::string printed;
    };
    // Stepping from a handle to its twin's next gives another halfedge leaving the same vertex,
    // here vertex 1. It then becomes vertex 2's handle although it doesn't start there: the
    // expected result depends on its face 9, which doesn't exist in a mesh with one face.
    const HalfEdgeId interior = t.hcon[twin(t.vcon[1])].next;
    t.hcon[interior].face = 9;
    t.vcon[2] = interior;
    const Row rows[] = {
        {4, "Vertex 4 is isolated because it has no halfedge\n"},
        {3, "Vertex 3 is isolated because its halfedge 100 is invalid\n"},
        {2, "Vertex 2 is isolated because its halfedge " + std::to_string(interior) + " points to an invalid face 9\n"},
    };
    for (const Row& row : rows) {
        ::testing::internal::CaptureStdout();
        // The reason goes to stdout while the result is just true, so the output is captured per
        // call and each row is matched against its own line.
        EXPECT_EQ(t.is_vertex_isolated(row.v), true);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), row.printed);
    }
}

TEST(IsVertexIsolated, BoundaryHandleWithoutFaceIsNotIsolated) {
    Mesh mesh = test_support::vertices_only(2);
    const HalfEdgeId h = mesh.new_edge(0, 1);
    // The handles are set by hand to the two halves of the edge, each leaving its vertex. No face
    // is added, and a halfedge without a face counts as boundary, unlike one naming a face out of
    // range.
    mesh.topology.vcon[0] = h;
    mesh.topology.vcon[1] = h + 1;
    EXPECT_EQ(mesh.topology.is_vertex_isolated(0), false);
}

TEST(VertexValence, CountsEdgesAndReportsFaults) {
    const Mesh closed = test_support::fan(6, true);
    EXPECT_EQ(closed.topology.vertex_valence(0), 6u);
    EXPECT_EQ(closed.topology.vertex_valence(1), 3u);
    const Mesh open = test_support::fan(6, false);
    EXPECT_EQ(open.topology.vertex_valence(0), 6u);
    // In the open fan vertex 1 lies at an end and keeps its spoke and one rim edge; in the closed
    // fan it has two rim edges, hence 3.
    EXPECT_EQ(open.topology.vertex_valence(1), 2u);
    EXPECT_EQ(test_support::grid(2, 2).topology.vertex_valence(4), 4u);

    Mesh mesh = test_support::vertices_only(4);
    test_support::must_add(mesh, {0, 1, 2});
    // Vertex 3 exists but has no edges, which is a different error from id 4, the first one past
    // the end.
    EXPECT_EQ(mesh.topology.vertex_valence(3), std::unexpected(TopologyError::InvalidArguments));
    EXPECT_EQ(mesh.topology.vertex_valence(4), std::unexpected(TopologyError::InvalidHandle));
    // A rotation that never comes back to the handle.
    Mesh broken = test_support::grid(2, 2);
    const HalfEdgeId handle = broken.topology.vcon[4];
    const HalfEdgeId second = broken.topology.hcon[twin(handle)].next;
    // The walk steps from h to twin(h).next. From here on second leads back to itself, so the walk
    // never meets handle again and has to end with an error instead of looping forever.
    broken.topology.hcon[twin(second)].next = second;
    EXPECT_EQ(broken.topology.vertex_valence(4), std::unexpected(TopologyError::Corruption));
    // A handle whose twin lies beyond the arrays.
    broken.topology.vcon[4] = broken.halfedge_count();
    // The 2 by 2 grid has 12 edges and 24 halfedges, so the handle is 24 and its twin 25. The
    // broken rotation is still there, but the handle is rejected first.
    EXPECT_EQ(broken.topology.vertex_valence(4), std::unexpected(TopologyError::InvalidHandle));
}

TEST(CheckSubdividable, RefusesInvalidIsolatedAndWire) {
    EXPECT_TRUE(test_support::cube().check_subdividable().has_value());
    EXPECT_TRUE(test_support::grid(2, 2).check_subdividable().has_value());

    Mesh isolated = test_support::grid(1, 1);
    isolated.add_vertex({5, 5, 5});
    // A loose vertex gets its own error kind, separate from the invalid topology reported below.
    EXPECT_EQ(isolated.check_subdividable(), std::unexpected(MeshError::isolated_or_wire()));

    Mesh invalid = test_support::grid(1, 1);
    invalid.topology.fcon[0] = 77;
    const auto result = invalid.check_subdividable();
    // Stops the test if the check passed, since calling error() on a result that holds a value is
    // undefined behaviour.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(message(result.error()), "invalid topology: Face 0 points to invalid halfedge 77");
}

}  // namespace
}  // namespace tv::editmesh
