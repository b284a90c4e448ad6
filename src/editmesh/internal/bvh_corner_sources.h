#pragma once

// Where the member and static queries of a MeshBvh find the corners of
// triangle-order entry k: through the order, the index list and the
// positions, or in the build's corner copy (internal/bvh_corners.h).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "editmesh/internal/bvh_corners.h"
#include "editmesh/mesh_bvh.h"

namespace tv::editmesh::internal {

// Where a traversal finds the corners of triangle-order entry k. Both
// sources give the same floats for a built hierarchy; the indexed one also
// passes over entries that point outside the arrays.
struct IndexedCorners {
    std::span<const std::uint32_t> order;
    std::span<const Vec3> positions;
    std::span<const std::uint32_t> indices;

    std::size_t size() const { return order.size(); }
    bool get(std::size_t k, Vec3& p0, Vec3& p1, Vec3& p2) const {
        const std::uint32_t e = order[k];
        if (std::size_t{e} + 2 >= indices.size()) return false;
        const std::uint32_t i0 = indices[e], i1 = indices[e + 1], i2 = indices[e + 2];
        if (i0 >= positions.size() || i1 >= positions.size() || i2 >= positions.size()) return false;
        p0 = positions[i0];
        p1 = positions[i1];
        p2 = positions[i2];
        return true;
    }
    std::uint32_t triangle(std::size_t k) const { return order[k] / 3; }
    void prefetch(const BvhNode& node, std::span<const BvhNode> nodes) const {
        if (node.count == 0 && node.first < nodes.size()) __builtin_prefetch(&nodes[node.first]);
    }
};

struct OrderedCorners {
    std::span<const std::uint32_t> order;
    const float* corners;  // blocks of eight entries (internal/bvh_corners.h)

    std::size_t size() const { return order.size(); }
    bool get(std::size_t k, Vec3& p0, Vec3& p1, Vec3& p2) const {
        const auto at = [&](std::size_t c) { return corners[corner_index(k, c)]; };
        p0 = {at(0), at(1), at(2)};
        p1 = {at(3), at(4), at(5)};
        p2 = {at(6), at(7), at(8)};
        return true;
    }
    // The half of a block whose four entries hold entry k (its rows
    // kCornerRowFloats apart).
    const float* block(std::size_t k) const { return corners + corner_index(k, 0) - k % 4; }
    // The whole block that holds entry k.
    const float* whole_block(std::size_t k) const { return corners + k / kCornerBlockEntries * kCornerBlockFloats; }
    std::uint32_t triangle(std::size_t k) const {
        std::uint32_t t;
        std::memcpy(&t, corners + corner_index(k, kCornerTriangle), sizeof t);
        return t;
    }
    // Every line of the corners of entries first .. first + count - 1: a
    // leaf's blocks are read whole, and ask for more lines than the
    // adjacent-line prefetcher brings in.
    [[gnu::always_inline]] void prefetch_leaf(std::size_t first, std::size_t count) const {
        const auto* begin = reinterpret_cast<const char*>(whole_block(first));
        const auto* end = reinterpret_cast<const char*>(whole_block(first + count - 1) + kCornerBlockFloats);
        for (const char* line = begin; line < end; line += 64) __builtin_prefetch(line);
    }
    // A child pair, or the first line of a leaf's corners.
    void prefetch(const BvhNode& node, std::span<const BvhNode> nodes) const {
        if (node.count == 0) {
            if (node.first < nodes.size()) __builtin_prefetch(&nodes[node.first]);
        } else if (node.first < order.size()) {
            __builtin_prefetch(block(node.first));
        }
    }
};

}  // namespace tv::editmesh::internal
