#pragma once

// Object-level vertex and face edits: what the retopology tools call instead
// of the mesh operations, so that the object's update flags and render marks
// follow every change. The next Model::update_object_meshes rebuilds what
// depends on the change. Main thread only.

#include <cstdint>
#include <optional>
#include <span>

#include "document/object.h"
#include "document/update/camera_math.h"
#include "editmesh/topology.h"

namespace tv::document {

// Raises the render marks (changes.render_data_stale) unless the renderer
// holds the object's render cache.
void mark_render_data_stale(Object& object);

// After an edit of the mesh's connectivity: raises changes.topology_changed,
// which the update pass folds into its flags with the mesh's record of
// edits (update_pass.h), and the render mark, so that the renderer reloads
// the mesh.
void mark_topology_changed(Object& object);

enum class ElementKind : std::uint8_t {
    HalfEdge,  // stands for its target vertex
    Vertex,
    BuildPoint,  // an index into EditMesh::build_points
};

struct ElementRef {
    ElementKind kind = ElementKind::Vertex;
    std::uint32_t index = 0;
};

// Moves a vertex (raising geometry_dirty, texture_tiles_dirty and the render
// mark, then re-applying the vertex's constraints) or a build point (raising
// the build-points render mark; no constraint). An element out of range
// changes nothing and raises nothing.
void set_element_position(Object& object, ElementRef element, Vec3 position);

// Adds the face over `vertices`, ordered counter-clockwise as seen through
// `view` (the list is reversed unless it already is; a degenerate or
// unprojectable outline counts as clockwise). On success raises the
// topology mark and the render mark (mark_topology_changed) and gives the
// new face; a refused face (fewer than three corners, a vertex without
// position, any refusal of Mesh::add_face) gives nothing and leaves the
// mesh unchanged.
std::optional<editmesh::FaceId> add_face_facing_camera(Object& object, std::span<const editmesh::VertexId> vertices,
                                                       const ViewportView& view);

// Removes face f, compacts the mesh and drops vertices left without edges.
// False at the first step that fails: before the compaction nothing has
// changed; a failure after it leaves the compacted mesh with its flags
// raised. Ids held across a successful call are stale.
bool delete_face(Object& object, editmesh::FaceId f);

}  // namespace tv::document
