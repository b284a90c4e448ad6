#pragma once

// UV vertices: in UV space a mesh vertex splits wherever a seam edge or a
// boundary gap passes through it. The corners around the vertex (in rotation
// order, corner h to twin(next(h))) fall into runs; each run is one UV vertex
// sharing one UV. The grouping is derived data: Mesh::build_uv_vertices
// rebuilds it after topology changes and it is never stored in documents.

#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "editmesh/topology.h"

namespace tv::editmesh {

using UvVertexId = std::uint32_t;

// The corners of one UV vertex: `first_corner` and the corners after it in
// rotation, `corner_count` in all.
struct UvVertex {
    HalfEdgeId first_corner = 0;
    std::uint32_t corner_count = 0;

    friend constexpr bool operator==(const UvVertex&, const UvVertex&) = default;
};
static_assert(sizeof(UvVertex) == 8 && std::is_trivially_copyable_v<UvVertex>);

// The UV vertices of one mesh vertex: ids first .. first + count - 1.
struct UvVertexRange {
    UvVertexId first = 0;
    std::uint32_t count = 0;

    friend constexpr bool operator==(const UvVertexRange&, const UvVertexRange&) = default;
};
static_assert(sizeof(UvVertexRange) == 8 && std::is_trivially_copyable_v<UvVertexRange>);

struct UvVertices {
    std::vector<UvVertex> uv_vertices;         // per UV vertex
    std::vector<UvVertexRange> vertex_ranges;  // per mesh vertex
    std::vector<UvVertexId> corner_map;        // per half-edge; 0 for half-edges without face

    std::uint32_t uv_vertex_count() const { return static_cast<std::uint32_t>(uv_vertices.size()); }

    // Whether UV vertex u lies on a UV cut: its vertex has no handle, lies on
    // the mesh boundary, or is split into several UV vertices by a seam.
    // Nullopt when an id on the way is out of range.
    std::optional<bool> is_on_cut(const Topology& topology, UvVertexId u) const;

    friend bool operator==(const UvVertices&, const UvVertices&) = default;
};

// The neighbouring UV vertices of one UV vertex: for each of its k corners
// the UV vertex at the far end of the corner's incoming edge, plus, when the
// fan is open, the one across the last corner's outgoing edge. So an interior
// UV vertex with k corners has k neighbours and an open one k + 1.
// Allocation-free; holds references to the topology and the corner map, which
// must outlive it and stay unchanged while it is used.
class UvRingIter {
public:
    UvRingIter(const Topology& topology, std::span<const UvVertexId> corner_map, UvVertex uv_vertex);

    std::optional<UvVertexId> next();

private:
    const Topology* topology_;
    std::span<const UvVertexId> corner_map_;
    HalfEdgeId first_;    // h0
    HalfEdgeId current_;  // c
    std::uint32_t corner_count_;
    std::uint32_t steps_ = 0;
    bool started_ = false;
};

}  // namespace tv::editmesh
