// Growing the mesh: vertices, bare edges and faces.
//
// add_face follows the classic half-edge face insertion of OpenMesh and pmp
// (Botsch et al., "OpenMesh - a generic and efficient polygon mesh data
// structure", 2002): reuse the boundary half-edges that already join
// consecutive corners, create the missing edges, and splice the face into the
// boundary loops at every corner; where another fan sits between two reused
// half-edges at a corner, that fan is moved into a free boundary gap of the
// vertex ("patch relinking").
//
// One case the classic algorithm gets wrong is refused here: a face whose two
// reused sides at a vertex lie in different boundary gaps but belong to the
// same fan would close that fan into a disc while other fans still hang off
// the vertex; relinking would cut those fans off the vertex's rotation.
//
// It runs in two phases so that a refusal leaves the mesh untouched even when
// the mesh is damaged: the first phase reads the original records only, works
// out every link, handle and new id (new half-edges get predictable ids, the
// current count upwards) and checks every id it will write through; the
// second phase only writes.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/assert.h"
#include "base/small_vector.h"
#include "editmesh/mesh.h"

namespace tv::editmesh {
namespace {

// next(a) = b, prev(b) = a.
struct Link {
    HalfEdgeId a;
    HalfEdgeId b;
};

struct HandleWrite {
    VertexId vertex;
    HalfEdgeId halfedge;
};

constexpr std::size_t kInlineCorners = 8;

bool has_repeated_vertex(std::span<const VertexId> vertices) {
    if (vertices.size() <= 16) {
        for (std::size_t i = 0; i < vertices.size(); ++i) {
            for (std::size_t j = i + 1; j < vertices.size(); ++j) {
                if (vertices[i] == vertices[j]) return true;
            }
        }
        return false;
    }
    SmallVector<VertexId, 32> sorted(vertices);
    std::sort(sorted.begin(), sorted.end());
    return std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
}

// Grows `v` to n entries with zero values. Appending one at a time avoids
// the out-of-line resize path, which dominates building large meshes.
template <class T>
void grow_to(std::vector<T>& v, std::size_t n) {
    while (v.size() < n) v.emplace_back();
}

}  // namespace

VertexId Mesh::add_vertex(Vec3 position) {
    note_logged_change();
    const VertexId v = vertex_count();
    TV_ASSERT(v < kNone - 1);
    log_vertex(v);
    topology.vcon.push_back(kNone);
    // Same as vdata.resize(v + 1) on consistent arrays, but cheaper.
    grow_to(vdata.positions, std::size_t{v} + 1);
    grow_to(vdata.flags, std::size_t{v} + 1);
    grow_to(vdata.cage_offsets, std::size_t{v} + 1);
    vdata.resize(std::size_t{v} + 1);
    vdata.positions[v] = position;
    return v;
}

HalfEdgeId Mesh::new_edge(VertexId a, VertexId b) {
    note_logged_change();
    const HalfEdgeId h = halfedge_count();
    TV_ASSERT(h < kNone - 3);
    log_halfedge(h);
    topology.hcon.push_back({kNone, b, h, h});
    topology.hcon.push_back({kNone, a, h + 1, h + 1});
    const std::size_t halfedges = std::size_t{h} + 2;
    grow_to(hdata.uvs, halfedges);
    grow_to(hdata.normal, halfedges);
    grow_to(hdata.flags, halfedges);
    hdata.resize(halfedges);
    grow_to(edata.flags, halfedges / 2);
    return h;
}

FaceId Mesh::new_face() {
    note_logged_change();
    const FaceId f = face_count();
    TV_ASSERT(f < kNone - 1);
    log_face(f);
    topology.fcon.push_back(0);
    grow_to(fdata.loop_tags, std::size_t{f} + 1);
    grow_to(fdata.uv_islands, std::size_t{f} + 1);
    grow_to(fdata.flags, std::size_t{f} + 1);
    fdata.resize(std::size_t{f} + 1);
    return f;
}

TopologyResult<FaceId> Mesh::add_face(std::span<const VertexId> vertices) {
    note_logged_change();
    const std::size_t n = vertices.size();
    TV_ASSERT_MSG(n > 2, "a face needs three or more vertices; skip shorter polygons before add_face");
    Topology& t = topology;
    const std::uint32_t halfedges = t.halfedge_count();
    const auto error = [](TopologyError e) { return std::unexpected(e); };

    if (has_repeated_vertex(vertices)) return error(TopologyError::FaceNonUniqueVertices);

    // --- Phase 1: find the existing half-edge of every side. ---------------
    SmallVector<HalfEdgeId, kInlineCorners> side;  // half-edge of corner i: v_i -> v_i+1
    SmallVector<std::uint8_t, kInlineCorners> is_new;
    side.resize(n);
    is_new.resize(n);
    std::uint32_t new_edges = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const VertexId v = vertices[i];
        const VertexId w = vertices[(i + 1) % n];
        if (!t.is_vertex(v)) return error(TopologyError::InvalidHandle);
        side[i] = kNone;
        const HalfEdgeId handle = t.vcon[v];
        if (handle != kNone) {
            if (!t.is_halfedge(handle)) return error(TopologyError::InvalidHandle);
            // Handles are boundary half-edges whenever the vertex has a gap.
            if (t.hcon[handle].face != kNone) return error(TopologyError::ComplexVertex);
            HalfEdgeId h = handle;
            for (std::uint32_t step = 0; step < halfedges; ++step) {
                if (t.hcon[h].vertex == w) {
                    side[i] = h;
                    break;
                }
                if (!t.is_halfedge(twin(h))) break;
                h = t.hcon[twin(h)].next;
                if (h == handle || !t.is_halfedge(h)) break;
            }
        }
        is_new[i] = side[i] == kNone;
        if (is_new[i]) {
            ++new_edges;
        } else if (t.hcon[side[i]].face != kNone) {
            return error(TopologyError::ComplexEdge);
        }
    }

