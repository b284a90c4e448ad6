/*
 * Cuts the selected faces of an object into a mesh of their own and merges it back under a
 * transform. The clone's vertices are stored relative to their mean, and the transform carries
 * that mean as its translation, so an untouched clone merges back where it came from. Creating or
 * mirroring changes only the caller's slot; merging edits the model and records undo.
 */
#include "uv/unwrap_tasks/mesh_clone.h"

#include "base/mat4.h"
#include "document/history/recorders.h"
#include "editmesh/removal_set.h"
#include "uv/unwrap_tasks/internal/island_write_back.h"
#include "uv/unwrap_tasks/uv_island_actions.h"

namespace tv::uv {

using editmesh::Vec3;

std::optional<std::pair<editmesh::Mesh, Vec3>> make_clone_from_selection(const document::Object& object) {
    const editmesh::Mesh& source = object.editmesh.source_mesh;
    const auto& flags = source.fdata.flags;
    bool any = false;
    // Faces beyond the end of the flag array count as unselected, here and in the removal loop.
    for (std::uint32_t f = 0; f < source.face_count() && f < flags.size(); ++f) {
        any = any || (flags[f] & editmesh::kFaceSelected) != 0;
    }
    if (!any) return std::nullopt;

    // The cutting is done on a copy, so giving up halfway leaves the object intact.
    editmesh::Mesh copy = source.clone();
    editmesh::RemovalSet set(copy.vertex_count(), copy.face_count(), copy.edge_count());
    for (std::uint32_t f = 0; f < copy.face_count(); ++f) {
        const bool selected = f < flags.size() && (flags[f] & editmesh::kFaceSelected) != 0;
        // A face already in the set needs no second removal. Removals are only collected here and
        // applied together afterwards, which keeps the face indices of this loop valid.
        if (selected || set.is_face_marked(f)) continue;
        if (!copy.topology.remove_face(f, set)) return std::nullopt;
    }
    if (!copy.apply_removals(std::move(set))) return std::nullopt;

    // Summed in double, so that many float positions add up with little rounding error.
    double sx = 0.0, sy = 0.0, sz = 0.0;
    for (const Vec3 p : copy.vdata.positions) {
        sx += p.x;
        sy += p.y;
        sz += p.z;
    }
    // Counted after the removals, so vertices that were cut away do not pull the mean.
    const double n = static_cast<double>(copy.vertex_count());
    const Vec3 centroid = n > 0.0
                              ? Vec3{static_cast<float>(sx / n), static_cast<float>(sy / n), static_cast<float>(sz / n)}
                              : Vec3{0.0f, 0.0f, 0.0f};
    // With x positions 2 and 4 the mean is 3 and the clone holds -1 and 1; the translation of 3
    // restores them.
    for (Vec3& p : copy.vdata.positions) p = p - centroid;
    return std::pair{std::move(copy), centroid};
}

bool create_mesh_clone(const document::Model& model, std::optional<MeshClone>& slot) {
    const document::Object* active = document::active_object(model);
    if (!active) return false;
    auto made = make_clone_from_selection(*active);
    if (!made) return false;
    MeshClone clone{std::move(made->first), kIdentityTransform};
    clone.transform[3] = {made->second.x, made->second.y, made->second.z, 1.0f};
    slot = std::move(clone);
    return true;
}

bool merge_mesh_clone(UvActionContext& ctx, const std::optional<MeshClone>& slot) {
    if (!slot || !document::active_object(ctx.model)) return false;
    const std::uint64_t index = *ctx.model.active_object;
    auto recorder = std::make_unique<document::EditMeshRecorder>(ctx.entry("Merge Mesh Clone"));
    // The snapshot must precede the append, or undo would restore the merged mesh.
    if (!recorder->store_edit_mesh(ctx.model.objects, index)) {
        ctx.notifications.add_failure(document::undo_not_recorded_text("Merge Mesh Clone", ctx.translate));
        return false;
    }
    // The transform is applied to a second copy; the slot's mesh stays centred and can be merged
    // again.
    editmesh::Mesh placed = slot->mesh.clone();
    const CloneTransform& m = slot->transform;
    for (Vec3& p : placed.vdata.positions) p = base::transform_point(m, p);
    document::Object& object = ctx.model.objects[index];
    object.editmesh.source_mesh.append(placed);
    internal::mark_uvs_changed(object, true);  // a mesh edit: the topology mark too
    ctx.history.push(std::move(recorder));
    return true;
}

bool mirror_mesh_clone(std::optional<MeshClone>& slot) {
    if (!slot) return false;
    // Axis 0 is x.
    return slot->mesh.mirror(0).has_value();
}

}  // namespace tv::uv
