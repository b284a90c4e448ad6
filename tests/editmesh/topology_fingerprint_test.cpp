/*
 * Pins down which mesh edits move the fingerprint: each case clones a small grid, edits the clone
 * and compares its hash with the untouched grid's, so a difference can come only from that edit.
 */
#include "editmesh/topology_fingerprint.h"

#include <gtest/gtest.h>

#include "support/mesh_builders.h"

namespace tv::editmesh {
namespace {

TEST(TopologyFingerprint, IgnoresPositionsSelectionAndUvs) {
    Mesh a = test_support::grid(3, 2);
    Mesh b = a.clone();
    b.vdata.positions[4] = {9, 9, 9};
    b.hdata.uvs[0] = {0.5f, 0.25f};
    b.edata.flags[1] |= kEdgeSelected | kEdgeSharp;
    b.fdata.flags[0] |= kFaceSelected;
    EXPECT_EQ(topology_fingerprint(a), topology_fingerprint(b));
}

TEST(TopologyFingerprint, ChangesWithConnectivityAndSeams) {
    const Mesh base = test_support::grid(3, 2);
    const std::uint64_t original = topology_fingerprint(base);

    Mesh seam = base.clone();
    seam.edata.flags[2] |= kEdgeSeam;
    EXPECT_NE(topology_fingerprint(seam), original);

    // A seam on the ninth edge lands in the second packed byte.
    Mesh later_seam = base.clone();
    later_seam.edata.flags[9] |= kEdgeSeam;
    EXPECT_NE(topology_fingerprint(later_seam), original);
    EXPECT_NE(topology_fingerprint(later_seam), topology_fingerprint(seam));

    Mesh grown = base.clone();
    grown.add_vertex({5, 5, 5});
    EXPECT_NE(topology_fingerprint(grown), original);

    Mesh relinked = base.clone();
    // Moves face 0's starting halfedge one step along the same loop: its corners stay the same,
    // yet the hash must differ.
    relinked.topology.fcon[0] = relinked.topology.hcon[relinked.topology.fcon[0]].next;
    EXPECT_NE(topology_fingerprint(relinked), original);

    // Both grids have 12 vertices, 17 edges and 6 faces, so hashing counts alone would fail here.
    EXPECT_NE(topology_fingerprint(test_support::grid(2, 3)), original);
}

}  // namespace
}  // namespace tv::editmesh
