/*
 * Compares two states of a mesh element by element and reports the first difference that the edit
 * log does not name. Vertices, edges and faces are scanned in that order, each by its own equality
 * test passed to one shared search. The check runs one way only: an id that is listed but did not
 * change is accepted.
 */
#include "support/edit_log_check.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

namespace tv::test_support {

using editmesh::EdgeId;
using editmesh::FaceId;
using editmesh::HalfEdgeId;
using editmesh::Mesh;
using editmesh::MeshEdits;
using editmesh::VertexId;

namespace {

// Binary search, so the id lists of the edit log must be in ascending order.
template <class Id>
bool listed(const std::vector<Id>& ids, Id id) {
    return std::binary_search(ids.begin(), ids.end(), id);
}

// Reads index v in both meshes, so v must exist in both; first_unlisted sees to that for all these
// comparisons.
bool same_vertex(const Mesh& a, const Mesh& b, VertexId v, Compared compared) {
    return a.topology.vcon[v] == b.topology.vcon[v] &&
           (compared == Compared::Edits || a.vdata.positions[v] == b.vdata.positions[v]) &&
           a.vdata.cage_offsets[v] == b.vdata.cage_offsets[v] && a.vdata.flags[v] == b.vdata.flags[v];
}

bool same_corner(const Mesh& a, const Mesh& b, HalfEdgeId h, Compared compared) {
    return a.topology.hcon[h] == b.topology.hcon[h] && a.hdata.uvs[h] == b.hdata.uvs[h] &&
           (compared == Compared::Edits || a.hdata.normal[h] == b.hdata.normal[h]) && a.hdata.flags[h] == b.hdata.flags[h];
}

// Edge e owns half-edges 2e and 2e + 1, for example 10 and 11 for edge 5. A changed corner
// therefore has to be logged through its edge.
bool same_edge(const Mesh& a, const Mesh& b, EdgeId e, Compared compared) {
    return same_corner(a, b, 2 * e, compared) && same_corner(a, b, 2 * e + 1, compared) &&
           a.edata.flags[e] == b.edata.flags[e];
}

bool same_face(const Mesh& a, const Mesh& b, FaceId f, Compared compared) {
    const bool derived_same = compared == Compared::Edits || (a.fdata.loop_tags[f] == b.fdata.loop_tags[f] &&
                                                              a.fdata.uv_islands[f] == b.fdata.uv_islands[f]);
    return a.topology.fcon[f] == b.topology.fcon[f] && derived_same && a.fdata.flags[f] == b.fdata.flags[f];
}

// The first id below `count` that is not the same in both meshes (ids at
// or above `kept` count as different) and is not listed.
template <class Same>
std::optional<std::uint32_t> first_unlisted(std::uint32_t count, std::uint32_t kept,
                                            const std::vector<std::uint32_t>& ids, const Same& same) {
    for (std::uint32_t i = 0; i < count; ++i) {
        // The test against `kept` comes first, so `same` never reads past the end of the older
        // mesh. If a mesh grows from 10 to 12 vertices, ids 10 and 11 must be listed whatever they
        // hold.
        if ((i >= kept || !same(i)) && !listed(ids, i)) return i;
    }
    return std::nullopt;
}

}  // namespace

std::string unlisted_change(const Mesh& before, const Mesh& after, const MeshEdits& edits, Compared compared) {
    // A whole log claims that everything may have changed, so nothing can be left out.
    if (edits.whole) return {};
    // Past this point each old id still exists in `after`, so the scans below cover both meshes
    // completely.
    if (after.vertex_count() < before.vertex_count() || after.edge_count() < before.edge_count() ||
        after.face_count() < before.face_count())
        return "the mesh shrank, but the edit log was not whole";
    if (const auto v = first_unlisted(after.vertex_count(), before.vertex_count(), edits.vertices,
                                      [&](VertexId i) { return same_vertex(before, after, i, compared); }))
        return fmt::format("vertex {} changed, but the edit log left it out", *v);
    if (const auto e = first_unlisted(after.edge_count(), before.edge_count(), edits.edges,
                                      [&](EdgeId i) { return same_edge(before, after, i, compared); }))
        return fmt::format("edge {} changed, but the edit log left it out", *e);
    if (const auto f = first_unlisted(after.face_count(), before.face_count(), edits.faces,
                                      [&](FaceId i) { return same_face(before, after, i, compared); }))
        return fmt::format("face {} changed (flags {} to {}), but the edit log left it out", *f,
                           before.fdata.flags[*f], after.fdata.flags[*f]);
    return {};
}

}  // namespace tv::test_support
