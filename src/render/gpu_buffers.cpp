/*
 * Keeps typed arrays in GPU buffers, tracking the used length apart from the allocated capacity,
 * and reports a request above the device limit as an error value instead of creating the buffer.
 * The creating functions funnel into one routine that fixes usage, capacity and label. Later
 * updates either reuse the buffer or replace it with a larger one whose size comes from a shared
 * growth rule. Uploads go through a staging belt and a command encoder, so they take their place
 * among the encoder's other commands. Error values are turned into text by separate functions.
 */
#include "render/gpu_buffers.h"

#include <algorithm>
#include <bit>
#include <vector>

#include <fmt/format.h>

#include "base/assert.h"

namespace tv::render {

std::string message(const BufferTooLarge& error) {
    return fmt::format("GPU buffer {} needs {} bytes, exceeding the device allocation limit of {} bytes", error.label,
                       error.size, error.limit);
}

// Returns true only when the error differs from the one stored, so a caller that retries the same
// oversized request can report it once. An empty optional compares unequal to any error, so the
// first refusal counts as new. A changed label, size or limit may count as new too, depending on
// how the error type compares.
bool remember_refusal(std::optional<BufferTooLarge>& refused, const BufferTooLarge& error) {
    if (refused == error) return false;
    refused = error;
    return true;
}

std::expected<void, BufferTooLarge> check_buffer_allocation(const gpu::Device& device, std::string_view label,
                                                            std::uint64_t size) {
    const std::uint64_t limit = device.limits().max_buffer_size;
    // A size equal to the limit passes.
    if (size > limit) return std::unexpected(BufferTooLarge{std::string(label), size, limit});
    return {};
}

// Replaces bytes of the target starting at the offset. Up to three padding bytes after the data
// are overwritten too, so the target needs room for the rounded size and nothing worth keeping
// there.
void gpu_buffer_write(gpu::StagingBelt& belt, const gpu::Device& device, gpu::CommandEncoder& encoder,
                      const gpu::Buffer& target, std::uint64_t offset, std::span<const std::byte> bytes) {
    if (bytes.empty()) return;
    // Buffer copies work in multiples of four bytes: 5 bytes give (5 + 3) / 4 * 4 = 8, while 8
    // stays 8.
    const std::uint64_t rounded = (bytes.size() + 3) / 4 * 4;
    std::span<std::byte> view = belt.write_buffer(encoder, target, offset, rounded, device);
    std::memcpy(view.data(), bytes.data(), bytes.size());
    // Clears the tail the data did not cover, so that leftover staging memory does not reach the
    // target.
    std::fill(view.begin() + static_cast<std::ptrdiff_t>(bytes.size()), view.end(), std::byte{0});
}

std::expected<GpuByteArray, BufferTooLarge> GpuByteArray::with_data(const gpu::Device& device, std::string label,
                                                                    gpu::Flags<gpu::BufferUsage> usage,
                                                                    std::uint64_t element_size,
                                                                    std::span<const std::byte> bytes, bool room) {
    TV_ASSERT(element_size > 0 && bytes.size() % element_size == 0);
    const std::uint64_t count = bytes.size() / element_size;
    std::uint64_t capacity = count;
    if (room) {
        // Within the limits of grown_capacity: a sixteenth more, or none
        // when the array is at the end of what it may take.
        const std::uint64_t most = element_limit(device, usage | gpu::BufferUsage::CopyDst, element_size, count);
        // With room for growth, 160 elements get capacity 170, but 10 stay at 10 because 10 / 16
        // is 0. The outer max keeps the capacity from falling below the data when the limit is
        // smaller; the allocation check then decides.
        capacity = std::max(count, std::min(count + count / 16, most));
    }
    auto array = created(device, std::move(label), usage, element_size, count, true, capacity);
    if (!array) return array;
    const std::span<std::byte> target = array->mapped_bytes();
    if (!bytes.empty() && !target.empty()) std::memcpy(target.data(), bytes.data(), bytes.size());
    // A mapped buffer cannot be used by the GPU, so it is unmapped before it is handed out.
    array->unmap();
    return array;
}

// The caller fills the array through mapped_bytes() and must call unmap() before the GPU uses it.
std::expected<GpuByteArray, BufferTooLarge> GpuByteArray::mapped(const gpu::Device& device, std::string label,
                                                                 gpu::Flags<gpu::BufferUsage> usage,
                                                                 std::uint64_t element_size, std::uint64_t count) {
    return created(device, std::move(label), usage, element_size, count, true);
}

// Nothing is written here: the zeros come from WebGPU's rule that a new buffer starts out cleared.
std::expected<GpuByteArray, BufferTooLarge> GpuByteArray::zeroed(const gpu::Device& device, std::string label,
                                                                 gpu::Flags<gpu::BufferUsage> usage,
                                                                 std::uint64_t element_size, std::uint64_t count) {
    return created(device, std::move(label), usage, element_size, count, false);
}

std::expected<GpuByteArray, BufferTooLarge> GpuByteArray::created(const gpu::Device& device, std::string label,
                                                                  gpu::Flags<gpu::BufferUsage> usage,
                                                                  std::uint64_t element_size, std::uint64_t count,
                                                                  bool mapped, std::uint64_t capacity) {
    TV_ASSERT(element_size > 0);
    GpuByteArray array;
    array.label_ = std::move(label);
    array.usage_ = usage | gpu::BufferUsage::CopyDst;
    array.element_size_ = element_size;
    // At least one element is allocated, so an empty array still owns a buffer of nonzero size
    // that can be bound. The length stays at the requested count.
    array.capacity_ = std::max<std::uint64_t>({count, capacity, 1});
    array.byte_size_ = array.capacity_ * element_size;
    if (auto fits = check_buffer_allocation(device, array.label_, array.byte_size_); !fits) {
        return std::unexpected(fits.error());
    }
    array.buffer_ = device.create_buffer(
        {.label = array.label_, .size = array.byte_size_, .usage = array.usage_, .mapped_at_creation = mapped});
    array.length_ = count;
    return array;
}

std::span<std::byte> GpuByteArray::mapped_bytes() {
    if (buffer_.map_state() != gpu::MapState::Mapped) return {};
    // Spare capacity is left out: the span covers only the elements in use.
    return buffer_.get_mapped_range().first(length_ * element_size_);
}

void GpuByteArray::unmap() {
    if (buffer_.map_state() == gpu::MapState::Mapped) buffer_.unmap();
}

// Replaces the whole contents. On Recreated the array holds a different buffer, so bind groups
// made with the old one must be rebuilt. A refusal comes before any field changes, leaving the old
// buffer, length and capacity in place.
std::expected<GpuArrayWrite, BufferTooLarge> GpuByteArray::write(const gpu::Device& device, gpu::StagingBelt& belt,
                                                                 gpu::CommandEncoder& encoder,
                                                                 std::span<const std::byte> bytes) {
    TV_ASSERT(element_size_ > 0 && bytes.size() % element_size_ == 0);
    const std::uint64_t count = bytes.size() / element_size_;
    if (capacity_ >= count) {
        length_ = count;
        // An empty write keeps the buffer and its old bytes; only the length drops to zero.
        if (count == 0) return GpuArrayWrite::Empty;
        gpu_buffer_write(belt, device, encoder, buffer_, 0, bytes);
        return GpuArrayWrite::Written;
    }
    const std::uint64_t capacity = grown_capacity(device, count);
    const std::uint64_t byte_size = capacity * element_size_;
    if (auto fits = check_buffer_allocation(device, label_, byte_size); !fits) return std::unexpected(fits.error());
    // The old contents are not copied over, since the new bytes replace them all.
    buffer_ = device.create_buffer({.label = label_, .size = byte_size, .usage = usage_});
    byte_size_ = byte_size;
    capacity_ = capacity;
    length_ = count;
    gpu_buffer_write(belt, device, encoder, buffer_, 0, bytes);
    return GpuArrayWrite::Recreated;
}

namespace {

// The bytes one array may take while it is bound whole.
std::uint64_t binding_limit(const gpu::Device& device, gpu::Flags<gpu::BufferUsage> usage) {
    const gpu::Limits& limits = device.limits();
    const bool is_storage = usage.has(gpu::BufferUsage::Storage);
    return is_storage && limits.max_storage_buffer_binding_size < limits.max_buffer_size
               ? limits.max_storage_buffer_binding_size
               : limits.max_buffer_size;
}

}  // namespace

// Gives the binding limit in elements while the count fits it, and otherwise the larger limit on
// the buffer itself, for arrays that can no longer be bound whole.
std::uint64_t GpuByteArray::element_limit(const gpu::Device& device, gpu::Flags<gpu::BufferUsage> usage,
                                          std::uint64_t element_size, std::uint64_t count) {
    const std::uint64_t limit = binding_limit(device, usage) / element_size;
    return count <= limit ? limit : device.limits().max_buffer_size / element_size;
}

// Rounds up to a power of two within the binding limit, so repeated small growth rarely
// reallocates. If 1000 elements can be bound, 500 becomes 512 and 600 becomes 1000 rather than
// 1024. Past that, 1600 becomes 1700 if the buffer limit allows. The result is never below the
// count, so an impossible request reaches the allocation check and is refused there.
std::uint64_t GpuByteArray::grown_capacity(const gpu::Device& device, std::uint64_t count) const {
    const std::uint64_t limit = binding_limit(device, usage_);
    const std::uint64_t power = count <= 1 ? 1 : std::bit_ceil(count);
    if (count <= limit / element_size_) return std::min(power, limit / element_size_);
    // Past the binding limit a storage array grows by a sixteenth, so that
    // a large mesh that gains a few elements per edit is not copied whole
    // on the GPU at every edit.
    return std::max(count, std::min(count + count / 16, device.limits().max_buffer_size / element_size_));
}

// Makes room for the count while preserving the elements in use. The length does not change;
// set_length() raises it afterwards. Written here means that the buffer was already large enough,
// not that data was uploaded.
std::expected<GpuArrayWrite, BufferTooLarge> GpuByteArray::grow_keeping(const gpu::Device& device,
                                                                        gpu::CommandEncoder& encoder,
                                                                        std::uint64_t count) {
    // The old buffer is the source of a copy, and creation adds only CopyDst by itself, so the
    // creator must have asked for CopySrc.
    TV_ASSERT(usage_.has(gpu::BufferUsage::CopySrc));
    if (capacity_ >= count) return GpuArrayWrite::Written;
    const std::uint64_t capacity = grown_capacity(device, count);
    const std::uint64_t byte_size = capacity * element_size_;
    if (auto fits = check_buffer_allocation(device, label_, byte_size); !fits) return std::unexpected(fits.error());
    gpu::Buffer grown = device.create_buffer({.label = label_, .size = byte_size, .usage = usage_});
    // Element sizes are multiples of four here, as copies need.
    if (length_ > 0) encoder.copy_buffer_to_buffer(buffer_, 0, grown, 0, length_ * element_size_);
    // The swap follows the recorded copy, which needs the old buffer as its source.
    buffer_ = std::move(grown);
    byte_size_ = byte_size;
    capacity_ = capacity;
    return GpuArrayWrite::Recreated;
}

// Changes only the count, not the bytes. Elements gained by raising it hold whatever the buffer
// contains until they are written.
void GpuByteArray::set_length(std::uint64_t count) {
    TV_ASSERT(count <= capacity_);
    length_ = count;
}

std::string message(const GpuPipelineError& error) {
    std::string_view name;
    switch (error.kind) {
        case GpuPipelineError::Kind::ParseWgsl: name = "ParseWgsl"; break;
        case GpuPipelineError::Kind::ValidateWgsl: name = "ValidateWgsl"; break;
        case GpuPipelineError::Kind::CreateShaderModule: name = "CreateShaderModule"; break;
        case GpuPipelineError::Kind::BindGroupLayout: name = "BindGroupLayout"; break;
        case GpuPipelineError::Kind::PipelineLayout: name = "PipelineLayout"; break;
        case GpuPipelineError::Kind::ComputePipeline: name = "ComputePipeline"; break;
    }
    return fmt::format("{}({})", name, error.failure);
}

}  // namespace tv::render
