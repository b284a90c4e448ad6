// Triangle copies of large meshes: the faces are cut on the pool, and the
// hierarchy may be built on a thread of its own. Both must give exactly
// what the face-by-face rule and a build on the calling thread give.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "editmesh/mesh.h"
#include "editmesh/moved_vertices.h"
#include "editmesh/triangulated_mesh.h"
#include "support/mesh_builders.h"

namespace tv::editmesh {
namespace triangulated_mesh_test {

using tv::test_support::grid;

// A grid above the sizes of the pooled cut and of the background build,
// with every seventh quad split into two triangles, and a pentagon beside
// it when asked (then the cut falls back to the face-by-face pass).
Mesh large_mesh(bool with_pentagon) {
    Mesh mesh = grid(190, 180);
    for (Vec3& p : mesh.vdata.positions) p.z = 0.2f * std::sin(p.x * 0.3f) + 0.1f * std::cos(p.y * 0.5f);
    const std::uint32_t quads = mesh.face_count();
    for (FaceId f = 0; f < quads; f += 7) {
        const Topology& t = mesh.topology;
        const HalfEdgeId h0 = t.fcon[f];
        const VertexId u = t.hcon[h0].vertex, w = t.hcon[t.hcon[t.hcon[h0].next].next].vertex;
        EXPECT_TRUE(mesh.split_face(f, u, w));
    }
    if (with_pentagon) {
        const VertexId a = mesh.add_vertex({-5, 0, 0}), b = mesh.add_vertex({-3, 0, 0}),
                       c = mesh.add_vertex({-2, 1, 0}), d = mesh.add_vertex({-4, 2, 0}),
                       e = mesh.add_vertex({-6, 1, 0});
        tv::test_support::must_add(mesh, {a, b, c, d, e});
    }
    return mesh;
}

// Face after face: a triangle as it is, a quad along the diagonal from its
// handle's corner, a larger face as many triangles as it has corners less
// two (their corners are the polygon rule's). Laid out by face slot, face
// f's triangles start at 2f and the rest of its two are dead.
void expect_cut_face_by_face(const Mesh& mesh, const TriangulatedMesh& copy) {
    const Topology& t = mesh.topology;
    std::uint32_t next = 0;
    for (FaceId f = 0; f < t.face_count(); ++f) {
        const auto corners = t.face_halfedges(t.fcon[f]);
        const std::uint32_t count = static_cast<std::uint32_t>(corners.size()) - 2;
        if (copy.by_face_slot) {
            ASSERT_LE(count, 2u);
            for (std::uint32_t i = count; i < 2; ++i) {
                EXPECT_EQ(copy.triangle_faces[2 * f + i], kNone);
                for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ((*copy.indices)[3 * (2 * f + i) + k], copy.dead_corner());
            }
            next = 2 * f;
        }
        ASSERT_LE(next + count, copy.triangle_count());
        for (std::uint32_t i = 0; i < count; ++i) EXPECT_EQ(copy.triangle_faces[next + i], f);
        if (corners.size() <= 4) {
            EXPECT_EQ(copy.triangle_halfedges[next], (std::array<HalfEdgeId, 3>{corners[0], corners[1], corners[2]}));
            if (corners.size() == 4) {
                EXPECT_EQ(copy.triangle_halfedges[next + 1],
                          (std::array<HalfEdgeId, 3>{corners[0], corners[2], corners[3]}));
            }
        }
        for (std::uint32_t i = next; i < next + count; ++i)
            for (std::size_t k = 0; k < 3; ++k)
                EXPECT_EQ((*copy.indices)[3 * i + k], t.hcon[copy.triangle_halfedges[i][k]].vertex);
        next += copy.by_face_slot ? 2 : count;
    }
    EXPECT_EQ(next, copy.triangle_count());
    EXPECT_TRUE(std::equal(mesh.vdata.positions.begin(), mesh.vdata.positions.end(), copy.positions->begin()));
}

TEST(TriangulatedMeshLarge, CutFaceByFace) {
    for (const bool with_pentagon : {false, true}) {
        SCOPED_TRACE(with_pentagon ? "with a pentagon" : "triangles and quads");
        const Mesh mesh = large_mesh(with_pentagon);
        const TriangulatedMesh copy = TriangulatedMesh::build(mesh);
        expect_cut_face_by_face(mesh, copy);
        EXPECT_EQ(copy.cut_by_positions, with_pentagon);
        // A seventh of the faces triangles: laid out by face slot.
        EXPECT_EQ(copy.by_face_slot, !with_pentagon);
    }
}

TEST(TriangulatedMeshLarge, HierarchyBuiltInBackgroundIsTheBuiltOne) {
    const Mesh mesh = large_mesh(false);
    const TriangulatedMesh built = TriangulatedMesh::build(mesh);
    auto retired = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = retired;
    const TriangulatedMesh background = TriangulatedMesh::build_in_background(mesh, std::move(retired));
    EXPECT_EQ(background.triangle_faces, built.triangle_faces);
    EXPECT_EQ(background.triangle_halfedges, built.triangle_halfedges);
    ASSERT_TRUE(background.bvh.has_value());
    // A copy made while the build may still run waits and holds the tree.
    const TriangulatedMesh copy = background;
    for (const TriangulatedMesh* mesh_copy : {&background, &copy}) {
        const auto a = mesh_copy->bvh->nodes();
        const auto b = built.bvh->nodes();
        EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end()));
        EXPECT_TRUE(mesh_copy->bvh.ready());
    }
    EXPECT_TRUE(watch.expired()) << "the replaced copy goes once the build is done";
    for (float x = 0.3f; x < 190.0f; x += 7.7f) {
        const auto a = MeshBvh::raycast(background, {x, 0.5f * x, 3.0f}, {0.1f, 0.0f, -1.0f});
        const auto b = MeshBvh::raycast(built, {x, 0.5f * x, 3.0f}, {0.1f, 0.0f, -1.0f});
        ASSERT_EQ(a.has_value(), b.has_value());
        if (a) {
            EXPECT_EQ(a->triangle, b->triangle);
            EXPECT_EQ(a->distance, b->distance);
        }
    }
}

