#include "toolkit/draw/shape_buffer.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>

namespace tv::toolkit::draw {
namespace {

constexpr std::uint64_t kShapeBytes = sizeof(Shape);
constexpr std::uint64_t kClipBytes = sizeof(ClipRect);
constexpr std::uint64_t kBankBytes = kClipBytes * kClipsPerBank;
constexpr const char* kShapeLabel = "toolkit::draw::renderer::shape_buffer::storage_buffer";
constexpr const char* kClipLabel = "toolkit::draw::renderer::shape_buffer::clip_stack_buffer";

}  // namespace

std::uint64_t clip_capacity(std::size_t banks, std::uint64_t storage_binding_limit) {
    const std::uint64_t needed = std::max<std::uint64_t>(32, std::uint64_t{32} * banks);
    return std::max(needed, std::min(std::bit_ceil(needed), storage_binding_limit / kClipBytes));
}

std::uint64_t shape_capacity(std::size_t shapes, std::uint64_t storage_binding_limit) {
    const std::uint64_t needed = shapes;
    return std::max(needed,
                    std::min(std::bit_ceil(std::max<std::uint64_t>(needed, 1)), storage_binding_limit / kShapeBytes));
}

std::string buffer_too_large(std::string_view label, std::uint64_t size, std::uint64_t limit) {
    return fmt::format("GPU buffer {} needs {} bytes, exceeding the device allocation limit of {} bytes", label, size,
                       limit);
}

gpu::BindGroupLayout shape_buffer_layout(const gpu::Device& device) {
    const gpu::Flags<gpu::ShaderStage> stages = gpu::ShaderStage::Vertex | gpu::ShaderStage::Fragment;
    const gpu::BufferBindingLayout storage{.type = gpu::BufferBindingType::ReadOnlyStorage};
    return device.create_bind_group_layout({.label = "toolkit::draw::renderer::shape_buffer::bind_group_layout",
                                            .entries = {{0, stages, storage}, {1, stages, storage}}});
}

std::expected<void, std::string> ShapeBuffer::upload(const GpuFrame& frame, const Input& in) {
    shape_writes_.clear();
    clip_writes_.clear();
    const gpu::Limits& limits = frame.device.limits();
    if (!layout_) layout_ = shape_buffer_layout(frame.device);
    bool recreated = false;

    // Clip banks.
    std::vector<ClipBank>& banks = *in.banks;
    const std::uint64_t clips_needed = std::max<std::uint64_t>(32, std::uint64_t{32} * banks.size());
    const bool new_clips = !clips_ || clip_capacity_ < clips_needed;
    if (new_clips) {
        const std::uint64_t capacity = draw::clip_capacity(banks.size(), limits.max_storage_buffer_binding_size);
        if (capacity * kClipBytes > limits.max_buffer_size) {
            return std::unexpected(buffer_too_large(kClipLabel, capacity * kClipBytes, limits.max_buffer_size));
        }
        clips_ = frame.device.create_buffer({.label = kClipLabel,
                                             .size = capacity * kClipBytes,
                                             .usage = gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst});
        clip_capacity_ = capacity;
        recreated = true;
    }

    // Shapes: check before anything is written, so that a refusal leaves
    // the layer untouched.
    const std::uint64_t total = in.shapes.size() + in.overlay.size();
    const bool new_shapes = total > 0 && (!shapes_ || shape_capacity_ < total);
    std::uint64_t new_capacity = 0;
    if (new_shapes) {
        new_capacity = draw::shape_capacity(total, limits.max_storage_buffer_binding_size);
        if (new_capacity * kShapeBytes > limits.max_buffer_size) {
            return std::unexpected(buffer_too_large(kShapeLabel, new_capacity * kShapeBytes, limits.max_buffer_size));
        }
    }

    for (std::size_t b = 0; b < banks.size(); ++b) {
        ClipBank& bank = banks[b];
        if (!bank.in_use || !(new_clips || bank.dirty)) continue;
        const BufferWrite w{b * kBankBytes, kBankBytes};
        frame.queue.write_buffer(clips_, w.offset, std::as_bytes(std::span(bank.rects)));
        clip_writes_.push_back(w);
        bank.dirty = false;
    }

    if (total == 0 && !shapes_) {
        main_count_ = count_ = 0;
        return {};
    }
    if (new_shapes) {
        // Copy source as well, so that the shapes can be read back when
        // looking into a frame.
        shapes_ = frame.device.create_buffer(
            {.label = kShapeLabel,
             .size = new_capacity * kShapeBytes,
             .usage = gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst | gpu::BufferUsage::CopySrc});
        shape_capacity_ = new_capacity;
        recreated = true;
    }
    const auto write_shapes = [&](std::size_t first, std::span<const Shape> shapes) {
        if (shapes.empty()) return;
        const BufferWrite w{first * kShapeBytes, shapes.size() * kShapeBytes};
        frame.queue.write_buffer(shapes_, w.offset, std::as_bytes(shapes));
        shape_writes_.push_back(w);
    };
    DirtyRanges& dirty = *in.dirty;
    std::uint64_t dirty_count = 0;
    for (const auto& [s, e] : dirty.ranges()) dirty_count += e - s;
    if (new_shapes || dirty.all() || 2 * dirty_count >= in.shapes.size()) {
        write_shapes(0, in.shapes);
    } else {
        for (const auto& [s, e] : dirty.ranges()) {
            const std::size_t end = std::min<std::size_t>(e, in.shapes.size());
            if (s < end) write_shapes(s, in.shapes.subspan(s, end - s));
        }
    }
    if (new_shapes || *in.overlay_changed) write_shapes(in.shapes.size(), in.overlay);
    dirty.clear();
    *in.overlay_changed = false;
    main_count_ = static_cast<std::uint32_t>(in.shapes.size());
    count_ = static_cast<std::uint32_t>(total);

    if ((recreated || !bind_group_) && shapes_ && clips_) {
        bind_group_ = frame.device.create_bind_group(
            {.label = "toolkit::draw::renderer::shape_buffer::bind_group",
             .layout = layout_,
             .entries = {{0, gpu::BufferBinding{shapes_}}, {1, gpu::BufferBinding{clips_}}}});
    }
    return {};
}

void ShapeBuffer::release() { *this = ShapeBuffer(); }

}  // namespace tv::toolkit::draw
