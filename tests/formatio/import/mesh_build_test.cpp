#include "formatio/import/mesh_build.h"

#include <cmath>

#include <gtest/gtest.h>

namespace tv::formatio {
namespace {

using base::Vec2;
using base::Vec3;
using target::MeshArrays;

// Two triangles over the unit square, sharing the edge 1-2, placed at x0.
MeshArrays square(std::string name, float x0 = 0) {
    MeshArrays mesh;
    mesh.name = std::move(name);
    mesh.positions = {{x0, 0, 0}, {x0 + 1, 0, 0}, {x0, 1, 0}, {x0 + 1, 1, 0}};
    mesh.indices = {0, 1, 2, 1, 3, 2};
    mesh.face_sizes = {3, 3};
    return mesh;
}

std::vector<MeshArrays> list(std::initializer_list<MeshArrays> meshes) { return {meshes}; }

std::vector<editmesh::EdgeId> seam_edges(const editmesh::Mesh& mesh) {
    std::vector<editmesh::EdgeId> seams;
    for (editmesh::EdgeId e = 0; e < mesh.edge_count(); ++e)
        if (mesh.edata.flags[e] & editmesh::kEdgeSeam) seams.push_back(e);
    return seams;
}

std::optional<editmesh::EdgeId> interior_edge(const editmesh::Mesh& mesh) {
    for (editmesh::EdgeId e = 0; e < mesh.edge_count(); ++e)
        if (!mesh.topology.halfedge_is_boundary(2 * e) && !mesh.topology.halfedge_is_boundary(2 * e + 1)) return e;
    return std::nullopt;
}

TEST(MergeAllTest, AppendsInOrderUnderTheGivenName) {
    auto merged = merge_all(list({square("a"), square("b", 5), square("c", 10)}), "file.obj");
    ASSERT_TRUE(merged) << merged.error().message();
    EXPECT_EQ(merged->name, "file.obj");
    EXPECT_EQ(merged->vertex_count(), 12u);
    EXPECT_EQ(merged->face_count(), 6u);
    EXPECT_EQ(merged->indices.back(), 10u);
    EXPECT_EQ(merged->positions[8], (Vec3{10, 0, 0}));

    auto empty = merge_all({}, "none");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, (MeshArrays{.name = "none"}));
}

TEST(MergeAllTest, FirstInvalidMeshFailsTheMergeByName) {
    MeshArrays bad = square("second");
    bad.indices[4] = 4;  // past its four positions
    MeshArrays also_bad = square("third");
    also_bad.uvs = std::vector<Vec2>(2);
    auto merged = merge_all(list({square("first"), bad, also_bad}), "file");
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.error().message(), "mesh 'second': invalid mesh arrays or positions");
}

TEST(MeshFromArraysTest, BuildsEveryMeshWithCornerUvsOnTheHalfEdges) {
    MeshArrays first = square("first");
    first.uvs = std::vector<Vec2>{{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}};
    MeshArrays second = square("second", 3);
    second.indices = {0, 1, 3, 2};
    second.face_sizes = {4};
    auto mesh = mesh_from_mesh_arrays(list({first, second}));
    ASSERT_TRUE(mesh) << display_text(mesh.error());
    ASSERT_EQ(mesh->vertex_count(), 8u);
    ASSERT_EQ(mesh->face_count(), 3u);
    EXPECT_EQ(mesh->vdata.positions[4], (Vec3{3, 0, 0}));
    // The first mesh's UVs equal its positions' x and y, so each half-edge
    // must carry the UV of the corner (vertex) it stands for.
    for (editmesh::FaceId f = 0; f < 2; ++f)
        for (editmesh::HalfEdgeId h : mesh->topology.face_halfedges(mesh->topology.fcon[f])) {
            const Vec3 p = mesh->vdata.positions[mesh->topology.hcon[h].vertex];
            EXPECT_EQ(mesh->hdata.uvs[h], (Vec2{p.x, p.y})) << "half-edge " << h;
        }
    for (editmesh::HalfEdgeId h : mesh->topology.face_halfedges(mesh->topology.fcon[2]))
        EXPECT_EQ(mesh->hdata.uvs[h], (Vec2{0, 0}));  // the filler of the mesh without UVs
}

TEST(MeshFromArraysTest, SeamsFollowUvBreaksBeyondTheTolerance) {
    struct Case {
        const char* name;
        Vec2 moved;  // the UV of corner 3 (vertex 1 as seen from the second triangle)
        bool seam;
    };
    const Case cases[] = {
        {"equal", {1, 0}, false},
        {"within 1e-6 squared", {1.0005f, 0}, false},
        {"moved by 0.01", {1.01f, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshArrays arrays = square("uv");
        arrays.uvs = std::vector<Vec2>{{0, 0}, {1, 0}, {0, 1}, c.moved, {1, 1}, {0, 1}};
        auto mesh = mesh_from_mesh_arrays(list({arrays}));
        ASSERT_TRUE(mesh) << display_text(mesh.error());
        const auto shared = interior_edge(*mesh);
        ASSERT_TRUE(shared);
        EXPECT_EQ(seam_edges(*mesh), c.seam ? std::vector<editmesh::EdgeId>{*shared} : std::vector<editmesh::EdgeId>{});
    }
}

TEST(MeshFromArraysTest, RepairErrorNamesTheInputMeshAndItsOwnFace) {
    // A triangle, then a face that loops back through its first corner and
    // crosses itself.
    MeshArrays knot;
    knot.name = "second";
    knot.positions = {{10, 0, 0}, {12, 0, 0}, {12, 2, 0}, {13, 1, 0}, {11, -1, 0}, {20, 0, 0}, {20, 1, 0}};
    knot.indices = {0, 5, 6, 0, 1, 2, 0, 3, 4};
    knot.face_sizes = {3, 6};
    auto mesh = mesh_from_mesh_arrays(list({square("first"), knot}));
    ASSERT_FALSE(mesh);
    EXPECT_EQ(display_text(mesh.error()), "mesh 'second', face #1: contour edges cross");

    MeshArrays invalid = square("broken");
    invalid.positions[2].x = std::nanf("");
    auto refused = mesh_from_mesh_arrays(list({square("first"), invalid}));
    ASSERT_FALSE(refused);
    EXPECT_EQ(display_text(refused.error()), "mesh 'broken': invalid mesh arrays or positions");
}

TEST(MeshBuildErrorTest, TopologyRefusalShowsNameAndDescription) {
    EXPECT_EQ(display_text(MeshBuildError{editmesh::TopologyError::ComplexEdge}),
              "TopologyComplexEdge (the face reuses an edge that is already claimed by a non-boundary face)");
    EXPECT_EQ(display_text(MeshBuildError{CountOverflow{"too many mesh vertices"}}), "too many mesh vertices");
}

}  // namespace
}  // namespace tv::formatio
