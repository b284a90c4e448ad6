// Object-level edits: vertex and build-point moves, camera-facing faces and
// face deletion, each raising the flags that the update pass and the
// renderer consume.

#include "document/update/object_edits.h"

#include <algorithm>
#include <cmath>

#include "base/small_vector.h"
#include "document/update/constraints.h"
#include "editmesh/removal_set.h"

namespace tv::document {

using editmesh::VertexId;

void mark_render_data_stale(Object& object) {
    if (!object.render_cache_in_use) object.changes.render_data_stale = true;
}

void mark_topology_changed(Object& object) {
    object.changes.topology_changed = true;
    mark_render_data_stale(object);
}

// Half-edges and plain vertices both come down to one vertex index and share the path at the end;
// build points live in their own array and return early.
void set_element_position(Object& object, ElementRef element, Vec3 position) {
    editmesh::Mesh& mesh = object.editmesh.source_mesh;
    if (element.kind == ElementKind::BuildPoint) {
        std::vector<Vec3>& points = object.editmesh.build_points;
        if (element.index >= points.size()) return;
        points[element.index] = position;
        if (!object.render_cache_in_use) object.changes.build_points_stale = true;
        return;
    }
    VertexId v = element.index;
    if (element.kind == ElementKind::HalfEdge) {
        // Checked before hcon is indexed; the vertex read from it still passes the range check
        // below.
        if (!mesh.topology.is_halfedge(element.index)) return;
        v = mesh.topology.hcon[element.index].vertex;
    }
    if (v >= mesh.vdata.positions.size()) return;
    mesh.vdata.positions[v] = position;
    object.update_flags.geometry_dirty = true;
    object.update_flags.texture_tiles_dirty = true;
    mark_render_data_stale(object);
    // Runs after the write because the constraints work on the stored position, so the vertex may
    // end up somewhere other than `position`.
    apply_vertex_constraints(object, kConstrainVertex, v);
}

std::optional<editmesh::FaceId> add_face_facing_camera(Object& object, std::span<const VertexId> vertices,
                                                       const ViewportView& view) {
    editmesh::Mesh& mesh = object.editmesh.source_mesh;
    // Mesh::add_face stops the program on fewer than three corners.
    if (vertices.size() < 3) return std::nullopt;
    const Mat4 m = view_projection(view.camera, view.width, view.height);
    base::SmallVector<PixelPoint, 8> pixels;
    for (const VertexId v : vertices) {
        // Leaving here is harmless: the mesh is not touched until add_face.
        if (v >= mesh.vdata.positions.size()) return std::nullopt;
        pixels.push_back(project_to_pixel_clamped(mesh.vdata.positions[v], view.width, view.height, m));
    }
    // Twice the signed area in pixel coordinates, where y grows downwards:
    // negative means counter-clockwise on screen.
    float s = 0.0f;
    // The modulo closes the outline from the last corner to the first. Corners (0,0), (10,0),
    // (0,10) give 0 + 100 + 0 = 100: right, then down, is clockwise on screen, so that list is
    // reversed.
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const PixelPoint a = pixels[i];
        const PixelPoint b = pixels[(i + 1) % pixels.size()];
        s += a.x * b.y - a.y * b.x;
    }
    base::SmallVector<VertexId, 8> ordered(vertices);
    // Written as a negation so that a NaN area, for which every comparison is false, takes the
    // reversing branch just as zero does.
    if (!(s < 0.0f)) std::reverse(ordered.begin(), ordered.end());
    const auto face = mesh.add_face(ordered.span());
    if (!face) return std::nullopt;
    mark_topology_changed(object);
    return *face;
}

bool delete_face(Object& object, editmesh::FaceId f) {
    editmesh::Mesh& mesh = object.editmesh.source_mesh;
    // Sized from the counts before the removal, since remove_face records ids of the mesh as it
    // still stands.
    editmesh::RemovalSet removals(mesh.vertex_count(), mesh.face_count(), mesh.edge_count());
    if (!mesh.topology.remove_face(f, removals)) return false;
    if (!mesh.apply_removals(std::move(removals))) return false;
    // Raised before the next step, which can fail and return when the compaction has already
    // renumbered the mesh.
    mark_topology_changed(object);
    if (!mesh.remove_isolated_vertices()) return false;
    mark_topology_changed(object);
    return true;
}

}  // namespace tv::document
