// The viewport's arrays of an object whose update pass keeps the subdivided
// preview in blocks: after topology edits and drags made through the model
// update, the arrays brought up to date from the object's own log equal a
// whole build, and the edits are synced from the log rather than made
// whole. This is the chain the window runs (scene_sync reads the same log).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "document/model.h"
#include "render/editmesh_arrays.h"
#include "render/render_array_bytes.h"
#include "support/mesh_builders.h"

namespace tv::render {
namespace render_arrays_from_update_pass_test {

using editmesh::FaceId;
using editmesh::HalfEdgeId;
using editmesh::Mesh;
using editmesh::VertexId;

document::Model mirrored_model(std::uint32_t levels) {
    document::Model model;
    document::Object object;
    object.editmesh.source_mesh = test_support::grid(10, 8);
    for (auto& p : object.editmesh.source_mesh.vdata.positions) p.z = 0.2f * std::sin(p.x) * std::cos(p.y * 0.7f);
    object.editmesh.symmetry.axis_enabled = {true, false, false};
    object.editmesh.symmetry.snap_threshold = 0.01f;
    object.editmesh.settings.rt_subdiv_enabled = true;
    object.editmesh.settings.rt_subdiv_count = levels;
    model.objects.push_back(std::move(object));
    model.update_object_meshes(false);
    return model;
}

// A quad split along a diagonal, a quad added below the border edge that
// starts at vertex `border` of the lower row, or a vertex dragged; false
// when the edit was refused.
bool edit(document::Object& o, std::mt19937& random, int kind, VertexId border) {
    Mesh& m = o.editmesh.source_mesh;
    const editmesh::Topology& t = m.topology;
    if (kind == 0) {
        const auto f = std::uniform_int_distribution<FaceId>(0, m.face_count() - 1)(random);
        const HalfEdgeId h0 = t.fcon[f];
        if (h0 == editmesh::kNone) return false;
        const VertexId u = t.hcon[h0].vertex, w = t.hcon[t.hcon[t.hcon[h0].next].next].vertex;
        if (!m.split_face(f, u, w)) return false;
        o.changes.topology_changed = true;
        return true;
    }
    if (kind == 1) {
        const VertexId i = border;
        const editmesh::Vec3 left = m.vdata.positions[i], right = m.vdata.positions[i + 1];
        const VertexId a = m.add_vertex(left - editmesh::Vec3{0.0f, 1.0f, 0.0f});
        const VertexId b = m.add_vertex(right - editmesh::Vec3{0.0f, 1.0f, 0.0f});
        if (!m.add_face({i + 1, i, a, b})) return false;
        o.changes.topology_changed = true;
        return true;
    }
    const auto v = std::uniform_int_distribution<VertexId>(0, m.vertex_count() - 1)(random);
    m.vdata.positions[v].z += 0.15f;
    o.changes.positions_changed = true;
    return true;
}

// The object's arrays as the viewport sync keeps them: a refresh after
// moves alone, else an update from the log and the marks of the preview's
// moves, which list afresh once the arrays caught up (sync_editmesh_gpu).
struct ViewportArrays {
    document::Object& o;
    EditMeshRenderArrays arrays;
    RenderArrayWork work;
    RenderArrayRewrites rewrites;

    explicit ViewportArrays(document::Object& object) : o(object) { sync(); }

    void sync() {
        rewrites.preview_made_whole = false;
        RenderArrayChanges changes;
        document::MoveMarks& moves = o.derived_basis.preview_viewport_moves;
        if (!refresh_moved_positions(o.editmesh.source_mesh, o.preview_mesh, false, arrays, changes)) {
            update_render_arrays(o.editmesh.source_mesh, o.preview_mesh, false, arrays, work, rewrites,
                                 &o.preview_rewrites, &moves, &o.cage_edits);
        }
        moves.listed = true;
        moves.vertices.clear();
    }