// A copy's hierarchy is its own: a refit through it may not change the
// other's boxes. Both share their arrays, so either refit refuses, as copies
// of a built hierarchy always did.
TEST(TriangulatedMeshLarge, CopiedHierarchiesAreNotRefitThroughEachOther) {
    Mesh mesh = large_mesh(false);
    TriangulatedMesh background = TriangulatedMesh::build_in_background(mesh);
    const TriangulatedMesh copy = background;
    EXPECT_NE(&background.bvh.get(), &copy.bvh.get());
    const std::vector<BvhNode> before(copy.bvh->nodes().begin(), copy.bvh->nodes().end());
    mesh.vdata.positions[5].z += 4.0f;
    std::vector<std::uint32_t> counts;
    count_entering_halfedges(mesh.topology, counts);
    EXPECT_FALSE(background.refit(mesh, counts));
    EXPECT_TRUE(std::equal(before.begin(), before.end(), copy.bvh->nodes().begin(), copy.bvh->nodes().end()));
}

// A mesh of quads and dead face slots (a block preview's, fcon kNone) is
// laid out two triangles per slot. A third of the slots dead: a ray down
// through a live quad's centre hits that quad, one through a dead slot's
// hole hits nothing, before and after a refit that moves vertices.
TEST(TriangulatedMeshLarge, DeadSlotsAreNeverHit) {
    Mesh mesh = grid(190, 180);
    for (Vec3& p : mesh.vdata.positions) p.z = 0.2f * std::sin(p.x * 0.3f) + 0.1f * std::cos(p.y * 0.5f);
    std::vector<Vec3> centres;
    for (FaceId f = 0; f < mesh.face_count(); ++f) {
        Vec3 sum;
        for (const HalfEdgeId h : mesh.topology.face_halfedges(mesh.topology.fcon[f]))
            sum = sum + mesh.vdata.positions[mesh.topology.hcon[h].vertex];
        centres.push_back(sum * 0.25f);
    }
    for (FaceId f = 0; f < mesh.face_count(); f += 3) mesh.topology.fcon[f] = kNone;
    TriangulatedMesh copy = TriangulatedMesh::build(mesh);
    ASSERT_TRUE(copy.by_face_slot);
    ASSERT_EQ(copy.triangle_count(), 2 * mesh.face_count());
    EXPECT_EQ(copy.dead_corner() + 1, copy.positions->size());
    EXPECT_TRUE(std::isnan((*copy.positions)[copy.dead_corner()].x));
    const auto expect_hits = [&] {
        for (FaceId f = 0; f < mesh.face_count(); f += 5) {
            const auto hit = MeshBvh::raycast(copy, centres[f] + Vec3{0.01f, 0.02f, 3.0f}, {0.0f, 0.0f, -1.0f});
            if (f % 3 == 0) {
                EXPECT_FALSE(hit.has_value()) << f;
            } else {
                ASSERT_TRUE(hit.has_value()) << f;
                EXPECT_EQ(hit->face, f);
            }
        }
    };
    expect_hits();
    for (VertexId v = 0; v < mesh.vertex_count(); v += 97) mesh.vdata.positions[v].z += 1e-3f;
    std::vector<std::uint32_t> counts;
    count_entering_halfedges(mesh.topology, counts);
    ASSERT_TRUE(copy.refit(mesh, counts));
    expect_hits();
}

}  // namespace triangulated_mesh_test
}  // namespace tv::editmesh
