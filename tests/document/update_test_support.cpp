/*
 * Makes test objects and gives their source mesh random topology edits. The edits draw from the
 * caller's generator, so a fixed seed repeats the same sequence. Quad adding and splitting redraw
 * until an element fits or the tries run out, and mark the topology changed only on success;
 * deletion draws once and returns what delete_face reports.
 */
#include "update_test_support.h"

#include <utility>

#include "document/update/object_edits.h"
#include "editmesh/symmetry.h"

namespace tv::document::test_support {

Object object_with(editmesh::Mesh mesh) {
    Object o;
    o.editmesh.source_mesh = std::move(mesh);
    o.editmesh.symmetry = Symmetry{};
    o.working_symmetry = Symmetry{};
    o.snap_settings.rt_symmetry = false;
    o.snap_settings.rt_target = false;
    return o;
}

bool add_border_quad(Object& o, std::mt19937& random) {
    editmesh::Mesh& mesh = o.editmesh.source_mesh;
    const editmesh::Topology& t = mesh.topology;
    // Both bounds are inclusive, so the mesh needs at least one half-edge.
    std::uniform_int_distribution<editmesh::HalfEdgeId> pick(0, t.halfedge_count() - 1);
    for (int tries = 0; tries < 400; ++tries) {
        const editmesh::HalfEdgeId h = pick(random);
        if (t.hcon[h].face != editmesh::kNone) continue;
        // A half-edge stores the vertex it ends at, so its start is read from the twin.
        const editmesh::VertexId to = t.hcon[h].vertex, from = t.hcon[editmesh::twin(h)].vertex;
        // Held by value, because add_vertex below grows the positions array.
        const editmesh::Vec3 a = mesh.vdata.positions[from], b = mesh.vdata.positions[to];
        if (a.y > 0.0f || b.y > 0.0f || a.x < 0.5f || b.x < 0.5f) continue;
        const editmesh::VertexId c = mesh.add_vertex(b - editmesh::Vec3{0.0f, 1.0f, 0.0f});
        const editmesh::VertexId d = mesh.add_vertex(a - editmesh::Vec3{0.0f, 1.0f, 0.0f});
        // The second call tries the opposite winding if the first is refused.
        if (!mesh.add_face({from, to, c, d}) && !mesh.add_face({to, from, d, c})) return false;
        o.changes.topology_changed = true;
        return true;
    }
    return false;
}

bool split_random_quad(Object& o, std::mt19937& random) {
    editmesh::Mesh& mesh = o.editmesh.source_mesh;
    const editmesh::Topology& t = mesh.topology;
    std::uniform_int_distribution<editmesh::FaceId> pick(0, t.face_count() - 1);
    for (int tries = 0; tries < 50; ++tries) {
        const editmesh::FaceId f = pick(random);
        const auto corners = t.face_halfedges(t.fcon[f]);
        if (corners.size() != 4) continue;
        // Corners 0 and 2 are opposite, so the cut leaves two triangles.
        if (!mesh.split_face(f, t.hcon[corners[0]].vertex, t.hcon[corners[2]].vertex)) continue;
        o.changes.topology_changed = true;
        return true;
    }
    return false;
}

bool delete_random_face(Object& o, std::mt19937& random) {
    std::uniform_int_distribution<editmesh::FaceId> pick(0, o.editmesh.source_mesh.face_count() - 1);
    return delete_face(o, pick(random));
}

}  // namespace tv::document::test_support
