// A drag moves a few vertices per frame; after its first move the update
// pass places the cached preview again in storage it already has. Counts the
// calls of the global operator new during the update passes that follow.
// The passes run in a one-thread arena and only the calling thread's
// allocations count: a pool worker started for the first pass may begin only
// later on a busy machine and allocate its own thread state then, which says
// nothing about the pass.

#include <cstddef>
#include <cstdint>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "document/model.h"
#include "document/update/internal/preview_build_state.h"
#include "document/update_test_support.h"
#include "support/allocation_counter.h"

namespace tv::document {
namespace {

using test_support::AllocationCounter;

TEST(UpdatePassAllocations, NoneForRepeatedVertexMovesWithDerivedDataDeferred) {
    for (const bool snapped : {false, true}) {
        SCOPED_TRACE(snapped ? "snapped onto the target" : "not snapped");
        Model model;
        // Mirrored across x = 0, welded and subdivided twice.
        Object object = test_support::object_with(test_support::grid(6, 4));
        object.editmesh.symmetry.axis_enabled = {true, false, false};
        object.editmesh.symmetry.snap_threshold = 0.01f;
        object.editmesh.settings.rt_subdiv_enabled = true;
        object.editmesh.settings.rt_subdiv_count = 2u;
        if (snapped) {
            object.editmesh.settings.rt_subdiv_target_snap = true;
            object.target = test_support::mesh_target({test_support::square_piece(-0.5f, 40.0f)});
        }
        model.objects.push_back(std::move(object));
        model.update_object_meshes(false);

        tbb::task_arena one_thread(1);
        Object& o = model.objects[0];
        ASSERT_NE(o.preview_build, nullptr);
        const editmesh::VertexId moved = 2 * 7 + 3;  // inner, off the mirror plane
        for (int step = 1; step <= 6; ++step) {
            SCOPED_TRACE(step);
            o.editmesh.source_mesh.vdata.positions[moved].z = 0.1f * static_cast<float>(step);
            o.changes.positions_changed = true;
            std::size_t allocations = 0;
            {
                const AllocationCounter counter(AllocationCounter::Threads::Calling);
                one_thread.execute([&] { model.update_object_meshes(true); });
                allocations = counter.count();
            }
            ASSERT_NE(o.preview_cache, nullptr);
            ASSERT_TRUE(o.preview_build->blocks);
            EXPECT_EQ(o.preview_build->snapped.snapped, snapped);
            // The first move builds the cache; the next two replays size its
            // scratch.
            if (step > 3) {
                EXPECT_EQ(allocations, 0u);
            }
        }
    }
}

}  // namespace
}  // namespace tv::document
