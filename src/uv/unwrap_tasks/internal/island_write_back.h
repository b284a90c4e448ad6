#pragma once

// Writing island UVs back into the edit meshes they were built from, and
// the change marks that tell the update pass and the renderer.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "document/model.h"
#include "editmesh/uv_islands.h"

namespace tv::uv::internal {

// Each corner k's UV slot (corner_halfedges[k]) takes the island's UV of
// its vertex (corner_uv_vertices[k]); slots beyond the mesh's UV array and
// vertices beyond the island's are skipped. Answers whether a UV changed.
bool write_island_uvs(editmesh::Mesh& mesh, const editmesh::PackIsland& island);

// The ids of the selected UV islands of the mesh (non-zero bytes of
// fdata.islands), ascending.
std::vector<std::uint32_t> selected_island_ids(const editmesh::Mesh& mesh);

// The object's position in the model, found by its identity token; nothing
// when no object holds the token any more.
std::optional<std::uint64_t> find_object(const document::Model& model,
                                         const std::shared_ptr<const document::ObjectToken>& token);

// Marks after rewriting an object's UVs: the derived preview, the used UDIM
// tiles and the render data are refreshed. `as_mesh_edit` also raises the
// topology mark, as Unwrap Islands and Clear UV Mapping do.
void mark_uvs_changed(document::Object& object, bool as_mesh_edit);

}  // namespace tv::uv::internal
