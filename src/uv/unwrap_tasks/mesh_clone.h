#pragma once

// The mesh clone: a detached copy of an object's selected faces, centred on
// the origin, that the user places with a transform and writes back into
// the active object any number of times. The clone lives in the tool state
// (the caller owns the slot); only writing it back is an undo step
// ("Merge Mesh Clone").

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "document/model.h"
#include "editmesh/mesh.h"
#include "uv/unwrap_tasks/uv_action_context.h"

namespace tv::uv {

// Four columns: three of rotation and scale, then the translation (w = 1).
using CloneTransform = std::array<std::array<float, 4>, 4>;

inline constexpr CloneTransform kIdentityTransform = {
    {{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}}};

struct MeshClone {
    editmesh::Mesh mesh;
    CloneTransform transform = kIdentityTransform;
};

// The selected faces of `object` as a mesh of their own, moved so that the
// mean of its vertices is the origin, and that mean; nothing when no face is
// selected or the copy cannot be cut out.
std::optional<std::pair<editmesh::Mesh, editmesh::Vec3>> make_clone_from_selection(const document::Object& object);

// Makes the clone from the active object's selection, placed where the faces
// were. False (the slot unchanged) without an active object or selection.
bool create_mesh_clone(const document::Model& model, std::optional<MeshClone>& slot);

// "Merge Mesh Clone": appends the transformed clone to the active object.
// False, with nothing changed, without a clone or an active object, or when
// the undo snapshot cannot be stored (the user is told). The clone stays.
bool merge_mesh_clone(UvActionContext& ctx, const std::optional<MeshClone>& slot);

// Mirrors the clone across its x = 0 plane (faces reversed); the transform
// stays. False without a clone or when the mesh refuses.
bool mirror_mesh_clone(std::optional<MeshClone>& slot);

// Drops the clone.
inline void discard_mesh_clone(std::optional<MeshClone>& slot) { slot.reset(); }

}  // namespace tv::uv
