#pragma once

// The triangles around each vertex of an index list, built on the TBB pool:
// offsets per vertex and one flat list. A triangle that holds a vertex
// twice is listed twice there. The order within a vertex's list depends on
// the threads; callers use the lists as sets.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include "target/internal/parallel_chunks.h"

namespace tv::target::internal {

class VertexTriangles {
public:
    explicit VertexTriangles(std::span<const std::uint32_t> indices) {
        const std::size_t corners = indices.size() - indices.size() % 3;
        vertices_ = tbb::parallel_reduce(
            tbb::blocked_range<std::size_t>(0, corners, kChunk), std::size_t{0},
            [&](const tbb::blocked_range<std::size_t>& r, std::size_t top) {
                for (std::size_t c = r.begin(); c < r.end(); ++c) top = std::max<std::size_t>(top, indices[c] + 1);
                return top;
            },
            [](std::size_t a, std::size_t b) { return std::max(a, b); });
        offsets_ = std::make_unique_for_overwrite<std::size_t[]>(vertices_ + 1);
        for_each_chunk(vertices_ + 1, [&](std::size_t, std::size_t begin, std::size_t end) {
            std::fill(offsets_.get() + begin, offsets_.get() + end, std::size_t{0});
        });
        for_each_chunk(corners, [&](std::size_t, std::size_t begin, std::size_t end) {
            for (std::size_t c = begin; c < end; ++c)
                std::atomic_ref<std::size_t>(offsets_[indices[c] + 1]).fetch_add(1, std::memory_order_relaxed);
        });
        for (std::size_t v = 0; v < vertices_; ++v) offsets_[v + 1] += offsets_[v];
        const auto fill = std::make_unique_for_overwrite<std::size_t[]>(vertices_);
        for_each_chunk(vertices_, [&](std::size_t, std::size_t begin, std::size_t end) {
            std::copy(offsets_.get() + begin, offsets_.get() + end, fill.get() + begin);
        });
        triangles_ = std::make_unique_for_overwrite<std::uint32_t[]>(corners);
        for_each_chunk(corners, [&](std::size_t, std::size_t begin, std::size_t end) {
            for (std::size_t c = begin; c < end; ++c) {
                const std::size_t at =
                    std::atomic_ref<std::size_t>(fill[indices[c]]).fetch_add(1, std::memory_order_relaxed);
                triangles_[at] = std::uint32_t(c / 3);
            }
        });
    }

    // One past the largest vertex index used.
    std::size_t vertices() const { return vertices_; }

    std::span<const std::uint32_t> of(std::uint32_t vertex) const {
        return {triangles_.get() + offsets_[vertex], triangles_.get() + offsets_[vertex + 1]};
    }

private:
    std::size_t vertices_ = 0;
    std::unique_ptr<std::size_t[]> offsets_;
    std::unique_ptr<std::uint32_t[]> triangles_;
};

}  // namespace tv::target::internal
