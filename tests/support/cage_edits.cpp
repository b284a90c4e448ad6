#include "support/cage_edits.h"

#include <gtest/gtest.h>

#include <vector>

#include "editmesh/removal_set.h"
#include "support/mesh_builders.h"

namespace tv::test_support {

using editmesh::EdgeId;
using editmesh::FaceId;
using editmesh::HalfEdgeId;
using editmesh::kEdgeSeam;
using editmesh::kEdgeSharp;
using editmesh::kNone;
using editmesh::Mesh;
using editmesh::RemovalSet;
using editmesh::Symmetry;
using editmesh::Topology;
using editmesh::twin;
using editmesh::Vec3;
using editmesh::VertexId;

// Mirrored across x = 0, and also across y = 0 when `both`.
Symmetry mirror(bool both) {
    Symmetry s;
    s.axis_enabled = {true, both, false};
    s.snap_threshold = 0.01f;
    return s;
}

// The cage after symmetry (none, x, or x and y), as the preview build makes
// it.
Mesh base_of(const Mesh& cage, std::uint32_t axes) {
    Mesh base = cage.clone();
    if (axes > 0) {
        EXPECT_TRUE(base.apply_symmetry(mirror(axes > 1), true));
    }
    return base;
}

// A grid standing on the plane x = 0 (its left border welds to the mirror),
// curved, with some sharp edges, seams and UVs.
Mesh open_cage(std::uint32_t nx, std::uint32_t ny) {
    Mesh mesh = grid(nx, ny);
    for (Vec3& p : mesh.vdata.positions) p = {p.x, p.y, 0.1f * p.x * p.y - 0.05f * p.y * p.y};
    for (EdgeId e = 0; e < mesh.edge_count(); e += 7) mesh.edata.flags[e] |= kEdgeSharp;
    for (EdgeId e = 3; e < mesh.edge_count(); e += 11) mesh.edata.flags[e] |= kEdgeSeam;
    for (HalfEdgeId h = 0; h < mesh.halfedge_count(); ++h) {
        const Vec3 p = mesh.vdata.positions[mesh.topology.hcon[h].vertex];
        mesh.hdata.uvs[h] = {0.1f * p.x + 0.01f * static_cast<float>(h % 3), 0.1f * p.y};
    }
    return mesh;
}

Mesh closed_cage(std::uint32_t nu, std::uint32_t nv) {
    Mesh mesh = torus(nu, nv);
    for (Vec3& p : mesh.vdata.positions) p.x += 4.0f;  // off the plane: the mirror does not weld
    return mesh;
}

namespace {

// A boundary half-edge of the cage, or kNone.
HalfEdgeId random_boundary(const Mesh& m, std::mt19937& rng) {
    std::vector<HalfEdgeId> boundary;
    for (HalfEdgeId h = 0; h < m.halfedge_count(); ++h) {
        if (m.topology.hcon[h].face == kNone) boundary.push_back(h);
    }
    if (boundary.empty()) return kNone;
    return boundary[std::uniform_int_distribution<std::size_t>(0, boundary.size() - 1)(rng)];
}

}  // namespace

// One random edit of the cage; false when it was refused or left a cage
// that cannot be subdivided (then the caller drops it).
bool random_edit(Mesh& m, std::mt19937& rng, std::string& name) {
    const auto pick = [&](std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng); };
    const Topology& t = m.topology;
    switch (pick(9)) {
        case 0:
        case 1: {  // a quad (or a triangle) added on the boundary
            name = "add face";
            const HalfEdgeId h = random_boundary(m, rng);
            if (h == kNone) return false;
            const VertexId w = t.hcon[h].vertex;
            const VertexId u = t.hcon[twin(h)].vertex;
            const Vec3 a = m.vdata.positions[u];
            const Vec3 b = m.vdata.positions[w];
            const Vec3 out{0.3f, 0.0f, 0.5f};
            const VertexId p = m.add_vertex(b + out);
            if (pick(2) == 0) return m.add_face({u, w, p}).has_value();
            const VertexId q = m.add_vertex(a + out);
            return m.add_face({u, w, p, q}).has_value();
        }
        case 2: {  // a face split between two of its corners
            name = "split face";
            const FaceId f = pick(m.face_count());
            const auto loop = t.face_halfedges(t.fcon[f]);
            if (loop.size() < 4) return false;
            const VertexId u = t.hcon[loop[0]].vertex;
            const VertexId w = t.hcon[loop[2]].vertex;
            return m.split_face(f, u, w).has_value();
        }
        case 3: {  // a face removed (ids compact)
            name = "remove face";
            RemovalSet set = test_support::set_for(m);
            if (!m.topology.remove_face(pick(m.face_count()), set)) return false;
            return m.apply_removals(std::move(set)).has_value();
        }
        case 4: {  // an edge collapsed
            name = "collapse";
            const EdgeId e = pick(m.edge_count());
            RemovalSet set = test_support::set_for(m);
            if (!m.merge_vertices(t.hcon[2 * e].vertex, t.hcon[2 * e + 1].vertex, true, set)) return false;
            return m.apply_removals(std::move(set)).has_value();
        }
        case 5:
            name = "sharp";
            m.edata.flags[pick(m.edge_count())] ^= kEdgeSharp;
            return true;
        case 6:
            name = "seam";
            m.edata.flags[pick(m.edge_count())] ^= kEdgeSeam;
            return true;
        case 7:
            name = "move and uv";
            m.vdata.positions[pick(m.vertex_count())].z += 0.25f;
            m.hdata.uvs[pick(m.halfedge_count())].x += 0.125f;
            return true;
        default: {
            name = "poke";
            return m.poke_face(pick(m.face_count())).has_value();
        }
    }
}
}  // namespace tv::test_support
