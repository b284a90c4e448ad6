#pragma once

// The weld's candidate edges and the order of its second try, shared by the
// plain weld (symmetry.cpp) and SymmetryWriter (symmetry_writer.cpp), which
// must pair the same vertices in the same order.

#include <bit>
#include <cstdint>

#include "editmesh/topology.h"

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

}  // namespace tv::editmesh::internal
