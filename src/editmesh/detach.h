#pragma once

// Plain records shared by the vertex merge and the detach operations (see
// Mesh in mesh.h), and the pairing costs that "Bridge Edges" uses to decide
// which edges of two chains face each other.

#include <array>
#include <cstdint>
#include <span>
#include <utility>

#include "base/vec.h"
#include "editmesh/topology.h"

namespace tv::editmesh {

// Two vertex ids. The merge reads (retired vertex, kept vertex); the detach
// operations append (source vertex, new copy).
using VertexPair = std::pair<VertexId, VertexId>;

// One edge of a chain, as its two vertex ids in chain order.
using ChainEdge = std::array<VertexId, 2>;

// The cost of pairing edge A_i with edge B_j, j = (offset + i) mod n, summed
// in f32 over i = 0 .. n - 1 in that order: the squared distance between the
// two edges' midpoints. n is the length of A; a vertex id without a position
// counts as the origin. Zero for empty chains.
// Precondition: both chains have the same length (asserted).
float bridge_loop_cost_forward(std::span<const Vec3> positions, std::span<const ChainEdge> chain_a,
                               std::span<const ChainEdge> chain_b, std::uint32_t offset);

// The same with B walked backwards: j = n - ((offset + i) mod n) - 1.
float bridge_loop_cost_reversed(std::span<const Vec3> positions, std::span<const ChainEdge> chain_a,
                                std::span<const ChainEdge> chain_b, std::uint32_t offset);

}  // namespace tv::editmesh