    // --- Phase 1: move fans that sit between two reused sides. -------------
    SmallVector<Link, 3 * kInlineCorners> links;
    links.reserve(3 * n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        if (is_new[i] || is_new[j]) continue;
        const HalfEdgeId inner_prev = side[i];
        const HalfEdgeId inner_next = side[j];
        if (t.hcon[inner_prev].next == inner_next) continue;

        // Rotate through the half-edges entering v_j to the first free gap
        // other than the one the face itself uses.
        HalfEdgeId boundary_prev = twin(inner_next);
        bool found = false;
        for (std::uint32_t step = 0; step < halfedges && !found; ++step) {
            if (!t.is_halfedge(boundary_prev)) return error(TopologyError::InvalidHandle);
            const HalfEdgeId out = t.hcon[boundary_prev].next;
            if (!t.is_halfedge(out) || !t.is_halfedge(twin(out))) return error(TopologyError::InvalidHandle);
            boundary_prev = twin(out);
            found = t.hcon[boundary_prev].face == kNone && boundary_prev != inner_prev;
        }
        if (!found) return error(TopologyError::Corruption);
        const HalfEdgeId boundary_next = t.hcon[boundary_prev].next;
        if (!t.is_halfedge(boundary_next)) return error(TopologyError::InvalidHandle);
        if (!t.halfedge_is_boundary(boundary_next)) {
            base::panic("assertion failed: self.topology.halfedge_is_boundary(boundary_next)?");
        }
        if (boundary_next == inner_next) return error(TopologyError::FaceInvalidLinking);

        // The face joins the fan that starts at inner_next to the fan that
        // ends at inner_prev. When that is one and the same fan, the face
        // closes it into a disc around v_j, and the fans being moved out of
        // the way could no longer be reached from v_j at all. A half-edge
        // mesh cannot hold that, so the face is refused.
        HalfEdgeId fan_end = inner_next;
        for (std::uint32_t step = 0;; ++step) {
            if (step == halfedges) return error(TopologyError::Corruption);
            const HalfEdgeId in = twin(fan_end);
            if (!t.is_halfedge(in) || !t.is_halfedge(t.hcon[in].next)) return error(TopologyError::InvalidHandle);
            fan_end = t.hcon[in].next;
            if (t.hcon[fan_end].face == kNone) break;
        }
        if (t.hcon[fan_end].prev == inner_prev) return error(TopologyError::FaceInvalidLinking);

        links.push_back({boundary_prev, t.hcon[inner_prev].next});
        links.push_back({t.hcon[inner_next].prev, boundary_next});
        links.push_back({inner_prev, inner_next});
    }