    void expect_whole() const {
        EditMeshRenderArrays whole;
        build_render_arrays(o.editmesh.source_mesh, o.preview_mesh, false, whole, &o.preview_rewrites);
        const auto now = test::array_bytes(arrays), expected = test::array_bytes(whole);
        for (std::size_t i = 0; i < kRenderArrayCount; ++i)
            EXPECT_TRUE(std::ranges::equal(now[i], expected[i])) << "array " << i;
    }
};

TEST(RenderArraysFromUpdatePass, EditsThroughTheModelUpdateAreSyncedFromTheLog) {
    for (const std::uint32_t levels : {1u, 2u}) {
        SCOPED_TRACE("level " + std::to_string(levels));
        document::Model model = mirrored_model(levels);
        document::Object& o = model.objects[0];
        ASSERT_TRUE(o.preview_rewrites.in_blocks);
        ViewportArrays view(o);
        RenderArrayRewrites& rewrites = view.rewrites;
        std::mt19937 random(5 + levels);
        int topology_edits = 0, from_log = 0, cage_from_edits = 0;
        for (int step = 0; step < 24; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            const int kind = step % 3;
            // Each border edge once, away from the mirror plane at x = 0.
            const VertexId border = 1 + (2 * static_cast<VertexId>(step / 3)) % 9;
            if (!edit(o, random, kind, border)) continue;
            model.update_object_meshes(false);
            ASSERT_TRUE(o.preview_rewrites.in_blocks);
            view.sync();
            if (kind != 2) {
                ++topology_edits;
                from_log += rewrites.preview_made_whole ? 0 : 1;
                cage_from_edits += rewrites.cage_from_edits ? 1 : 0;
            }
            view.expect_whole();
        }
        EXPECT_GE(topology_edits, 12);
        EXPECT_GE(from_log * 5, topology_edits * 4) << "most topology edits are synced from the log";
        EXPECT_GE(cage_from_edits * 5, topology_edits * 4) << "and the cage's records from the record of its edits";
    }
}

// Splits the first quad from face f on along its diagonal.
void split_quad_from(document::Object& o, FaceId f) {
    Mesh& m = o.editmesh.source_mesh;
    while (test_support::face_vertices(m, f).size() != 4) ++f;
    const std::vector<VertexId> corners = test_support::face_vertices(m, f);
    ASSERT_TRUE(m.split_face(f, corners[0], corners[2]));
    o.changes.topology_changed = true;
}

// Each kind of edit through the model update, in turn on one mirrored
// object: the arrays equal a whole build after each, and the cage's
// records follow the record of its edits where the edit listed what it
// wrote (splits, an added quad), not where it compacted the mesh (a
// collapse, a removed face), replaced it (undo) or wrote flags directly
// (a seam).
TEST(RenderArraysFromUpdatePass, EveryKindOfEditEqualsAWholeBuild) {
    struct Step {
        const char* name;
        bool listed;
        void (*apply)(document::Object&, Mesh& saved);
    };
    const auto split = [](document::Object& o, Mesh&) { split_quad_from(o, 45); };
    const Step steps[] = {
        {"a quad split", true, split},
        {"a quad added at the border", true,
         [](document::Object& o, Mesh& saved) {
             saved = o.editmesh.source_mesh.clone();
             std::mt19937 unused;
             ASSERT_TRUE(edit(o, unused, 1, 3));
         }},
        {"a split beside the mirror plane", true,
         [](document::Object& o, Mesh&) {
             Mesh& m = o.editmesh.source_mesh;
             const std::vector<VertexId> corners = test_support::face_vertices(m, 0);
             ASSERT_TRUE(m.split_face(0, corners[1], corners[3]));
             o.changes.topology_changed = true;
         }},
        {"undo of the quad added and the split", false,
         [](document::Object& o, Mesh& saved) {
             o.editmesh.source_mesh = std::move(saved);
             o.changes.topology_changed = true;
         }},
        {"an edge collapsed", false,
         [](document::Object& o, Mesh&) {
             Mesh& m = o.editmesh.source_mesh;
             const editmesh::VertexPair pair{m.topology.hcon[2 * 60 + 1].vertex, m.topology.hcon[2 * 60].vertex};
             ASSERT_TRUE(m.merge_vertex_pairs(std::span(&pair, 1), true));
             o.changes.topology_changed = true;
         }},
        {"a split after the compaction", true, split},
        {"a face removed", false,
         [](document::Object& o, Mesh&) {
             Mesh& m = o.editmesh.source_mesh;
             editmesh::RemovalSet set = test_support::set_for(m);
             ASSERT_TRUE(m.topology.remove_face(30, set));
             ASSERT_TRUE(m.apply_removals(std::move(set)).has_value());
             o.changes.topology_changed = true;
         }},
        {"a seam", false,
         [](document::Object& o, Mesh&) {
             o.editmesh.source_mesh.edata.flags[70] ^= editmesh::kEdgeSeam;
             o.changes.attributes_changed = true;
         }},
        {"a split after the seam", true, split},
    };
    document::Model model = mirrored_model(1);
    document::Object& o = model.objects[0];
    ViewportArrays view(o);
    Mesh saved;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.apply(o, saved);
        model.update_object_meshes(false);
        ASSERT_TRUE(o.preview_rewrites.in_blocks);
        view.sync();
        view.expect_whole();
        EXPECT_EQ(view.rewrites.cage_from_edits, step.listed);
    }
}

// A drag of two steps after a topology edit: the first pass rewrites
// blocks (and logs them), the second moves the preview in place and logs
// nothing, so the sync finds those moves through the pass's marks alone.
// Every other drag is followed by a quad split before the sync, which
// then finds the cage's moves beside the record of its edits.
TEST(RenderArraysFromUpdatePass, MovesInPlaceAreFoundThroughTheMarks) {
    for (const std::uint32_t levels : {1u, 2u}) {
        SCOPED_TRACE("level " + std::to_string(levels));
        document::Model model = mirrored_model(levels);
        document::Object& o = model.objects[0];
        ViewportArrays view(o);
        std::mt19937 random(11 + levels);
        int drags = 0, from_log = 0;
        for (int round = 0; round < 6; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            if (edit(o, random, 0, 0)) model.update_object_meshes(false);
            view.sync();
            view.expect_whole();
            const std::uint64_t synced = o.preview_rewrites.end_serial();
            for (int step = 0; step < 2; ++step) {
                ASSERT_TRUE(edit(o, random, 2, 0));
                model.update_object_meshes(false);
            }
            const bool split = round % 2 == 1 && edit(o, random, 0, 0);
            if (split) model.update_object_meshes(false);
            ASSERT_TRUE(o.preview_rewrites.in_blocks);
            view.sync();
            view.expect_whole();
            // Every record a move or the split reached was made again, or
            // the check of far records sent the cage to the comparison.
            if (split) {
                EXPECT_TRUE(view.rewrites.cage_from_edits);
            }
            // A pass since the last sync (the drag's first one, on this small
            // cage) may have built the preview afresh instead.
            const auto& passes = o.preview_rewrites.passes;
            if (std::any_of(passes.begin() + static_cast<std::ptrdiff_t>(synced - o.preview_rewrites.first_serial),
                            passes.end(), [](const editmesh::RewrittenSlots& pass) { return pass.whole; }))
                continue;
            ++drags;
            from_log += view.rewrites.preview_made_whole ? 0 : 1;
        }
        EXPECT_GE(drags, 3);
        EXPECT_EQ(from_log, drags) << "the drags are synced from the log";
    }
}

}  // namespace render_arrays_from_update_pass_test
}  // namespace tv::render
