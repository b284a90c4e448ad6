#pragma once

// Layout of MeshBvh's corner copy: triangle-order entries in blocks of
// eight, each block ten rows of eight values (corner 0 x, y, z, corner 1 x,
// ..., then the triangle number as u32 bits), so that a leaf's triangles load
// eight at a time into vector registers (four at a time from either half of
// a row) and a hit's triangle is read from the lines that held its corners.
// A block is five cache lines, and a row never crosses one. The lanes past
// the last entry are zero.

#include <cstddef>
#include <cstdint>

namespace tv::editmesh::internal {

inline constexpr std::size_t kCornerBlockEntries = 8;
inline constexpr std::size_t kCornerTriangle = 9;  // the component holding the triangle number
// Floats from one component's row of a block to the next.
inline constexpr std::size_t kCornerRowFloats = kCornerBlockEntries;
inline constexpr std::size_t kCornerBlockFloats = 10 * kCornerBlockEntries;

// Floats to allocate for `entries` entries.
constexpr std::size_t corner_floats(std::size_t entries) {
    return (entries + kCornerBlockEntries - 1) / kCornerBlockEntries * kCornerBlockFloats;
}

// Where value `component` (corner * 3 + axis, or kCornerTriangle) of entry k
// lies.
constexpr std::size_t corner_index(std::size_t k, std::size_t component) {
    return k / kCornerBlockEntries * kCornerBlockFloats + component * kCornerRowFloats + k % kCornerBlockEntries;
}

}  // namespace tv::editmesh::internal
