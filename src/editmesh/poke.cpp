// Poking a face: a new vertex at the face's centre and one triangle per side
// around it. Only appends, so every id that exists before the call keeps its
// meaning; the face id keeps the triangle over its handle's half-edge.
//
// Corner data: the old corners keep theirs on the face side; each spoke
// half-edge leaving the centre ends at an old corner and repeats that
// corner's data; each spoke half-edge arriving at the centre carries the
// face's mean corner.

#include <cstdint>

#include "editmesh/internal/loop_walk.h"
#include "editmesh/mesh.h"

namespace tv::editmesh {

TopologyResult<VertexId> Mesh::poke_face(FaceId f) {
    note_change();
    Topology& t = topology;
    if (!t.is_face(f)) return std::unexpected(TopologyError::InvalidHandle);
    const HalfEdgeId h0 = t.fcon[f];
    if (!t.is_halfedge(h0)) return std::unexpected(TopologyError::InvalidHandle);

    FaceHalfedges corners;
    const bool closed = internal::collect_face_loop(t, h0, corners);
    for (const HalfEdgeId h : corners) {
        if (!t.is_halfedge(h)) return std::unexpected(TopologyError::InvalidHandle);
        const VertexId v = t.hcon[h].vertex;
        if (!t.is_vertex(v) || v >= vdata.positions.size()) return std::unexpected(TopologyError::InvalidHandle);
    }
    if (!closed || corners.size() < 3) return std::unexpected(TopologyError::Corruption);
    for (const HalfEdgeId h : corners) {
        if (t.hcon[h].face != f) return std::unexpected(TopologyError::Corruption);
    }
    const auto n = static_cast<std::uint32_t>(corners.size());
    const float weight = 1.0f / static_cast<float>(n);

    const VertexId m = append_vertex();
    Vec3 position;
    float cage = 0.0f;
    bool is_selected = false;
    for (const HalfEdgeId h : corners) {
        const VertexId v = t.hcon[h].vertex;
        position = position + vdata.positions[v] * weight;
        cage += vdata.cage_offsets[v] * weight;
        is_selected |= (vdata.flags[v] & kVertexSelected) != 0;
    }
    vdata.positions[m] = position;
    vdata.cage_offsets[m] = cage;
    vdata.flags[m] = is_selected ? kVertexSelected : 0;

    // The first spoke: w ends at m, its twin at the target of h0. The corner
    // at m is the face's mean corner; every later spoke into m repeats it.
    const HalfEdgeId w = new_edge(t.hcon[h0].vertex, m);
    Vec2 uv;
    Vec2 normal;
    bool is_corner_selected = false;
    for (const HalfEdgeId h : corners) {
        uv = uv + hdata.uvs[h] * weight;
        normal = normal + hdata.normal[h] * weight;
        is_corner_selected |= (hdata.flags[h] & kCornerSelected) != 0;
    }
    hdata.uvs[w] = uv;
    hdata.normal[w] = normal;
    hdata.flags[w] = is_corner_selected ? kCornerSelected : 0;

    t.hcon[h0].next = w;
    t.hcon[w].prev = h0;
    t.hcon[w].face = f;
    HalfEdgeId s = twin(w);
    for (std::uint32_t k = 1; k < n; ++k) {
        const HalfEdgeId hk = corners[k];
        // s runs from m to the target of h_(k-1).
        hdata.copy_element(corners[k - 1], s);
        const FaceId added = new_face();
        fdata.copy_element(f, added);
        t.fcon[added] = hk;
        const HalfEdgeId j = new_edge(t.hcon[hk].vertex, m);
        hdata.copy_element(w, j);

        t.hcon[s].next = hk;
        t.hcon[hk].prev = s;
        t.hcon[hk].next = j;
        t.hcon[j].prev = hk;
        t.hcon[j].next = s;
        t.hcon[s].prev = j;
        t.hcon[s].face = added;
        t.hcon[hk].face = added;
        t.hcon[j].face = added;
        s = twin(j);
    }
    hdata.copy_element(corners[n - 1], s);
    t.hcon[s].next = h0;
    t.hcon[h0].prev = s;
    t.hcon[w].next = s;
    t.hcon[s].prev = w;
    t.hcon[s].face = f;
    t.vcon[m] = s;
    return m;
}

}  // namespace tv::editmesh
