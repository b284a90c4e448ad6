#pragma once

// A layer's GPU side: its shapes (resolved shapes, then overlay shapes) and
// its clip banks in two storage buffers, bound together as group 1 of the
// toolkit's pipelines. upload() writes only what changed.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "toolkit/draw/gpu_frame.h"
#include "toolkit/shape.h"
#include "toolkit/shape_animation.h"

namespace tv::toolkit::draw {

// A byte range written to a buffer.
struct BufferWrite {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    friend bool operator==(const BufferWrite&, const BufferWrite&) = default;
};

// Capacity in clip rectangles for `banks` banks and in shapes for `shapes`
// shapes, given the device's largest storage binding (bytes): powers of two,
// held below the binding limit but never below what is needed.
std::uint64_t clip_capacity(std::size_t banks, std::uint64_t storage_binding_limit);
std::uint64_t shape_capacity(std::size_t shapes, std::uint64_t storage_binding_limit);

// "GPU buffer {label} needs {size} bytes, exceeding the device allocation
// limit of {limit} bytes".
std::string buffer_too_large(std::string_view label, std::uint64_t size, std::uint64_t limit);

// The bind group layout of a layer's buffers (group 1 of every toolkit
// pipeline).
gpu::BindGroupLayout shape_buffer_layout(const gpu::Device& device);

class ShapeBuffer {
public:
    struct Input {
        std::span<const Shape> shapes;           // resolved shapes
        std::span<const Shape> overlay;          // drawn after them
        DirtyRanges* dirty = nullptr;            // cleared here
        bool* overlay_changed = nullptr;         // cleared here
        std::vector<ClipBank>* banks = nullptr;  // dirty flags cleared here
    };

    // Writes what changed. A buffer the device cannot hold is an error and
    // leaves the layer as it was (the layer is not drawn this frame).
    std::expected<void, std::string> upload(const GpuFrame& frame, const Input& input);
    void release();

    std::uint64_t shape_capacity() const { return shape_capacity_; }
    std::uint64_t clip_capacity() const { return clip_capacity_; }
    std::uint32_t main_count() const { return main_count_; }
    std::uint32_t count() const { return count_; }
    const gpu::BindGroup& bind_group() const { return bind_group_; }
    const gpu::BindGroupLayout& layout() const { return layout_; }
    const gpu::Buffer& shape_buffer() const { return shapes_; }
    // The writes of the last upload, for tests and statistics.
    const std::vector<BufferWrite>& shape_writes() const { return shape_writes_; }
    const std::vector<BufferWrite>& clip_writes() const { return clip_writes_; }

private:
    gpu::BindGroupLayout layout_;
    gpu::Buffer shapes_;
    gpu::Buffer clips_;
    gpu::BindGroup bind_group_;
    std::uint64_t shape_capacity_ = 0;
    std::uint64_t clip_capacity_ = 0;
    std::uint32_t main_count_ = 0;
    std::uint32_t count_ = 0;
    std::vector<BufferWrite> shape_writes_;
    std::vector<BufferWrite> clip_writes_;
};

}  // namespace tv::toolkit::draw
