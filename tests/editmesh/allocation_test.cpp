// Paths whose documentation promises no allocation, checked by counting the
// calls of the global operator new while they run: adding a face of up to
// eight corners to a mesh whose arrays have room, and replaying a cached
// preview build during a drag.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editmesh/mesh.h"
#include "editmesh/subdivision_cache.h"
#include "support/allocation_counter.h"
#include "support/mesh_builders.h"

namespace tv::editmesh {
namespace {

using test_support::AllocationCounter;

// Room for `faces` more faces and `edges` more edges in every array that
// adding a face appends to.
void reserve_room(Mesh& mesh, std::size_t faces, std::size_t edges) {
    Topology& t = mesh.topology;
    const std::size_t halfedges = t.hcon.size() + 2 * edges;
    t.hcon.reserve(halfedges);
    mesh.hdata.uvs.reserve(halfedges);
    mesh.hdata.normal.reserve(halfedges);
    mesh.hdata.flags.reserve(halfedges);
    mesh.edata.flags.reserve(mesh.edata.flags.size() + edges);
    const std::size_t face_count = t.fcon.size() + faces;
    t.fcon.reserve(face_count);
    mesh.fdata.loop_tags.reserve(face_count);
    mesh.fdata.uv_islands.reserve(face_count);
    mesh.fdata.flags.reserve(face_count);
}

// An nx by ny grid of quads, ids as test_support::grid gives them, without
// quad `missing` (positions do not matter here).
Mesh grid_without(std::uint32_t nx, std::uint32_t ny, std::uint32_t missing) {
    Mesh mesh = test_support::vertices_only((nx + 1) * (ny + 1));
    for (std::uint32_t y = 0; y < ny; ++y) {
        for (std::uint32_t x = 0; x < nx; ++x) {
            if (y * nx + x == missing) continue;
            const VertexId v = y * (nx + 1) + x;
            test_support::must_add(mesh, {v, v + 1, v + nx + 2, v + nx + 1});
        }
    }
    return mesh;
}

TEST(AddFaceAllocations, NoneForUpToEightCornersWhenTheArraysHaveRoom) {
    struct Case {
        std::string name;
        std::function<Mesh()> make;
        std::vector<VertexId> corners;
        bool may_allocate;
    };
    const Case cases[] = {
        {"quad of four new edges", [] { return test_support::vertices_only(4); }, {0, 1, 2, 3}, false},
        {"quad beside a face", [] { return grid_without(2, 1, 1); }, {1, 2, 5, 4}, false},
        // Two sides already exist and meet at corner 4: its handle is chosen again.
        {"quad into a notch", [] { return grid_without(2, 2, 3); }, {4, 5, 8, 7}, false},
        {"quad closing a hole", [] { return grid_without(3, 3, 4); }, {5, 6, 10, 9}, false},
        {"octagon of new edges", [] { return test_support::vertices_only(8); }, {0, 1, 2, 3, 4, 5, 6, 7}, false},
        // Beyond the inline buffers: shows that the counter sees allocations.
        {"twelve corners",
         [] { return test_support::vertices_only(12); },
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh mesh = c.make();
        reserve_room(mesh, 1, c.corners.size());
        TopologyResult<FaceId> added = kNone;
        std::size_t allocations = 0;
        {
            const AllocationCounter counter;
            added = mesh.add_face(c.corners);
            allocations = counter.count();
        }
        ASSERT_TRUE(added.has_value()) << message(added.error());
        if (c.may_allocate) {
            EXPECT_GT(allocations, 0u);
        } else {
            EXPECT_EQ(allocations, 0u);
        }
        test_support::expect_valid(mesh);
    }
}

TEST(PreviewReplayAllocations, NoneOnceTheScratchIsSized) {
    // A mirrored, welded and twice subdivided grid, as a drag leaves it.
    Mesh source = test_support::grid(6, 4);
    PreviewBuildSettings settings;
    settings.symmetry.axis_enabled = {true, false, false};
    settings.symmetry.snap_threshold = 0.01f;
    settings.subdivide = true;
    settings.levels = 2;
    Mesh preview;
    std::unique_ptr<SubdivisionCache> cache;
    ASSERT_TRUE(SubdivisionCache::build_preview(source, settings, preview, &cache).has_value());
    ASSERT_NE(cache, nullptr);

    std::vector<Vec3> positions = source.vdata.positions;
    std::vector<Vec3> out;
    const VertexId moved = 2 * 7 + 3;  // an inner vertex off the mirror plane
    for (int step = 1; step <= 5; ++step) {
        SCOPED_TRACE(step);
        positions[moved].z = 0.1f * static_cast<float>(step);
        std::size_t allocations = 0;
        bool replayed = false;
        {
            const AllocationCounter counter;
            replayed = cache->reevaluate_positions(positions, out);
            allocations = counter.count();
        }
        ASSERT_TRUE(replayed);
        // The first two replays size the output and the two lists of changed
        // vertices, which trade places at every level.
        if (step > 2) {
            EXPECT_EQ(allocations, 0u);
        }
        // The replay is the full build's result.
        source.vdata.positions = positions;
        Mesh rebuilt;
        ASSERT_TRUE(SubdivisionCache::build_preview(source, settings, rebuilt, nullptr).has_value());
        EXPECT_EQ(out, rebuilt.vdata.positions);
    }
}

}  // namespace
}  // namespace tv::editmesh
