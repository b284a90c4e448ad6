/*
 * Pokes faces of small built meshes and checks the connectivity, the vertex, corner, face and edge
 * data, and the refusal of bad handles. Each successful poke must return the id of the new centre
 * vertex and leave a mesh that passes expect_valid. The tests record the old loop, counts or a
 * clone before poking, because the poke relinks the face in place and the expectations are stated
 * in terms of the old corners. New elements are expected after the existing ones, so an id at or
 * above an old count marks something the poke created.
 */
#include <vector>

#include <gtest/gtest.h>

#include "editmesh/mesh.h"
#include "support/mesh_builders.h"

namespace tv::editmesh {
namespace {

using test_support::expect_valid;
using test_support::face_vertices;

// Gives every half-edge of `mesh` distinct corner data: uv (h, 2h), normal
// (h / 8, 1), and the selected bit on every third one.
void tag_corners(Mesh& mesh) {
    for (HalfEdgeId h = 0; h < mesh.halfedge_count(); ++h) {
        const auto x = static_cast<float>(h);
        mesh.hdata.uvs[h] = {x, 2.0f * x};
        mesh.hdata.normal[h] = {x / 8.0f, 1.0f};
        // Both kinds of flag occur side by side: half-edges 0 and 3 are selected, 1, 2, 4 and 5
        // are not.
        mesh.hdata.flags[h] = h % 3 == 0 ? kCornerSelected : 0;
    }
}

TEST(PokeFace, QuadBecomesFourTrianglesAroundItsCentre) {
    //   2 --- 3
    //   |  m  |
    //   0 --- 1
    Mesh mesh = test_support::grid(1, 1);
    // The mean is (1 + 2 + 3 + 6) / 4 = 3, which differs from every value but vertex 2's and from
    // the median 2.5.
    mesh.vdata.cage_offsets = {1.0f, 2.0f, 3.0f, 6.0f};
    // The extra bit 0x10 must not reach the centre vertex.
    mesh.vdata.flags[3] = kVertexSelected | 0x10;
    const Topology& t = mesh.topology;
    const HalfEdgeId h0 = t.fcon[0];
    // A copy of the loop in its old order, since walking from h0 after the poke gives only a
    // triangle.
    std::vector<HalfEdgeId> corners = t.face_halfedges_vec(h0);
    std::vector<VertexId> targets;
    for (HalfEdgeId h : corners) targets.push_back(t.hcon[h].vertex);
    // The last half-edge of the loop ends where h0 starts, so this is the origin of h0.
    const VertexId origin0 = targets.back();

    const auto m = mesh.poke_face(0);
    ASSERT_TRUE(m.has_value());
    expect_valid(mesh);
    // The four old vertices hold ids 0 to 3. Four spokes join the four old edges, and three new
    // faces join the one that is kept.
    EXPECT_EQ(*m, 4u);
    EXPECT_EQ(mesh.vertex_count(), 5u);
    EXPECT_EQ(mesh.edge_count(), 8u);
    EXPECT_EQ(mesh.face_count(), 4u);
    EXPECT_EQ(mesh.vdata.positions[*m], (Vec3{0.5f, 0.5f, 0.0f}));
    EXPECT_EQ(mesh.vdata.cage_offsets[*m], 3.0f);
    // Only the selected bit is taken from the corners.
    EXPECT_EQ(mesh.vdata.flags[*m], kVertexSelected);

    // f keeps the triangle over its handle; F_k is the triangle over h_k.
    EXPECT_EQ(t.fcon[0], h0);
    EXPECT_EQ(face_vertices(mesh, 0), (std::vector<VertexId>{targets[0], *m, origin0}));
    for (FaceId k = 1; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(t.fcon[k], corners[k]);
        EXPECT_EQ(face_vertices(mesh, k), (std::vector<VertexId>{targets[k], *m, targets[k - 1]}));
    }
}

TEST(PokeFace, CornerDataIsMeanAtTheCentreAndRepeatedOnTheSpokes) {
    // A triangle: the centre corner of every spoke is the mean of the three
    // corners; the spoke corners at the old vertices repeat the old corners.
    Mesh mesh;
    mesh.add_vertex({0.0f, 0.0f, 0.0f});
    mesh.add_vertex({1.0f, 0.0f, 0.0f});
    mesh.add_vertex({0.0f, 1.0f, 0.0f});
    test_support::must_add(mesh, {0, 1, 2});
    tag_corners(mesh);
    const Topology& t = mesh.topology;
    std::vector<HalfEdgeId> corners = t.face_halfedges_vec(t.fcon[0]);
    // Makes sure at least one corner is selected, whichever half-edge ids the loop received.
    mesh.hdata.flags[corners[1]] = kCornerSelected;
    Vec2 mean_uv;
    Vec2 mean_normal;
    bool any_selected = false;
    for (HalfEdgeId h : corners) {
        // Each corner is scaled before it is added. The centre corners are later compared with
        // EXPECT_EQ and no tolerance, so summing first and dividing afterwards could differ by
        // rounding.
        mean_uv = mean_uv + mesh.hdata.uvs[h] * (1.0f / 3.0f);
        mean_normal = mean_normal + mesh.hdata.normal[h] * (1.0f / 3.0f);
        any_selected |= mesh.hdata.flags[h] != 0;
    }
    ASSERT_TRUE(any_selected);
    const Mesh before = mesh.clone();

    const auto m = mesh.poke_face(0);
    ASSERT_TRUE(m.has_value());
    expect_valid(mesh);
    EXPECT_EQ(mesh.face_count(), 3u);

    // The old corners keep their data on the face side.
    for (HalfEdgeId h : corners) {
        EXPECT_EQ(mesh.hdata.uvs[h], before.hdata.uvs[h]);
        EXPECT_EQ(mesh.hdata.normal[h], before.hdata.normal[h]);
        EXPECT_EQ(mesh.hdata.flags[h], before.hdata.flags[h]);
    }
    int spokes_in = 0;
    int spokes_out = 0;
    // Starting at the old count visits just the spokes' half-edges: three spokes with two sides
    // each, six in all.
    for (HalfEdgeId h = before.halfedge_count(); h < mesh.halfedge_count(); ++h) {
        SCOPED_TRACE(h);
        // A spoke lies between two of the new triangles, so neither side may be a border.
        ASSERT_NE(t.hcon[h].face, kNone);
        const VertexId target = t.hcon[h].vertex;
        if (target == *m) {
            ++spokes_in;
            EXPECT_EQ(mesh.hdata.uvs[h], mean_uv);
            EXPECT_EQ(mesh.hdata.normal[h], mean_normal);
            EXPECT_EQ(mesh.hdata.flags[h], kCornerSelected);
            continue;
        }
        ++spokes_out;
        // The old corner of the face at the same vertex.
        HalfEdgeId old_corner = kNone;
        // The three corners end at different vertices, so at most one matches.
        for (HalfEdgeId c : corners) {
            if (t.hcon[c].vertex == target) old_corner = c;
        }
        ASSERT_NE(old_corner, kNone);
        EXPECT_EQ(mesh.hdata.uvs[h], before.hdata.uvs[old_corner]);
        EXPECT_EQ(mesh.hdata.normal[h], before.hdata.normal[old_corner]);
        EXPECT_EQ(mesh.hdata.flags[h], before.hdata.flags[old_corner]);
    }
    EXPECT_EQ(spokes_in, 3);
    EXPECT_EQ(spokes_out, 3);
}

TEST(PokeFace, NewFacesCopyTheFaceDataAndSpokesHaveNoEdgeFlags) {
    Mesh mesh = test_support::grid(2, 1);
    mesh.fdata.flags[1] = kFaceSelected | kFaceHidden;
    mesh.fdata.loop_tags[1] = 0x0203;
    mesh.fdata.uv_islands[1] = 7;
    for (auto& flags : mesh.edata.flags) flags = kEdgeSeam;
    const std::uint32_t edges_before = mesh.edge_count();

    ASSERT_TRUE(mesh.poke_face(1).has_value());
    expect_valid(mesh);
    ASSERT_EQ(mesh.face_count(), 5u);
    EXPECT_EQ(mesh.fdata.flags[0], 0u);  // the neighbour is untouched
    for (FaceId f : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(f);
        EXPECT_EQ(mesh.fdata.flags[f], kFaceSelected | kFaceHidden);
        EXPECT_EQ(mesh.fdata.loop_tags[f], 0x0203);
        EXPECT_EQ(mesh.fdata.uv_islands[f], 7);
    }
    for (EdgeId e = 0; e < mesh.edge_count(); ++e) {
        // Old edges, including those around the poked face, keep their seam; ids from edges_before
        // on are the spokes.
        EXPECT_EQ(mesh.edata.flags[e], e < edges_before ? kEdgeSeam : 0) << e;
    }
}

TEST(PokeFace, EveryFaceOfAClosedMeshOneAfterAnother) {
    Mesh mesh = test_support::cube();
    // The bound stays at the cube's original six faces. Each poke keeps its face's id for one
    // triangle and appends the other three, so a later f is still an unpoked quad.
    for (FaceId f = 0; f < 6; ++f) {
        SCOPED_TRACE(f);
        const auto m = mesh.poke_face(f);
        ASSERT_TRUE(m.has_value());
        expect_valid(mesh);
        const auto valence = mesh.topology.vertex_valence(*m);
        ASSERT_TRUE(valence.has_value());
        EXPECT_EQ(*valence, 4u);
    }
    // Six pokes of a quad add 6 vertices, 18 faces and 24 edges to the cube's 8, 6 and 12; 14 - 36
    // + 24 = 2 still holds for a closed surface.
    EXPECT_EQ(mesh.vertex_count(), 14u);
    EXPECT_EQ(mesh.face_count(), 24u);
    EXPECT_EQ(mesh.edge_count(), 36u);
}

TEST(PokeFace, FaceOutOfRangeIsRefusedAndChangesNothing) {
    Mesh mesh = test_support::grid(1, 1);
    const Mesh before = mesh.clone();
    // Id 1 is the first past the single face, and kNone is the null handle.
    for (const FaceId f : {1u, kNone}) {
        const auto result = mesh.poke_face(f);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), TopologyError::InvalidHandle);
        EXPECT_TRUE(mesh == before);
    }
    // A face whose handle is out of range.
    mesh.topology.fcon[0] = mesh.halfedge_count();
    // Cloned after the handle is overwritten, so the comparison shows that the refused poke left
    // even the damaged state as it was.
    const Mesh damaged = mesh.clone();
    const auto result = mesh.poke_face(0);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), TopologyError::InvalidHandle);
    EXPECT_TRUE(mesh == damaged);
}

}  // namespace
}  // namespace tv::editmesh
