/*
 * Checks that a patch given as plain lists can be turned into mesh faces, and that the boundary
 * walk which supplies its vertices copes with odd starts. The fill tests take the bottom ring of
 * an open cylinder, wrap its vertices in a patch and pass it to add_patch_faces, then check
 * counts, validity or the exact error. The walk tests use intact, wire and deliberately damaged
 * topology. Each test builds its own meshes, so no state carries over.
 */
#include "editmesh/preview_patch.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/mesh_builders.h"

namespace tv::editmesh {
namespace {

using test_support::cylinder;
using test_support::expect_valid;
using test_support::halfedge;

// The open tube's bottom ring (vertices 0 .. n - 1) is a hole of n edges.
std::vector<VertexId> bottom_loop(const Mesh& mesh) {
    const auto loop = walk_boundary_loop(mesh.topology, mesh.topology.vcon[0]);
    EXPECT_TRUE(loop.has_value());
    return loop.value_or(std::vector<VertexId>{});
}

// Corners index into `ids`, not into the mesh: corner 2 means ids[2]. Each entry of `sizes` takes
// that many corners from the front of what remains. Nothing is checked here, so malformed lists
// reach add_patch_faces.
PreviewPatch existing_patch(const std::vector<VertexId>& ids, std::vector<std::uint32_t> corners,
                            std::vector<std::uint8_t> sizes) {
    std::vector<PatchVertex> vertices;
    for (const VertexId v : ids) vertices.push_back(ExistingVertex{v});
    return PreviewPatch::make(std::move(vertices), std::move(corners), std::move(sizes));
}

TEST(AddPatchFaces, OneQuadOverTheLoopClosesASquareHole) {
    Mesh mesh = cylinder(4, 1);
    const auto loop = bottom_loop(mesh);
    ASSERT_EQ(loop.size(), 4u);
    ASSERT_TRUE(add_patch_faces(mesh, existing_patch(loop, {0, 1, 2, 3}, {4})));
    EXPECT_EQ(mesh.face_count(), 5u);
    EXPECT_EQ(mesh.vertex_count(), 8u);
    expect_valid(mesh);
    // This side now belongs to the new quad and its twin to a wall quad, so neither can start a
    // boundary walk.
    EXPECT_FALSE(walk_boundary_loop(mesh.topology, halfedge(mesh, loop[0], loop[1]))) << "no hole left";
}

TEST(AddPatchFaces, NewVerticesAreAppendedWithTheirPositions) {
    Mesh mesh = cylinder(4, 1);
    const auto loop = bottom_loop(mesh);
    std::vector<PatchVertex> vertices;
    for (const VertexId v : loop) vertices.push_back(ExistingVertex{v});
    vertices.push_back(NewVertex{{0.0f, 0.0f, -0.25f}});
    // Index 4 is the new vertex, as the four loop vertices come first. Each triangle keeps one
    // loop side in loop order, and neighbours run their shared spoke in opposite directions: 1 to
    // 4, then 4 to 1.
    const auto patch = PreviewPatch::make(std::move(vertices), {0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4}, {3, 3, 3, 3});
    EXPECT_EQ(patch.new_vertex_count(), 1u);
    ASSERT_TRUE(add_patch_faces(mesh, patch));
    ASSERT_EQ(mesh.vertex_count(), 9u);
    EXPECT_EQ(mesh.vdata.positions[8], (Vec3{0.0f, 0.0f, -0.25f}));
    EXPECT_EQ(mesh.face_count(), 8u);
    expect_valid(mesh);
}

TEST(AddPatchFaces, MalformedPatchesAreRefused) {
    struct Case {
        std::string name;
        std::vector<std::uint32_t> corners;
        std::vector<std::uint8_t> sizes;
        TopologyError error;
        std::uint32_t faces_after;  // faces added before the refusal stay
    };
    // Faces are added in order until one fails. In the first row the bad face comes first, so the
    // triangle after it is not added; in the third the quad uses four of five corners and stays,
    // giving 5.
    const std::vector<Case> cases = {
        {"face of two corners", {0, 1, 0, 1, 2}, {2, 3}, TopologyError::InvalidArguments, 4},
        {"last face runs past the corners", {0, 1, 2}, {4}, TopologyError::InvalidArguments, 4},
        {"a corner left over", {0, 1, 2, 3, 0}, {4}, TopologyError::InvalidArguments, 5},
        {"corner beyond the vertices", {0, 1, 2, 9}, {4}, TopologyError::InvalidArguments, 4},
        {"repeated vertex", {0, 1, 1, 2}, {4}, TopologyError::FaceNonUniqueVertices, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Mesh original = cylinder(4, 1);
        Mesh work = original.clone();
        const auto result = add_patch_faces(work, existing_patch(bottom_loop(original), c.corners, c.sizes));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
        EXPECT_EQ(work.face_count(), c.faces_after);
        EXPECT_TRUE(original == cylinder(4, 1)) << "the original is untouched";
    }
}

TEST(AddPatchFaces, StaleOrRepeatedPatchesAreRefused) {
    Mesh mesh = cylinder(4, 1);
    const auto loop = bottom_loop(mesh);
    const auto patch = existing_patch(loop, {0, 1, 2, 3}, {4});
    ASSERT_TRUE(add_patch_faces(mesh, patch));
    const auto again = add_patch_faces(mesh, patch);
    ASSERT_FALSE(again) << "the same face twice";
    EXPECT_EQ(again.error(), TopologyError::ComplexVertex) << "add_face's refusal, passed through";

    Mesh other = cylinder(4, 1);
    // The corners are in range for the patch's own list; it is vertex 99 that the eight-vertex
    // mesh lacks, hence a different error from a bad corner index.
    const auto stale = add_patch_faces(other, existing_patch({loop[0], loop[1], loop[2], 99}, {0, 1, 2, 3}, {4}));
    ASSERT_FALSE(stale) << "a vertex that no longer exists";
    EXPECT_EQ(stale.error(), TopologyError::InvalidHandle);
    EXPECT_FALSE(add_patch_faces(other, PreviewPatch{}));
}

TEST(WalkBoundaryLoop, StartsAndRefusals) {
    const Mesh mesh = cylinder(5, 1);
    const HalfEdgeId inner = halfedge(mesh, 0, 1);  // the quad's side of a bottom edge
    ASSERT_FALSE(mesh.topology.halfedge_is_boundary(inner));
    const auto from_inner = walk_boundary_loop(mesh.topology, inner);
    ASSERT_TRUE(from_inner);
    EXPECT_EQ(*from_inner, (std::vector<VertexId>{1, 0, 4, 3, 2})) << "the twin's loop, from its tail";
    EXPECT_EQ(boundary_loop_positions(mesh, inner)->size(), 5u);

    EXPECT_FALSE(walk_boundary_loop(mesh.topology, halfedge(mesh, 1, 6))) << "faces on both sides";
    EXPECT_FALSE(walk_boundary_loop(mesh.topology, kNone));

    Mesh wire = test_support::vertices_only(2);
    const HalfEdgeId pair = test_support::add_wire_edge(wire, 0, 1);
    EXPECT_FALSE(walk_boundary_loop(wire.topology, pair)) << "a loop of two vertices";

    Mesh no_positions = cylinder(5, 1);
    // The loop includes vertices 3 and 4, which now have no position. The topology walk reads none
    // and still succeeds.
    no_positions.vdata.positions.resize(3);
    EXPECT_TRUE(walk_boundary_loop(no_positions.topology, inner));
    EXPECT_FALSE(boundary_loop_positions(no_positions, inner));
}

TEST(WalkBoundaryLoop, ADamagedLoopEnds) {
    Mesh mesh = cylinder(4, 1);
    const HalfEdgeId start = mesh.topology.vcon[0];
    // From the twin, the links circle a loop without `start`, so waiting only for `start` would
    // never finish.
    mesh.topology.hcon[start].next = twin(start);  // never comes back to start
    EXPECT_FALSE(walk_boundary_loop(mesh.topology, start));
}

}  // namespace
}  // namespace tv::editmesh
