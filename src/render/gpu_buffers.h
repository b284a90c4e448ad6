#pragma once

// How drawing code moves CPU data into GPU buffers: staged writes recorded on
// the frame's encoder, growable arrays of fixed-size elements (GpuArray), and
// the allocation-limit check that every buffer creation passes first.

#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/gpu/gpu.h"
#include "platform/gpu/staging_belt.h"

namespace tv::render {

// A buffer larger than the device's maxBufferSize was asked for; no buffer
// was created.
struct BufferTooLarge {
    std::string label;
    std::uint64_t size = 0;
    std::uint64_t limit = 0;

    friend bool operator==(const BufferTooLarge&, const BufferTooLarge&) = default;
};

// "GPU buffer {label} needs {size} bytes, exceeding the device allocation limit of {limit} bytes"
std::string message(const BufferTooLarge& error);

// Keeps the last refusal of a cached upload, as the framebuffer keeps its
// refused size: the owner tries again only after its data changed, and the
// user hears of a refusal once, not every frame. True when `error` differs
// from the refusal already kept (and so must be told).
bool remember_refusal(std::optional<BufferTooLarge>& refused, const BufferTooLarge& error);

std::expected<void, BufferTooLarge> check_buffer_allocation(const gpu::Device& device, std::string_view label,
                                                            std::uint64_t size);

// Queues a write of `bytes` into `target` at `offset`, applied when `encoder`
// is submitted (after the belt's finish()). Lengths that are not a multiple
// of 4 are padded with zero bytes to the copy alignment. Zero bytes record
// nothing.
void gpu_buffer_write(gpu::StagingBelt& belt, const gpu::Device& device, gpu::CommandEncoder& encoder,
                      const gpu::Buffer& target, std::uint64_t offset, std::span<const std::byte> bytes);

enum class GpuArrayWrite : std::uint8_t {
    Empty,      // no elements; nothing written
    Written,    // written into the existing buffer
    Recreated,  // a new, larger buffer replaced the old one: rebuild the bind groups that used it
};

// The element-size-agnostic part of GpuArray.
class GpuByteArray {
public:
    GpuByteArray() = default;

    // An array holding `count` elements of `element_size` bytes from `bytes`;
    // capacity max(count, 1), so zero elements give one zeroed element, or
    // with `room` a sixteenth more within the limits write() grows to, for
    // arrays that gain a few elements an edit. COPY_DST is added to `usage`.
    static std::expected<GpuByteArray, BufferTooLarge> with_data(const gpu::Device& device, std::string label,
                                                                 gpu::Flags<gpu::BufferUsage> usage,
                                                                 std::uint64_t element_size,
                                                                 std::span<const std::byte> bytes, bool room = false);

    // An array of `count` elements (capacity max(count, 1)) whose buffer is
    // left mapped: the caller writes mapped_bytes() (empty when the device
    // could not map it), then calls unmap() before the buffer is used, so
    // that large arrays are filled in place without a copy on the side.
    // COPY_DST is added to `usage`.
    static std::expected<GpuByteArray, BufferTooLarge> mapped(const gpu::Device& device, std::string label,
                                                              gpu::Flags<gpu::BufferUsage> usage,
                                                              std::uint64_t element_size, std::uint64_t count);
    std::span<std::byte> mapped_bytes();
    void unmap();

    // An array of `count` zeroed elements (capacity max(count, 1)), for a
    // caller that writes them later, a part at a time. COPY_DST is added to
    // `usage`.
    static std::expected<GpuByteArray, BufferTooLarge> zeroed(const gpu::Device& device, std::string label,
                                                              gpu::Flags<gpu::BufferUsage> usage,
                                                              std::uint64_t element_size, std::uint64_t count);

    // Replaces the contents. Grows (never shrinks) to the next power of two
    // of the element count, capped by the storage-binding limit for storage
    // arrays and by maxBufferSize, but never below the count.
    std::expected<GpuArrayWrite, BufferTooLarge> write(const gpu::Device& device, gpu::StagingBelt& belt,
                                                       gpu::CommandEncoder& encoder, std::span<const std::byte> bytes);

