#pragma once

// The edit-mesh arrays as bytes, for tests that compare arrays brought up
// to date with a whole build and check the runs an update reported.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "render/editmesh_arrays.h"

namespace tv::render::test {

template <class T>
std::span<const std::byte> bytes(const std::vector<T>& values) {
    return std::as_bytes(std::span(values));
}

// The arrays as bytes, in field order.
inline std::array<std::span<const std::byte>, kRenderArrayCount> array_bytes(const EditMeshRenderArrays& a) {
    return {bytes(a.source_vertices),  bytes(a.eval_vertices),  bytes(a.source_triangles),
            bytes(a.eval_triangles),   bytes(a.source_wires),   bytes(a.eval_wires),
            bytes(a.seam_wires),       bytes(a.sharp_wires),    bytes(a.cage_wires),
            bytes(a.vertex_selection), bytes(a.edge_selection), bytes(a.uv_vertex_selection),
            bytes(a.uv_boundary)};
}

// The element size of array `array` in field order.
inline std::size_t element_size(std::size_t array) {
    return array < 2 ? sizeof(StorageVertex) : sizeof(std::uint32_t);
}

// The runs an exact record of the change from `before` to `after` has.
inline std::vector<ElementRun> expected_runs(std::span<const std::byte> before, std::span<const std::byte> after,
                                             std::size_t element) {
    std::vector<ElementRun> runs;
    for (std::size_t i = 0; i < after.size() / element; ++i) {
        const bool rewritten = (i + 1) * element > before.size() ||
                               std::memcmp(before.data() + i * element, after.data() + i * element, element) != 0;
        if (!rewritten) continue;
        const auto at = static_cast<std::uint32_t>(i);
        if (!runs.empty() && runs.back().first + runs.back().count == at) {
            ++runs.back().count;
        } else {
            runs.push_back({at, 1});
        }
    }
    return runs;
}

}  // namespace tv::render::test
