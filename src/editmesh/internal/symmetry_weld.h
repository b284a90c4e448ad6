#pragma once

// The weld's candidate edges, the order of its second try and the
// compaction's partition, shared by the plain weld (symmetry.cpp, with
// Mesh::apply_removals in removal.cpp) and SymmetryWriter
// (symmetry_writer.cpp), which must pair the same vertices in the same order
// and number the survivors alike.

#include <bit>
#include <cstdint>
#include <vector>

#include "editmesh/mesh.h"

namespace tv::editmesh::internal {

struct WeldCandidate {
    float squared_length = 0.0f;
    VertexId a = 0;  // target of the even half-edge
    VertexId b = 0;  // target of the odd half-edge
};

// A key whose unsigned order is the total order of the floats.
inline std::uint32_t total_order_key(float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

// Appends to `out`, in edge order, the weld candidates among edges
// [first, end): edges with a face on at most one side whose end vertices
// both lie below `n` and within `distance` of the plane of `axis`
// (symmetry.cpp).
void append_weld_candidates(const Mesh& mesh, std::uint32_t axis, VertexId n, float distance, EdgeId first, EdgeId end,
                            std::vector<WeldCandidate>& out);

// Moves the marked elements to the end: each marked element found from the
// front trades places with the last unmarked one found from the back.
// Returns the number of unmarked elements, which now occupy 0 .. count - 1.
// Mesh::apply_removals and SymmetryWriter's compaction must agree on it.
template <class Swap>
std::uint32_t partition_marked(const std::vector<std::uint8_t>& marks, const Swap& swap) {
    std::uint32_t front = 0;
    auto back = static_cast<std::uint32_t>(marks.size());
    for (;;) {
        while (front < back && marks[front] == 0) ++front;
        while (back > front && marks[back - 1] != 0) --back;
        if (front >= back) return front;
        swap(front, back - 1);
        ++front;
        --back;
    }
}

}  // namespace tv::editmesh::internal
