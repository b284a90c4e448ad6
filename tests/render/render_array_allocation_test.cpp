// update_render_arrays keeps what it builds with in RenderArrayWork, so a
// steady stream of edits allocates nothing once the work storage has grown
// to fit. Counts the calls of the global operator new during updates after
// vertex moves, over cages with triangles and hidden faces, under a
// copy and one Catmull-Clark level. The updates run in a one-thread arena
// and only the calling thread counts: a pool worker that starts late
// allocates its own thread state then, which says nothing about the update.

#include <cstddef>
#include <cstdint>
#include <random>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "document/model.h"
#include "editmesh/subdivision_cache.h"
#include "render/editmesh_arrays.h"
#include "support/allocation_counter.h"
#include "support/mesh_builders.h"

namespace tv::render {
namespace {

using editmesh::Mesh;
using test_support::AllocationCounter;

// A grid with some of its quads cut into triangles, the given faces hidden
// and a seam, so that every list has entries.
Mesh cage(std::uint32_t columns, bool triangles, bool hidden) {
    Mesh mesh = test_support::grid(columns, 9);
    if (triangles) {
        for (editmesh::FaceId f = 0; f < 20; f += 3) {
            const auto corners = test_support::face_vertices(mesh, f);
            EXPECT_TRUE(mesh.split_face(f, corners[0], corners[2]));
        }
    }
    if (hidden) {
        mesh.fdata.flags[40] |= editmesh::kFaceHidden;
        mesh.fdata.flags[41] |= editmesh::kFaceHidden;
    }
    mesh.edata.flags[test_support::edge(mesh, 14, 15)] |= editmesh::kEdgeSeam;
    mesh.note_change();
    return mesh;
}

TEST(RenderArrayAllocations, NoneForRepeatedUpdatesAfterTheWorkStorageFits) {
    struct Row {
        const char* name;
        bool triangles;
        bool hidden;
        std::uint32_t levels;
        std::uint32_t columns = 12;
    };
    const Row kRows[] = {
        {"quads, copy", false, false, 0},
        {"quads, one level", false, false, 1},
        {"triangles, copy", true, false, 0},
        {"triangles, one level", true, false, 1},
        {"hidden faces, copy", false, true, 0},
        {"hidden faces, one level", false, true, 1},
        {"both, one level", true, true, 1},
        // Five blocks of face slots in the preview: each block that meets a
        // triangle or a hidden face fills its own scratch.
        {"both, one level, several blocks", true, true, 1, 1000},
    };
    tbb::task_arena one_thread(1);
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        editmesh::PreviewBuildSettings settings;
        settings.subdivide = row.levels > 0;
        settings.levels = row.levels;
        Mesh source = cage(row.columns, row.triangles, row.hidden);
        Mesh preview;
        EditMeshRenderArrays arrays;
        RenderArrayWork work;
        RenderArrayRewrites rewrites;
        for (int step = 1; step <= 6; ++step) {
            SCOPED_TRACE(step);
            source.vdata.positions[30].z = 0.05f * static_cast<float>(step);
            source.note_change();
            source.compute_corner_normals();
            ASSERT_TRUE(editmesh::SubdivisionCache::build_preview(source, settings, preview, nullptr));
            preview.compute_corner_normals();
            std::size_t allocations = 0;
            {
                const AllocationCounter counter(AllocationCounter::Threads::Calling);
                one_thread.execute([&] { update_render_arrays(source, preview, false, arrays, work, rewrites); });
                allocations = counter.count();
            }
            // The first update fills the arrays; the second sizes the
            // storage of the earlier state it keeps.
            if (step > 2) {
                EXPECT_EQ(allocations, 0u);
            }
        }
    }
}

// The window's chain after topology edits: the update pass keeps the
// subdivided preview in blocks and the arrays follow from its log, the
// marks of its moves and the record of the cage's edits. Once the sync's
// scratch has grown to fit, a stream of quad splits spread over a mirrored
// cage allocates only where an edit reaches more runs than any before it:
// most syncs allocate nothing, and none much.
TEST(RenderArrayAllocations, RarelyForASteadyStreamOfTopologyEditsSyncedFromTheLog) {
    for (const std::uint32_t levels : {1u, 2u}) {
        SCOPED_TRACE(levels);
        document::Model model;
        document::Object object;
        object.editmesh.source_mesh = test_support::grid(40, 30);
        object.editmesh.symmetry.axis_enabled = {true, false, false};
        object.editmesh.symmetry.snap_threshold = 0.01f;
        object.editmesh.settings.rt_subdiv_enabled = true;
        object.editmesh.settings.rt_subdiv_count = levels;
        model.objects.push_back(std::move(object));
        model.update_object_meshes(false);
        document::Object& o = model.objects[0];
        ASSERT_TRUE(o.preview_rewrites.in_blocks);
        EditMeshRenderArrays arrays;
        RenderArrayWork work;
        RenderArrayRewrites rewrites;
        // The marks of the preview's moves, listed afresh after each sync
        // as the viewport does.
        document::MoveMarks& moves = o.derived_basis.preview_viewport_moves;
        const auto caught_up = [&] {
            moves.listed = true;
            moves.vertices.clear();
        };
        update_render_arrays(o.editmesh.source_mesh, o.preview_mesh, false, arrays, work, rewrites,
                             &o.preview_rewrites, &moves, &o.cage_edits);
        caught_up();
        tbb::task_arena one_thread(1);
        std::mt19937 random(11 + levels);
        constexpr int kWarmUp = 10;
        std::size_t synced = 0, total = 0, allocating = 0;
        for (int step = 0; step < 40; ++step) {
            Mesh& m = o.editmesh.source_mesh;
            const auto f = std::uniform_int_distribution<editmesh::FaceId>(0, 1199)(random);
            const editmesh::HalfEdgeId h0 = m.topology.fcon[f];
            const auto u = m.topology.hcon[h0].vertex;
            const auto w = m.topology.hcon[m.topology.hcon[m.topology.hcon[h0].next].next].vertex;
            if (test_support::face_vertices(m, f).size() != 4 || !m.split_face(f, u, w)) continue;
            o.changes.topology_changed = true;
            model.update_object_meshes(false);
            rewrites.preview_made_whole = false;
            std::size_t allocations = 0;
            {
                const AllocationCounter counter(AllocationCounter::Threads::Calling);
                one_thread.execute([&] {
                    update_render_arrays(o.editmesh.source_mesh, o.preview_mesh, false, arrays, work, rewrites,
                                         &o.preview_rewrites, &moves, &o.cage_edits);
                });
                allocations = counter.count();
            }
            caught_up();
            EXPECT_FALSE(rewrites.preview_made_whole);
            EXPECT_TRUE(rewrites.cage_from_edits);
            if (step < kWarmUp) continue;
            ++synced;
            total += allocations;
            allocating += allocations > 0 ? 1 : 0;
        }
        EXPECT_GE(synced, 25u);
        EXPECT_LE(allocating * 5, synced);
        EXPECT_LE(total, synced / 2);
    }
}

}  // namespace
}  // namespace tv::render