    // --- Phase 1: plan the new edges, the face and the corner links. -------
    TV_ASSERT(std::uint64_t{halfedges} + 2u * new_edges < kNone);
    const std::uint32_t final_halfedges = halfedges + 2 * new_edges;
    {
        HalfEdgeId next_id = halfedges;
        for (std::size_t i = 0; i < n; ++i) {
            if (is_new[i]) {
                side[i] = next_id;
                next_id += 2;
            }
        }
    }
    SmallVector<HandleWrite, kInlineCorners> handles;
    SmallVector<std::uint8_t, kInlineCorners> needs_adjust;
    needs_adjust.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        const VertexId v = vertices[j];
        const HalfEdgeId inner_prev = side[i];
        const HalfEdgeId inner_next = side[j];
        const HalfEdgeId outer_prev = twin(inner_next);
        const HalfEdgeId outer_next = twin(inner_prev);
        if (is_new[i] && is_new[j]) {
            const HalfEdgeId boundary_next = t.vcon[v];  // checked in range above
            if (boundary_next == kNone) {
                handles.push_back({v, outer_next});
                links.push_back({outer_prev, outer_next});
            } else {
                links.push_back({t.hcon[boundary_next].prev, outer_next});
                links.push_back({outer_prev, boundary_next});
            }
        } else if (is_new[i]) {
            links.push_back({t.hcon[inner_next].prev, outer_next});
            handles.push_back({v, outer_next});
        } else if (is_new[j]) {
            links.push_back({outer_prev, t.hcon[inner_prev].next});
            handles.push_back({v, t.hcon[inner_prev].next});
        } else {
            needs_adjust[j] = t.vcon[v] == inner_next;
        }
        if (is_new[i] || is_new[j]) links.push_back({inner_prev, inner_next});
    }
    for (const Link& link : links) {
        if (link.a >= final_halfedges || link.b >= final_halfedges) return error(TopologyError::InvalidHandle);
    }
    for (const HandleWrite& handle : handles) {
        if (handle.halfedge >= final_halfedges) return error(TopologyError::InvalidHandle);
    }

    // --- Phase 2: write. ------------------------------------------------------
    for (std::size_t i = 0; i < n; ++i) {
        if (is_new[i]) {
            const HalfEdgeId h = new_edge(vertices[i], vertices[(i + 1) % n]);
            TV_ASSERT(h == side[i]);
        }
    }
    const FaceId f = new_face();
    t.fcon[f] = side[n - 1];
    for (std::size_t i = 0; i < n; ++i) {
        t.hcon[side[i]].face = f;
        log_halfedge(side[i]);
        log_vertex(vertices[i]);
    }
    for (const HandleWrite& handle : handles) t.vcon[handle.vertex] = handle.halfedge;
    for (const Link& link : links) {
        t.hcon[link.a].next = link.b;
        t.hcon[link.b].prev = link.a;
        log_halfedge(link.a);
        log_halfedge(link.b);
    }
    for (const HandleWrite& handle : handles) log_vertex(handle.vertex);
    for (std::size_t j = 0; j < n; ++j) {
        if (needs_adjust[j]) t.adjust_outgoing_halfedge(vertices[j]);
    }
    return f;
}

}  // namespace tv::editmesh
