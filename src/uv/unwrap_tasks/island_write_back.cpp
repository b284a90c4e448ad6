/*
 * Copies island UVs into a mesh's per-corner array, looks up selected islands and objects, and
 * raises the change marks. The functions are independent; writing UVs raises no marks, so the
 * caller follows it with mark_uvs_changed().
 */
#include "uv/unwrap_tasks/internal/island_write_back.h"

#include <algorithm>

#include "document/update/object_edits.h"

namespace tv::uv::internal {

bool write_island_uvs(editmesh::Mesh& mesh, const editmesh::PackIsland& island) {
    bool changed = false;
    auto& uvs = mesh.hdata.uvs;
    // The shorter list sets the limit, so a corner without a partner is left alone.
    const std::size_t corners = std::min(island.corner_halfedges.size(), island.corner_uv_vertices.size());
    for (std::size_t k = 0; k < corners; ++k) {
        const std::uint32_t slot = island.corner_halfedges[k];
        const std::uint32_t vertex = island.corner_uv_vertices[k];
        if (slot < uvs.size() && vertex < island.vertex_uvs.size()) {
            // Compared before the write, which would otherwise hide the difference.
            changed = changed || uvs[slot] != island.vertex_uvs[vertex];
            uvs[slot] = island.vertex_uvs[vertex];
        }
    }
    return changed;
}

std::vector<std::uint32_t> selected_island_ids(const editmesh::Mesh& mesh) {
    std::vector<std::uint32_t> out;
    // The position is the id: bytes {0, 1, 0, 2} give {1, 3}.
    for (std::uint32_t i = 0; i < mesh.fdata.islands.size(); ++i) {
        if (mesh.fdata.islands[i] != 0) out.push_back(i);
    }
    return out;
}

std::optional<std::uint64_t> find_object(const document::Model& model,
                                         const std::shared_ptr<const document::ObjectToken>& token) {
    // Compares token pointers, so an object is still found after its index shifts.
    for (std::uint64_t i = 0; i < model.objects.size(); ++i) {
        if (model.objects[i].token == token) return i;
    }
    return std::nullopt;
}

void mark_uvs_changed(document::Object& object, bool as_mesh_edit) {
    object.changes.attributes_changed = true;
    if (as_mesh_edit) object.changes.topology_changed = true;
    object.changes.preview_stale = true;
    object.update_flags.preview_dirty = true;
    object.update_flags.texture_tiles_dirty = true;
    document::mark_render_data_stale(object);
}

}  // namespace tv::uv::internal
