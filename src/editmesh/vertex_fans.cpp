// Fans around a vertex: how many edge-joined runs of faces meet there.

#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "editmesh/topology.h"

namespace tv::editmesh {
namespace {

struct Rotation {
    std::uint32_t halfedges = 0;  // leaving the vertex
    std::uint32_t fans = 0;
};

// One walk round v's rotation from its handle. A fan starts at each
// half-edge with a face whose predecessor in the rotation has none; a
// rotation without any gap is one closed fan.
TopologyResult<Rotation> walk_rotation(const Topology& t, VertexId v) {
    Rotation r;
    const HalfEdgeId start = t.vcon[v];
    if (start == kNone) return r;
    std::uint32_t gaps = 0;
    bool previous_has_face = false;
    bool first_has_face = false;
    HalfEdgeId h = start;
    // No vertex has more outgoing half-edges than there are edges.
    for (std::uint32_t step = 0; step <= t.edge_count(); ++step) {
        if (!t.is_halfedge(h) || !t.is_halfedge(twin(h))) return std::unexpected(TopologyError::InvalidHandle);
        const bool has_face = t.hcon[h].face != kNone;
        if (r.halfedges == 0) {
            first_has_face = has_face;
        } else if (has_face && !previous_has_face) {
            ++r.fans;
        }
        if (!has_face) ++gaps;
        previous_has_face = has_face;
        ++r.halfedges;
        h = t.hcon[twin(h)].next;
        if (h == start) {
            // The run through the start counts when the rotation closes
            // into it from a gap.
            if (first_has_face && !previous_has_face) ++r.fans;
            if (gaps == 0) r.fans = 1;
            return r;
        }
    }
    return std::unexpected(TopologyError::Corruption);
}

}  // namespace

TopologyResult<std::uint32_t> Topology::vertex_fan_count(VertexId v) const {
    if (!is_vertex(v)) return std::unexpected(TopologyError::InvalidHandle);
    const auto rotation = walk_rotation(*this, v);
    if (!rotation) return std::unexpected(rotation.error());
    return rotation->fans;
}

ValidationResult Topology::validate_vertex_fans() const {
    std::vector<std::uint32_t> leaving(vcon.size(), 0);
    for (HalfEdgeId h = 0; h < halfedge_count(); ++h) {
        const VertexId origin = hcon[twin(h)].vertex;
        if (origin < leaving.size()) ++leaving[origin];
    }
    for (VertexId v = 0; v < vertex_count(); ++v) {
        const auto rotation = walk_rotation(*this, v);
        if (!rotation) return std::unexpected(fmt::format("vertex {}: {}", v, message(rotation.error())));
        if (rotation->halfedges != leaving[v]) {
            return std::unexpected(fmt::format("vertex {}: {} of its {} edges lie outside its rotation", v,
                                               leaving[v] - rotation->halfedges, leaving[v]));
        }
        if (rotation->fans > 1) {
            return std::unexpected(
                fmt::format("vertex {}: its faces form {} fans that meet at the vertex only", v, rotation->fans));
        }
    }
    return {};
}

}  // namespace tv::editmesh