    // Makes room for `count` elements and keeps the elements held: a buffer
    // too small is replaced by one grown as write() grows it, into which the
    // GPU copies the held elements (Recreated); otherwise nothing happens
    // (Written). The length stays. Precondition: the usage has COPY_SRC.
    std::expected<GpuArrayWrite, BufferTooLarge> grow_keeping(const gpu::Device& device,
                                                              gpu::CommandEncoder& encoder, std::uint64_t count);

    // Sets the length without writing, for a caller that writes the
    // elements that differ itself. Precondition: count <= capacity().
    void set_length(std::uint64_t count);

    const gpu::Buffer& buffer() const { return buffer_; }
    const std::string& label() const { return label_; }
    std::uint64_t byte_size() const { return byte_size_; }
    gpu::Flags<gpu::BufferUsage> usage() const { return usage_; }
    std::uint64_t length() const { return length_; }
    std::uint64_t capacity() const { return capacity_; }
    std::uint64_t element_size() const { return element_size_; }

private:
    // The capacity write() and grow_keeping() give an array of `count`
    // elements that outgrew its buffer.
    std::uint64_t grown_capacity(const gpu::Device& device, std::uint64_t count) const;
    // The most elements an array of `count` may grow to: up to the binding
    // limit of a storage array while `count` is within it, else up to the
    // largest buffer.
    static std::uint64_t element_limit(const gpu::Device& device, gpu::Flags<gpu::BufferUsage> usage,
                                       std::uint64_t element_size, std::uint64_t count);
    static std::expected<GpuByteArray, BufferTooLarge> created(const gpu::Device& device, std::string label,
                                                               gpu::Flags<gpu::BufferUsage> usage,
                                                               std::uint64_t element_size, std::uint64_t count,
                                                               bool mapped, std::uint64_t capacity = 0);

    std::string label_;
    gpu::Buffer buffer_;
    std::uint64_t byte_size_ = 0;
    gpu::Flags<gpu::BufferUsage> usage_;
    std::uint64_t length_ = 0;
    std::uint64_t capacity_ = 0;
    std::uint64_t element_size_ = 0;
};

// Element types may fix the usage of every array of them (the 48-byte vertex
// record is always STORAGE | VERTEX | COPY_DST) by specialising this.
template <class T>
struct GpuArrayTraits {
    static constexpr std::optional<gpu::Flags<gpu::BufferUsage>> forced_usage = std::nullopt;
};

// A growable GPU buffer of trivially copyable elements of type T.
template <class T>
class GpuArray : public GpuByteArray {
public:
    static_assert(std::is_trivially_copyable_v<T>);

    GpuArray() = default;

    static std::expected<GpuArray, BufferTooLarge> with_data(const gpu::Device& device, std::string label,
                                                             gpu::Flags<gpu::BufferUsage> usage,
                                                             std::span<const T> elements) {
        const gpu::Flags<gpu::BufferUsage> chosen = GpuArrayTraits<T>::forced_usage.value_or(usage);
        auto array = GpuByteArray::with_data(device, std::move(label), chosen, sizeof(T), std::as_bytes(elements));
        if (!array) return std::unexpected(array.error());
        return GpuArray(std::move(*array));
    }

    std::expected<GpuArrayWrite, BufferTooLarge> write(const gpu::Device& device, gpu::StagingBelt& belt,
                                                       gpu::CommandEncoder& encoder, std::span<const T> elements) {
        return GpuByteArray::write(device, belt, encoder, std::as_bytes(elements));
    }

private:
    explicit GpuArray(GpuByteArray array) : GpuByteArray(std::move(array)) {}
};

// Drops one cached array with the bind group built on it, so that the next
// sync rebuilds both.
template <class Array, class Group>
void release_gpu_slot(std::optional<Array>& array, std::optional<Group>& bind_group) {
    array.reset();
    bind_group.reset();
}

// The failure of building a GPU pipeline from shader text, one variant per
// step, each carrying the underlying failure. The variant names keep the
// shader-language-neutral roles: parsing is preprocessing and compilation of
// the text, validation is linking.
struct GpuPipelineError {
    enum class Kind : std::uint8_t {
        ParseWgsl,
        ValidateWgsl,
        CreateShaderModule,
        BindGroupLayout,
        PipelineLayout,
        ComputePipeline,
    };
    Kind kind = Kind::ParseWgsl;
    std::string failure;
};

// "ParseWgsl(<failure>)"
std::string message(const GpuPipelineError& error);

}  // namespace tv::render
