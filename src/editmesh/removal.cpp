// Deleting elements, in two phases.
//
// Marking (remove_face, remove_vertex) unlinks what goes from the surviving
// loops and records it in a RemovalSet; every array keeps its length and the
// mesh stays walkable. Compaction (apply_removals) then swaps the marked
// elements of each kind to the end, cuts them off and rewrites every
// reference once, through one renumbering per kind.
//
// Marking checks every record it will touch before its first write, so a
// refused removal leaves both the mesh and the set as they were.

#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

#include "base/assert.h"
#include "base/small_vector.h"
#include "editmesh/circulators.h"
#include "editmesh/internal/loop_walk.h"
#include "editmesh/internal/symmetry_weld.h"
#include "editmesh/mesh.h"

namespace tv::editmesh {
namespace {

using FaceLoop = SmallVector<HalfEdgeId, 12>;
using internal::partition_marked;

// Collects f's loop into `loop` and checks that unlinking it stays within the
// arrays: every half-edge of the loop and its twin are in range, with links
// and target vertices in range. All values the unlinking writes come from
// these records, so none of its writes can leave the arrays.
TopologyStatus check_face_removal(const Topology& t, FaceId f, FaceLoop& loop) {
    if (!t.is_face(f)) return std::unexpected(TopologyError::InvalidHandle);
    loop.clear();
    const bool closed = internal::collect_face_loop(t, t.fcon[f], loop);
    for (const HalfEdgeId h : loop) {
        if (!t.is_halfedge(h) || !t.is_halfedge(twin(h))) return std::unexpected(TopologyError::InvalidHandle);
        for (const HalfEdgeId x : {h, twin(h)}) {
            const HalfEdge& r = t.hcon[x];
            if (!t.is_halfedge(r.prev) || !t.is_halfedge(r.next) || !t.is_vertex(r.vertex)) {
                return std::unexpected(TopologyError::InvalidHandle);
            }
        }
    }
    if (!closed) return std::unexpected(TopologyError::Corruption);
    for (const HalfEdgeId h : loop) {
        if (t.hcon[h].face != f) return std::unexpected(TopologyError::Corruption);
    }
    return {};
}

// Takes edge e, which has no face on either side, out of both loops it lies
// in, marks it, and gives its end vertices a handle on another edge (or marks
// them when it was their last edge).
void unlink_bare_edge(Topology& t, EdgeId e, RemovalSet& set) {
    const HalfEdgeId h0 = 2 * e;
    const HalfEdgeId h1 = h0 + 1;
    // Read just before unlinking: edges unlinked earlier may have changed
    // these links.
    const HalfEdgeId prev0 = t.hcon[h0].prev;
    const HalfEdgeId next0 = t.hcon[h0].next;
    const HalfEdgeId prev1 = t.hcon[h1].prev;
    const HalfEdgeId next1 = t.hcon[h1].next;
    t.hcon[prev0].next = next1;
    t.hcon[next1].prev = prev0;
    t.hcon[prev1].next = next0;
    t.hcon[next0].prev = prev1;
    set.mark_edge(e);

    const VertexId b = t.hcon[h0].vertex;
    if (t.vcon[b] == h1) {
        if (next0 == h1) {
            set.mark_vertex(b);  // this was b's last edge
        } else {
            t.vcon[b] = next0;
        }
    }
    const VertexId a = t.hcon[h1].vertex;
    if (t.vcon[a] == h0) {
        if (next1 == h0) {
            set.mark_vertex(a);
        } else {
            t.vcon[a] = next1;
        }
    }
}

// Gives v, which now lies on a boundary, a boundary handle on a surviving
// edge; keeps the handle when there is none.
void choose_boundary_handle(Topology& t, VertexId v, const RemovalSet& set) {
    if (set.is_vertex_marked(v) || t.vcon[v] == kNone) return;
    const HalfEdgeId start = t.vcon[v];
    HalfEdgeId h = start;
    for (std::uint32_t step = 0; step < t.halfedge_count(); ++step) {
        if (!t.is_halfedge(h)) return;
        if (!set.is_edge_marked(edge_of(h)) && t.hcon[h].face == kNone) {
            t.vcon[v] = h;
            return;
        }
        if (!t.is_halfedge(twin(h))) return;
        h = t.hcon[twin(h)].next;
        if (h == start) return;
    }
}

// Unlinks a face whose loop passed check_face_removal.
void unlink_face(Topology& t, FaceId f, const FaceLoop& loop, RemovalSet& set) {
    set.mark_face(f);

    SmallVector<EdgeId, 12> bare_edges;  // edges left without any face
    SmallVector<VertexId, 12> corners;
    for (const HalfEdgeId h : loop) {
        t.hcon[h].face = kNone;
        if (t.hcon[twin(h)].face == kNone) bare_edges.push_back(edge_of(h));
        corners.push_back(t.hcon[h].vertex);
    }
    for (const EdgeId e : bare_edges) unlink_bare_edge(t, e, set);
    for (const VertexId v : corners) choose_boundary_handle(t, v, set);
}

}  // namespace

RemovalSet::RemovalSet(std::uint32_t vertex_count, std::uint32_t face_count, std::uint32_t edge_count)
    : vertices_(vertex_count, 0), faces_(face_count, 0), edges_(edge_count, 0) {}

void RemovalSet::mark_vertex(VertexId v) {
    TV_ASSERT_MSG(v < vertices_.size(), "mark only vertex ids below the count the RemovalSet was made with");
    if (vertices_[v] == 0) {
        vertices_[v] = 1;
        ++marked_vertices_;
    }
}

void RemovalSet::mark_face(FaceId f) {
    TV_ASSERT_MSG(f < faces_.size(), "mark only face ids below the count the RemovalSet was made with");
    if (faces_[f] == 0) {
        faces_[f] = 1;
        ++marked_faces_;
    }
}

void RemovalSet::mark_edge(EdgeId e) {
    TV_ASSERT_MSG(e < edges_.size(), "mark only edge ids below the count the RemovalSet was made with");
    if (edges_[e] == 0) {
        edges_[e] = 1;
        ++marked_edges_;
    }
}

TopologyStatus Topology::remove_face(FaceId f, RemovalSet& set) {
    if (f >= set.face_count()) return std::unexpected(TopologyError::InvalidHandle);
    if (set.is_face_marked(f)) return {};
    FaceLoop loop;
    if (auto checked = check_face_removal(*this, f, loop); !checked) return checked;
    unlink_face(*this, f, loop, set);
    return {};
}

TopologyStatus Topology::remove_vertex(VertexId v, RemovalSet& set) {
    if (v >= set.vertex_count()) return std::unexpected(TopologyError::InvalidHandle);
    if (set.is_vertex_marked(v)) return {};
    if (!is_vertex(v)) return std::unexpected(TopologyError::InvalidHandle);
    if (!is_halfedge(vcon[v])) {
        set.mark_vertex(v);
        return {};
    }

    // Gather every face first: unlinking changes the rotation. All of them
    // go, whatever the valence, so no face is left pointing at a vertex that
    // the compaction drops. Edges without any face (wire edges) would keep
    // pointing at v as well, so they go too.
    SmallVector<FaceId, 16> faces;
    VertexFaceCirculator around(*this, vcon[v]);
    while (auto f = around.next()) faces.push_back(*f);
    SmallVector<EdgeId, 4> wires;
    VertexHalfedgeCirculator spokes(*this, vcon[v]);
    while (auto h = spokes.next()) {
        const HalfEdgeId t = twin(*h);
        if (is_halfedge(t) && hcon[*h].face == kNone && hcon[t].face == kNone && !set.is_edge_marked(edge_of(*h))) {
            wires.push_back(edge_of(*h));
        }
    }

    // Check everything before unlinking anything. Unlinking one face only
    // writes boundary links and handles, never the records of another face's
    // loop, and only ever writes ids read from checked records, so the
    // checks stay true while the others are unlinked.
    FaceLoop loop;
    for (const FaceId f : faces) {
        if (f >= set.face_count()) return std::unexpected(TopologyError::InvalidHandle);
        if (set.is_face_marked(f)) continue;
        if (auto checked = check_face_removal(*this, f, loop); !checked) return checked;
    }
    for (const EdgeId e : wires) {
        for (const HalfEdgeId x : {2 * e, 2 * e + 1}) {
            const HalfEdge& r = hcon[x];
            if (!is_halfedge(r.prev) || !is_halfedge(r.next) || !is_vertex(r.vertex)) {
                return std::unexpected(TopologyError::InvalidHandle);
            }
        }
    }

    for (const FaceId f : faces) {
        if (set.is_face_marked(f)) continue;
        // Passed above; failing now means links the first checks did not
        // follow were damaged, and the faces unlinked so far stay unlinked.
        if (auto checked = check_face_removal(*this, f, loop); !checked) return checked;
        unlink_face(*this, f, loop, set);
    }
    for (const EdgeId e : wires) {
        unlink_bare_edge(*this, e, set);
        choose_boundary_handle(*this, hcon[2 * e].vertex, set);
        choose_boundary_handle(*this, hcon[2 * e + 1].vertex, set);
    }
    set.mark_vertex(v);
    return {};
}

TopologyStatus Mesh::apply_removals(RemovalSet set) {
    note_change();
    Topology& t = topology;
    TV_ASSERT_MSG(set.vertex_count() == t.vertex_count(), "make the RemovalSet from this mesh's current counts");
    TV_ASSERT_MSG(set.face_count() == t.face_count(), "make the RemovalSet from this mesh's current counts");
    TV_ASSERT_MSG(set.edge_count() == t.edge_count(), "make the RemovalSet from this mesh's current counts");
    if (set.is_empty()) return {};

    const std::uint32_t vertices = t.vertex_count();
    const std::uint32_t faces = t.face_count();
    const std::uint32_t edges = t.edge_count();
    const std::uint32_t halfedges = t.halfedge_count();
    TV_ASSERT(vdata.positions.size() == vertices && vdata.flags.size() == vertices &&
              vdata.cage_offsets.size() == vertices);
    TV_ASSERT(fdata.loop_tags.size() == faces && fdata.uv_islands.size() == faces && fdata.flags.size() == faces);
    TV_ASSERT(hdata.uvs.size() == halfedges && hdata.normal.size() == halfedges && hdata.flags.size() == halfedges);
    if (edata.flags.size() < edges) edata.flags.resize(edges);

    // Each map is an involution: the element now at k was at map[k], so the
    // new id of old id x is map[x].
    std::vector<VertexId> vertex_map(vertices);
    std::vector<EdgeId> edge_map(edges);
    std::vector<FaceId> face_map(faces);
    std::iota(vertex_map.begin(), vertex_map.end(), VertexId{0});
    std::iota(edge_map.begin(), edge_map.end(), EdgeId{0});
    std::iota(face_map.begin(), face_map.end(), FaceId{0});

    const std::uint32_t kept_vertices = partition_marked(set.vertex_marks(), [&](std::uint32_t a, std::uint32_t b) {
        std::swap(vdata.positions[a], vdata.positions[b]);
        std::swap(vdata.flags[a], vdata.flags[b]);
        std::swap(vdata.cage_offsets[a], vdata.cage_offsets[b]);
        std::swap(t.vcon[a], t.vcon[b]);
        std::swap(vertex_map[a], vertex_map[b]);
    });
    const std::uint32_t kept_edges = partition_marked(set.edge_marks(), [&](std::uint32_t a, std::uint32_t b) {
        std::swap(edata.flags[a], edata.flags[b]);
        std::swap(t.hcon[2 * a], t.hcon[2 * b]);
        std::swap(t.hcon[2 * a + 1], t.hcon[2 * b + 1]);
        hdata.swap(2 * a, 2 * b);
        hdata.swap(2 * a + 1, 2 * b + 1);
        std::swap(edge_map[a], edge_map[b]);
    });
    const std::uint32_t kept_faces = partition_marked(set.face_marks(), [&](std::uint32_t a, std::uint32_t b) {
        std::swap(fdata.loop_tags[a], fdata.loop_tags[b]);
        std::swap(fdata.uv_islands[a], fdata.uv_islands[b]);
        std::swap(fdata.flags[a], fdata.flags[b]);
        std::swap(t.fcon[a], t.fcon[b]);
        std::swap(face_map[a], face_map[b]);
    });
    const std::uint32_t kept_halfedges = 2 * kept_edges;
    const auto new_halfedge = [&](HalfEdgeId h) {
        TV_ASSERT(h < halfedges);
        return 2 * edge_map[h >> 1] + (h & 1u);
    };

    // Vertices without a usable handle keep it as it is (kNone in a valid
    // mesh). Only the handle itself is looked at: following it into the
    // half-edge array for every kept vertex made this pass the one that
    // grew faster than the mesh.
    for (VertexId v = 0; v < kept_vertices; ++v) {
        const HalfEdgeId h = t.vcon[v];
        if (h < halfedges) t.vcon[v] = new_halfedge(h);
    }

    for (HalfEdgeId h = 0; h < kept_halfedges; ++h) {
        HalfEdge& r = t.hcon[h];
        TV_ASSERT(r.vertex < vertices);
        r.vertex = vertex_map[r.vertex];
        r.next = new_halfedge(r.next);
        // prev is rebuilt from the next links.
        t.hcon[r.next].prev = h;
        if (r.face != kNone) {
            TV_ASSERT(r.face < faces);
            r.face = face_map[r.face];
        }
    }

    for (FaceId f = 0; f < kept_faces; ++f) t.fcon[f] = new_halfedge(t.fcon[f]);

    vdata.resize(kept_vertices);
    t.vcon.resize(kept_vertices);
    hdata.resize(kept_halfedges);
    t.hcon.resize(kept_halfedges);
    edata.flags.resize(kept_edges);
    fdata.resize(kept_faces);
    t.fcon.resize(kept_faces);
    return {};
}

TopologyStatus Mesh::remove_isolated_vertices() {
    RemovalSet set(vertex_count(), face_count(), edge_count());
    bool removes = false;
    for (VertexId v = 0; v < vertex_count(); ++v) {
        const auto isolated = topology.is_vertex_isolated(v);
        if (!isolated) return std::unexpected(isolated.error());
        if (*isolated && !set.is_vertex_marked(v)) {
            // A mesh without isolated vertices keeps its revision: callers
            // tidy up after every edit, also after those that left the
            // mesh alone.
            if (!std::exchange(removes, true)) note_change();
            if (auto removed = topology.remove_vertex(v, set); !removed) return removed;
        }
    }
    if (!removes) return {};
    return apply_removals(std::move(set));
}

}  // namespace tv::editmesh
