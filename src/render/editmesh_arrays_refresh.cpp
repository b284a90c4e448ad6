// Refreshing the edit-mesh arrays after vertex moves alone (see
// refresh_moved_positions in editmesh_arrays.h): the index lists stay, the
// records and triangles around the moved vertices are made again.

#include <algorithm>
#include <cstring>
#include <span>

#include "base/index_loop.h"
#include "editmesh/moved_vertices.h"
#include "render/editmesh_arrays.h"
#include "render/internal/editmesh_array_parts.h"

namespace tv::render {

namespace {

using array_parts::append_triangles;
using array_parts::CornerRecordMaker;
using array_parts::execution_for;
using array_parts::kGrain;
using editmesh::FaceId;
using editmesh::HalfEdgeId;
using editmesh::kNone;
using editmesh::Mesh;

// What a refresh will write into one mesh's arrays, found before anything
// is written so that a refused refresh leaves the arrays as they were.
struct MeshRefreshPlan {
    std::vector<editmesh::VertexId> moved;
    std::vector<HalfEdgeId> corners;        // the half-edges that enter a moved vertex
    std::vector<FaceId> faces;              // the faces of `corners`, ascending
    std::vector<std::uint32_t> triangles;   // the new triangles of `faces`, in that order
    bool normals_changed = false;
};

// `entering_counts` holds the half-edges entering each vertex of the
// build's topology.
bool plan_refresh(const Mesh& mesh, const RenderArraySource& built, std::span<const std::uint32_t> entering_counts,
                  const CornerSlots& slots, MeshRefreshPlan& plan) {
    const editmesh::Topology& t = mesh.topology;
    if (built.revision == 0 || built.revision != mesh.revision()) return false;
    if (built.positions.size() != mesh.vdata.positions.size()) return false;
    if (built.face_triangle_starts.size() != std::size_t{t.face_count()} + 1) return false;
    plan.normals_changed = built.normals_revision != mesh.normals_revision();
    plan.moved = editmesh::find_moved_vertices(built.positions, mesh.vdata.positions);
    // A rotation that misses corners of a moved vertex leaves the refresh
    // to a whole build, which sees them all.
    for (const editmesh::VertexId v : plan.moved) {
        const std::uint32_t expected = v < entering_counts.size() ? entering_counts[v] : 0;
        if (!editmesh::collect_entering_halfedges(t, v, expected, plan.corners)) return false;
    }
    for (const HalfEdgeId corner : plan.corners)
        if (t.hcon[corner].face != kNone) plan.faces.push_back(t.hcon[corner].face);
    std::sort(plan.faces.begin(), plan.faces.end());
    plan.faces.erase(std::unique(plan.faces.begin(), plan.faces.end()), plan.faces.end());
    const std::uint32_t* starts = built.face_triangle_starts.data();
    for (const FaceId f : plan.faces) {
        if (f >= t.face_count()) return false;
        const std::size_t before = plan.triangles.size();
        append_triangles(mesh, f, f + 1, plan.triangles, {}, {}, nullptr, slots.is_identity() ? nullptr : &slots);
        if (built.face_slots ? !array_parts::fill_face_slot(plan.triangles, before)
                             : plan.triangles.size() - before != std::size_t{starts[f + 1]} - starts[f])
            return false;
    }
    return true;
}

void write_record(std::vector<StorageVertex>& records, std::uint32_t slot, const StorageVertex& record,
                  std::vector<std::uint32_t>& changed) {
    if (std::memcmp(&records[slot], &record, sizeof(StorageVertex)) == 0) return;
    records[slot] = record;
    changed.push_back(slot);
}

void refresh_records(const Mesh& mesh, const MeshRefreshPlan& plan, const CornerSlots& slots,
                     std::vector<StorageVertex>& records, std::vector<std::uint32_t>& changed) {
    const CornerRecordMaker corner_record(mesh);
    if (plan.normals_changed) {
        // New normals may reach any corner: compare them all, in blocks
        // whose changes are joined in block order.
        const std::uint32_t count = slots.slot_count();
        const std::uint32_t blocks = (count + kGrain - 1) / kGrain;
        std::vector<std::vector<std::uint32_t>> block_changes(blocks);
        base::for_each_index(execution_for(count), blocks, 1u, [&](std::uint32_t b) {
            const std::uint32_t last = std::min(count, (b + 1) * kGrain);
            for (std::uint32_t s = b * kGrain; s < last; ++s) {
                const HalfEdgeId h = slots.halfedge(s);
                write_record(records, s, h == kNone ? StorageVertex{} : corner_record(h), block_changes[b]);
            }
        });
        for (const auto& block : block_changes) changed.insert(changed.end(), block.begin(), block.end());
        return;
    }
    // Positions alone: the corners that enter a moved vertex.
    for (const HalfEdgeId corner : plan.corners)
        write_record(records, slots.slot(corner), corner_record(corner), changed);
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
}

void refresh_triangles(const MeshRefreshPlan& plan, const RenderArraySource& built,
                       std::vector<std::uint32_t>& triangles, std::vector<std::uint32_t>& changed) {
    std::size_t next = 0;
    for (const FaceId f : plan.faces) {
        const std::uint32_t first = built.face_triangle_starts[f];
        const std::uint32_t end = built.face_slots ? first + array_parts::kFaceSlotEntries : built.face_triangle_starts[f + 1];
        for (std::uint32_t i = first; i < end; ++i, ++next) {
            if (triangles[i] == plan.triangles[next]) continue;
            triangles[i] = plan.triangles[next];
            changed.push_back(i);
        }
    }
}

void apply_refresh(const Mesh& mesh, const MeshRefreshPlan& plan, const CornerSlots& slots, RenderArraySource& built,
                   std::vector<StorageVertex>& records, std::vector<std::uint32_t>& triangles,
                   std::vector<std::uint32_t>& changed_records, std::vector<std::uint32_t>& changed_triangles) {
    changed_records.clear();
    changed_triangles.clear();
    refresh_records(mesh, plan, slots, records, changed_records);
    refresh_triangles(plan, built, triangles, changed_triangles);
    for (const editmesh::VertexId v : plan.moved) built.positions[v] = mesh.vdata.positions[v];
    built.normals_revision = mesh.normals_revision();
}

// The entering counts of the build's topology: `known` when it describes
// the mesh's revision, else those of `built`, counted the first time.
std::span<const std::uint32_t> entering_counts(const Mesh& mesh, RenderArraySource& built,
                                               const KnownEnteringCounts& known) {
    if (built.revision != mesh.revision()) return {};
    if (known.revision != 0 && known.revision == mesh.revision() && known.counts.size() == mesh.vertex_count())
        return known.counts;
    if (built.vertex_corner_counts.size() != mesh.vertex_count())
        editmesh::count_entering_halfedges(mesh.topology, built.vertex_corner_counts);
    return built.vertex_corner_counts;
}

}  // namespace

bool refresh_moved_positions(const Mesh& source, const Mesh& evaluated, bool with_tangents,
                             EditMeshRenderArrays& arrays, RenderArrayChanges& changes, const KnownMeshCounts& known) {
    if (with_tangents || arrays.with_tangents) return false;
    // The slots describe the topology of the build, like the counts below.
    const CornerSlots& eval_slots = arrays.eval_slots;
    if (arrays.source_vertices.size() != source.halfedge_count() ||
        eval_slots.halfedge_count() != evaluated.halfedge_count() ||
        arrays.eval_vertices.size() != eval_slots.slot_count())
        return false;
    const CornerSlots source_slots = CornerSlots::identity(source.halfedge_count());
    // The counts describe the topology of the build, which a refresh only
    // takes while the revision is unchanged.
    const auto source_counts = entering_counts(source, arrays.source_built_from, known.source);
    const auto eval_counts = entering_counts(evaluated, arrays.eval_built_from, known.evaluated);
    MeshRefreshPlan source_plan;
    MeshRefreshPlan eval_plan;
    if (!plan_refresh(source, arrays.source_built_from, source_counts, source_slots, source_plan)) return false;
    if (!plan_refresh(evaluated, arrays.eval_built_from, eval_counts, eval_slots, eval_plan)) return false;
    const auto changed = [](const MeshRefreshPlan& plan) { return !plan.moved.empty() || plan.normals_changed; };
    if (!changed(source_plan) && !changed(eval_plan)) return false;
    apply_refresh(source, source_plan, source_slots, arrays.source_built_from, arrays.source_vertices,
                  arrays.source_triangles, changes.source_vertices, changes.source_triangles);
    apply_refresh(evaluated, eval_plan, eval_slots, arrays.eval_built_from, arrays.eval_vertices,
                  arrays.eval_triangles, changes.eval_vertices, changes.eval_triangles);
    return true;
}

}  // namespace tv::render
