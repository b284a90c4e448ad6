/*
 * Opens a device with no window and moves data between test vectors and GPU memory. Texels go
 * first into an intermediate buffer, and buffer contents go through a mappable copy, so every read
 * ends in read_buffer. A read submits its own command buffer, so the work that fills its source
 * has to be submitted beforehand.
 */
#pragma once

// Small helpers for tests that run work on a real (usually llvmpipe) device.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gpu/gpu.h"

namespace tv::gpu::test_support {

// A failed request records a test failure and returns an empty Device, which callers have to check
// before use. ADD_FAILURE is used because the ASSERT macros cannot return a value.
inline Device headless_device(const Features& features = {}, const Limits& limits = {}) {
    Instance instance(InstanceDescriptor{});
    auto adapter = instance.request_adapter({});
    if (!adapter) {
        ADD_FAILURE() << adapter.error();
        return {};
    }
    auto device =
        adapter->request_device({.label = "test device", .required_features = features, .required_limits = limits});
    if (!device) ADD_FAILURE() << device.error();
    return device.value_or(Device{});
}

// The span views the vector's own storage: keep the vector alive and unresized while it is used.
template <class T>
std::span<const std::byte> bytes_of(const std::vector<T>& values) {
    return std::as_bytes(std::span(values));
}

// The bytes of a buffer with COPY_SRC usage, read through a MAP_READ copy.
inline std::vector<std::byte> read_buffer(const Device& device, const Buffer& buffer, std::uint64_t size) {
    Buffer readback =
        device.create_buffer({.label = "readback", .size = size, .usage = BufferUsage::MapRead | BufferUsage::CopyDst});
    CommandEncoder encoder = device.create_command_encoder("readback");
    encoder.copy_buffer_to_buffer(buffer, 0, readback, 0, size);
    device.queue().submit(encoder.finish());
    // Starting from Error makes a callback that has not run by the end of poll() count as a
    // failure. The caller then gets `size` zero bytes.
    MapAsyncStatus status = MapAsyncStatus::Error;
    readback.map_async(MapMode::Read, 0, size, [&](MapAsyncStatus s) { status = s; });
    device.poll();
    EXPECT_EQ(status, MapAsyncStatus::Success);
    std::vector<std::byte> bytes(size);
    if (status == MapAsyncStatus::Success) {
        auto range = readback.get_mapped_range();
        std::memcpy(bytes.data(), range.data(), size);
        readback.unmap();
    }
    return bytes;
}

template <class T>
std::vector<T> read_values(const Device& device, const Buffer& buffer, std::size_t count) {
    const auto bytes = read_buffer(device, buffer, count * sizeof(T));
    std::vector<T> values(count);
    std::memcpy(values.data(), bytes.data(), bytes.size());
    return values;
}

// Texels of mip level 0 of a 4-byte-per-texel 2D texture with COPY_SRC
// usage, rows top first.
inline std::vector<std::uint32_t> read_texels(const Device& device, const Texture& texture) {
    const std::uint32_t width = texture.width(), height = texture.height();
    // Copies need rows aligned to 256 bytes: a width of 16 gives 64, rounded up to 256, and a
    // width of 65 gives 260, rounded up to 512.
    const std::uint32_t bytes_per_row = (width * 4 + 255) / 256 * 256;
    Buffer buffer = device.create_buffer({.label = "texels",
                                          .size = std::uint64_t{bytes_per_row} * height,
                                          .usage = BufferUsage::CopySrc | BufferUsage::CopyDst});
    CommandEncoder encoder = device.create_command_encoder("read texels");
    encoder.copy_texture_to_buffer({.texture = texture}, {.buffer = buffer, .layout = {.bytes_per_row = bytes_per_row}},
                                   {width, height, 1});
    device.queue().submit(encoder.finish());
    const auto bytes = read_buffer(device, buffer, std::uint64_t{bytes_per_row} * height);
    std::vector<std::uint32_t> texels(std::size_t{width} * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        // Copies only the texels of each row and leaves its padding behind.
        std::memcpy(&texels[std::size_t{y} * width], bytes.data() + std::size_t{y} * bytes_per_row, width * 4);
    }
    return texels;
}

// RGBA8 packed with red in the lowest byte.
constexpr std::uint32_t rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    // Channels are not masked, so each must be at most 255. For example, rgba(255, 128, 0, 255) is
    // 0xFF0080FF.
    return r | (g << 8) | (b << 16) | (a << 24);
}

}  // namespace tv::gpu::test_support
