// The object update pass: brings each object's derived state up to date
// from its update flags, in the order documented in update_pass.h.

#include "document/update/update_pass.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "base/index_loop.h"
#include "base/log.h"
#include "document/model.h"
#include "document/update/derived_refresh.h"
#include "document/update/preview_block_pass.h"
#include "document/update/internal/piece_build.h"
#include "document/update/target_build.h"
#include "document/update/target_interior.h"
#include "editmesh/circulators.h"
#include "editmesh/loop_tags.h"
#include "editmesh/mesh_stats.h"
#include "editmesh/subdivision.h"
#include "editmesh/subdivision_cache.h"
#include "editmesh/symmetry.h"
#include "editmesh/used_udims.h"
#include "target/target_bvh.h"

namespace tv::document {

using editmesh::kNone;
using editmesh::Mesh;
using editmesh::MeshBvh;

namespace {

// Below this many vertices the snap stays on the calling thread.
constexpr std::uint32_t kParallelSnapVertices = 4096;

bool all_faces_hidden(const Mesh& mesh, editmesh::VertexId v) {
    const editmesh::Topology& t = mesh.topology;
    const editmesh::HalfEdgeId start = t.vcon[v];
    if (!t.is_halfedge(start)) return false;
    editmesh::VertexFaceCirculator faces(t, start);
    bool met_face = false;
    while (const auto f = faces.next()) {
        met_face = true;
        if (*f >= mesh.fdata.flags.size() || (mesh.fdata.flags[*f] & editmesh::kFaceHidden) == 0) return false;
    }
    return met_face;
}

void snap_vertex(Mesh& mesh, editmesh::VertexId v, std::span<const MeshBvh* const> parts) {
    if (v >= mesh.vdata.positions.size() || all_faces_hidden(mesh, v)) return;
    const Vec3 p = mesh.vdata.positions[v];
    float best = std::numeric_limits<float>::infinity();
    std::optional<Vec3> best_point;
    for (const MeshBvh* part : parts) {
        const auto closest = part->closest_point(p);
        if (!closest) continue;
        const Vec3 d = closest->point - p;
        const float distance = dot(d, d);
        if (!best_point || distance < best) {
            best = distance;
            best_point = closest->point;
        }
    }
    if (best_point) mesh.vdata.positions[v] = *best_point;
}

void update_visibility(std::vector<Object>& objects) {
    const bool any_solo =
        std::any_of(objects.begin(), objects.end(), [](const Object& o) { return o.visibility_solo; });
    for (Object& o : objects)
        o.effective_visibility = any_solo ? o.visibility_solo && !o.visibility_mute : !o.visibility_mute;
}

float grid_step(std::uint8_t divisions) {
    if (divisions >= 32) return std::numeric_limits<float>::infinity();
    return std::ldexp(1.0f, -static_cast<int>(divisions));
}

void update_constraint_cache(Object& o, const std::vector<TextureSet>& texture_sets) {
    o.working_symmetry = o.editmesh.symmetry;
    if (!o.texture_set_index || *o.texture_set_index >= texture_sets.size()) return;
    const TextureSet& set = texture_sets[*o.texture_set_index];
    o.constraint_cache.uv_grid_step = {grid_step(set.uv_pattern_divisions[0]), grid_step(set.uv_pattern_divisions[1])};
    if (set.resolution[0] > 0 && set.resolution[1] > 0)
        o.constraint_cache.uv_pixel_size = {1.0f / static_cast<float>(set.resolution[0]),
                                            1.0f / static_cast<float>(set.resolution[1])};
}

// Takes the document actions' change marks over into the update flags.
void fold_change_marks(Object& o) {
    ObjectChanges& c = o.changes;
    ObjectUpdateFlags& f = o.update_flags;
    Mesh& mesh = o.editmesh.source_mesh;
    if (c.topology_changed || c.attributes_changed) {
        f.topology_dirty = true;
        f.texture_tiles_dirty = true;
        // Whatever is cached against the mesh's revision must not outlive
        // the edit. Selection, seam and UV edits write the arrays directly
        // without listing what they wrote.
        if (c.attributes_changed) {
            mesh.note_change();
        } else {
            mesh.note_logged_change();
        }
    }
    if (!mesh.edit_log().empty()) o.cage_edits.append(mesh.take_edits());
    if (c.positions_changed) f.geometry_dirty = true;
    if (c.preview_stale) {
        f.preview_dirty = true;
        f.texture_tiles_dirty = true;
    }
    c.topology_changed = c.attributes_changed = c.positions_changed = c.preview_stale = false;
}

void rebuild_uv_islands(Object& o) {
    // Derived data, outside the edit log (object.h, CageEditLog).
    o.editmesh.source_mesh.note_logged_change();
    o.cage_passes.update_uv_layout(o.editmesh.source_mesh);
}

editmesh::PreviewBuildSettings preview_build_settings(const EditMesh& edit) {
    return {edit.symmetry, edit.settings.rt_subdiv_enabled.value, edit.settings.rt_subdiv_scheme.value,
            std::min(edit.settings.rt_subdiv_count.value, kMaxSubdivisionLevels)};
}

bool snaps_preview(const Object& o) {
    return o.editmesh.settings.rt_subdiv_enabled.value && o.editmesh.settings.rt_subdiv_target_snap.value &&
           !built_target_parts(o).empty();
}

// The target parts whose hierarchy is built, appended to `parts`.
void append_built_target_parts(const Object& object, std::vector<const MeshBvh*>& parts) {
    const target::TargetMeshPieces* pieces = object.target ? object.target->pieces() : nullptr;
    if (pieces == nullptr) return;
    for (std::size_t i = 0; i < pieces->size(); ++i)
        if (const MeshBvh* bvh = built_target_bvh(object, i)) parts.push_back(bvh);
}

// The target parts the preview snaps onto, into `parts` (its storage kept);
// none when it does not snap.
void collect_snap_parts(const Object& o, std::vector<const MeshBvh*>& parts) {
    parts.clear();
    if (o.editmesh.settings.rt_subdiv_enabled.value && o.editmesh.settings.rt_subdiv_target_snap.value)
        append_built_target_parts(o, parts);
}

std::vector<const MeshBvh*> snap_parts(const Object& o) {
    std::vector<const MeshBvh*> parts;
    collect_snap_parts(o, parts);
    return parts;
}

void snap_preview(Object& o) { snap_to_targets(o.preview_mesh, snap_parts(o)); }

// Tells the preview's derived data what a rebuild wrote: the vertices the
// cache lists after an in-place replay, any vertex otherwise.
void note_preview_moves(Object& o, std::optional<std::span<const std::uint32_t>> written) {
    const std::uint32_t count = o.preview_mesh.vertex_count();
    note_moves(o.derived_basis.preview_normals_moves, written, count);
    note_moves(o.derived_basis.preview_triangle_moves, written, count);
    note_moves(o.derived_basis.preview_viewport_moves, written, count);
}

void mark_derived_dirty(Object& o) {
    o.update_flags.normals_dirty = true;
    o.update_flags.stats_dirty = true;
    o.update_flags.triangles_dirty = true;
}

// The preview after vertex moves alone: the cached build placed again, when
// the cache still describes the edit mesh and the moves leave the weld and
// the plane seams as they were. Returns false when a full rebuild is due.
bool reposition_preview(Object& o) {
    if (o.preview_build != nullptr && o.preview_build->blocks) {
        std::vector<const MeshBvh*>& parts = o.preview_build->snap_parts;
        collect_snap_parts(o, parts);
        if (!reposition_preview_in_blocks(o, preview_build_settings(o.editmesh), parts)) return false;
        mark_derived_dirty(o);
        return true;
    }
    editmesh::SubdivisionCache* cache = o.preview_cache.get();
    const EditMesh& edit = o.editmesh;
    if (cache == nullptr || !cache->matches(edit.source_mesh, preview_build_settings(edit))) return false;
    if (o.preview_mesh.vertex_count() != cache->preview_vertex_count()) return false;
    // Written in place: when the replay refuses, the caller rebuilds the
    // whole preview anyway. Unless the snap moves them afterwards, the
    // preview positions are the cache's alone, so a move only rewrites the
    // ones it changes.
    std::vector<Vec3>& preview_positions = o.preview_mesh.vdata.positions;
    const std::span<const Vec3> cage = edit.source_mesh.vdata.positions;
    const bool replayed = snaps_preview(o) ? cache->reevaluate_positions(cage, preview_positions)
                                           : cache->reevaluate_positions_in_place(cage, preview_positions);
    if (!replayed) return false;
    // A snap goes through reevaluate_positions, which lists nothing.
    note_preview_moves(o, cache->written_in_place());
    snap_preview(o);
    mark_derived_dirty(o);
    return true;
}

editmesh::RewrittenSlots whole_rewrite(const Mesh& preview) {
    editmesh::RewrittenSlots runs;
    runs.whole = true;
    runs.vertices = {{0, preview.vertex_count()}};
    runs.edges = {{0, preview.edge_count()}};
    runs.faces = {{0, preview.face_count()}};
    return runs;
}

// The mirrored cage as the preview (no subdivision) after a topology edit,
// written by the object's SymmetryWriter into the old preview's storage.
void write_mirrored_cage(Object& o, const editmesh::PreviewBuildSettings& settings) {
    if (o.preview_build == nullptr) o.preview_build = std::make_unique<PreviewBuildState>();
    o.preview_cache.reset();
    const auto written = o.preview_build->writer.write(o.editmesh.source_mesh, settings.symmetry, false, o.preview_mesh);
    if (!written) {
        base::log_error("Subdivision evaluation failed: {}",
                        editmesh::message(editmesh::MeshError::topology(written.error())));
    }
}

// `positions_only`: nothing but vertex positions changed since the last
// build. Such a rebuild keeps what it learnt for the next moves, so a drag
// pays the full price once. A subdivided preview is kept in blocks
// (preview_block_pass.h); the plain build is for the mirrored cage and for
// what the blocks refuse.
void rebuild_preview(Object& o, bool positions_only) {
    if (positions_only && reposition_preview(o)) return;
    const EditMesh& edit = o.editmesh;
    const editmesh::PreviewBuildSettings settings = preview_build_settings(edit);
    if (rebuild_preview_in_blocks(o, settings, positions_only, snap_parts(o))) {
        mark_derived_dirty(o);
        return;
    }
    if (!positions_only && !settings.subdivide) {
        write_mirrored_cage(o, settings);
    } else {
        const auto result = editmesh::SubdivisionCache::build_preview(edit.source_mesh, settings, o.preview_mesh,
                                                                      positions_only ? &o.preview_cache : nullptr);
        if (!positions_only) o.preview_cache.reset();
        if (!result) {
            base::log_error("Subdivision evaluation failed: {}", editmesh::message(result.error()));
        } else {
            snap_preview(o);
        }
    }
    note_preview_moves(o, std::nullopt);
    o.preview_rewrites.in_blocks = false;
    o.preview_rewrites.append(whole_rewrite(o.preview_mesh));
    mark_derived_dirty(o);
}

// For a preview in blocks, what the passes since a refresh caught up at
// `serial` rewrote (written to `runs`), and the serial moved to the log's
// end; null for a preview in the plain numbering, whose refreshes go by
// its revision alone.
const editmesh::RewrittenSlots* preview_runs(const Object& o, std::uint64_t& serial, editmesh::RewrittenSlots& runs) {
    const PreviewRewriteLog& log = o.preview_rewrites;
    const std::uint64_t since = serial;
    serial = log.end_serial();
    if (!log.in_blocks) return nullptr;
    runs = rewrites_since(log, since);
    return &runs;
}

void update_object(Object& o, bool defer_derived) {
    fold_change_marks(o);
    // Built where the launcher says (target_build.h); a build that ran at
    // once is installed here, in time for this pass's snap.
    start_target_build(o);
    collect_target_build(o, false);
    ObjectUpdateFlags& flags = o.update_flags;
    Mesh& edit = o.editmesh.source_mesh;

    if (flags.topology_dirty) {
        flags.topology_dirty = false;
        rebuild_uv_islands(o);
        flags.preview_dirty = true;
        flags.loop_tags_dirty = true;
    }
    if (flags.loop_tags_dirty) {
        flags.loop_tags_dirty = false;
        editmesh::compute_loop_tags(edit);
        flags.preview_dirty = true;
    }
    if (flags.geometry_dirty || flags.preview_dirty) {
        const bool positions_only = !flags.preview_dirty;
        flags.geometry_dirty = false;
        flags.preview_dirty = false;
        rebuild_preview(o, positions_only);
        if (defer_derived) return;
    }
    if (defer_derived) return;
    editmesh::RewrittenSlots runs;
    if (flags.stats_dirty) {
        flags.stats_dirty = false;
        const editmesh::RewrittenSlots edited = edited_slots(o.cage_edits, o.derived_basis.cage_stats_serial);
        o.stats = refresh_mesh_stats(edit, o.preview_mesh, o.derived_basis,
                                     preview_runs(o, o.derived_basis.stats_log_serial, runs), &edited);
    }
    if (flags.normals_dirty) {
        flags.normals_dirty = false;
        refresh_cage_normals(o);
        refresh_corner_normals(o.preview_mesh, o.derived_basis.preview, &o.derived_basis.preview_normals_moves,
                               preview_runs(o, o.derived_basis.normals_log_serial, runs));
    }
    if (flags.triangles_dirty) {
        flags.triangles_dirty = false;
        refresh_cage_triangles(o);
        refresh_triangles(o.preview_mesh, o.derived_basis.preview, o.preview_triangles,
                          &o.derived_basis.preview_triangle_moves,
                          preview_runs(o, o.derived_basis.triangles_log_serial, runs));
    }
}

void update_used_tiles(std::vector<Object>& objects, std::vector<TextureSet>& texture_sets) {
    if (objects.empty()) return;
    std::vector<std::uint64_t> collected;
    const auto collect = [&](std::optional<std::uint64_t> index) {
        if (index && std::find(collected.begin(), collected.end(), *index) == collected.end())
            collected.push_back(*index);
    };
    for (Object& o : objects) {
        if (!o.update_flags.texture_tiles_dirty) continue;
        o.update_flags.texture_tiles_dirty = false;
        collect(o.previous_texture_set_index);
        collect(o.texture_set_index);
        o.previous_texture_set_index = o.texture_set_index;
    }
    std::vector<const Mesh*> meshes;
    for (const std::uint64_t index : collected) {
        if (index >= texture_sets.size()) continue;
        meshes.clear();
        for (const Object& o : objects)
            if (o.texture_set_index == index) meshes.push_back(&o.preview_mesh);
        texture_sets[index].used_udims = editmesh::compute_used_udims(meshes);
    }
}

}  // namespace

const MeshBvh* built_target_bvh(const Object& object, std::size_t piece) {
    if (!object.target) return nullptr;
    const target::TargetMeshPieces* pieces = object.target->pieces();
    if (pieces == nullptr || piece >= pieces->size() || piece >= object.target_bvhs.size()) return nullptr;
    const TargetPieceBvh& built = object.target_bvhs[piece];
    const target::TargetGeometry& geometry = (*pieces)[piece];
    if (!built.positions.shares_with(geometry.positions) || !built.indices.shares_with(geometry.indices) ||
        !built.clusters.shares_with(geometry.clusters))
        return nullptr;
    return &built.bvh;
}

void build_target_bvhs(Object& object) {
    target::TargetMeshPieces* pieces = object.target ? object.target->pieces() : nullptr;
    if (pieces == nullptr) {
        object.target_bvhs.clear();
        return;
    }
    object.target_bvhs.resize(pieces->size());
    for (std::size_t i = 0; i < pieces->size(); ++i) {
        if (!internal::piece_pending(object, i, false)) continue;
        internal::install_piece(object, internal::build_piece(i, (*pieces)[i], {.entry = true, .levels = false}));
    }
}

std::vector<const MeshBvh*> built_target_parts(const Object& object) {
    std::vector<const MeshBvh*> parts;
    append_built_target_parts(object, parts);
    return parts;
}

std::optional<TargetRayHit> cast_target_ray(const Object& object, Vec3 origin, Vec3 direction) {
    std::optional<TargetRayHit> best;
    for (const TargetPieceBvh& piece : object.target_bvhs) {
        const auto hit = piece.bvh.traverse_ray(origin, direction, std::numeric_limits<float>::infinity());
        if (hit && (!best || hit->t < best->hit.t)) best = TargetRayHit{*hit, &piece.bvh};
    }
    return best;
}

void snap_to_targets(Mesh& mesh, std::span<const MeshBvh* const> parts) {
    if (parts.empty()) return;
    const std::uint32_t count = mesh.vertex_count();
    const base::Execution pass = base::resolve(base::Execution::Automatic, count >= kParallelSnapVertices);
    base::for_each_index(pass, count, std::uint32_t{1024}, [&](editmesh::VertexId v) { snap_vertex(mesh, v, parts); });
}

void snap_to_targets(Mesh& mesh, std::span<const editmesh::SlotRun> runs, std::span<const MeshBvh* const> parts) {
    if (parts.empty()) return;
    const editmesh::Topology& t = mesh.topology;
    for (const editmesh::SlotRun& run : runs) {
        const base::Execution pass = base::resolve(base::Execution::Automatic, run.count >= kParallelSnapVertices);
        base::for_each_index(pass, run.count, std::uint32_t{1024}, [&](std::uint32_t i) {
            const editmesh::VertexId v = run.first + i;
            if (t.vcon[v] != kNone) snap_vertex(mesh, v, parts);
        });
    }
}

void Model::update_object_meshes(bool defer_derived) {
    update_visibility(objects);
    for (Object& o : objects) update_constraint_cache(o, texture_sets);
    for (Object& o : objects) update_object(o, defer_derived);
    update_used_tiles(objects, texture_sets);
}

}  // namespace tv::document
