// A headless device handed between threads: a GL context is current on one
// thread at a time, so each thread takes it before use and lets go after.

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/gpu/gpu.h"
#include "platform/gpu/gpu_test_support.h"

namespace tv::gpu {
namespace {

// Writes `value` into a new buffer and reads it back on the calling thread.
std::uint32_t round_trip(const Device& device, std::uint32_t value) {
    Buffer buffer =
        device.create_buffer({.label = "round trip", .size = 4, .usage = BufferUsage::CopySrc | BufferUsage::CopyDst});
    device.queue().write_buffer(buffer, 0, std::as_bytes(std::span(&value, 1)));
    const auto bytes = test_support::read_buffer(device, buffer, 4);
    std::uint32_t out = 0;
    std::memcpy(&out, bytes.data(), 4);
    return out;
}

TEST(GpuContextThreads, AHeldContextIsRefusedElsewhereAndAReleasedOneMovesOver) {
    Device device = test_support::headless_device();
    ASSERT_TRUE(device);
    ASSERT_TRUE(device.take_context());
    Buffer kept =
        device.create_buffer({.label = "kept", .size = 4, .usage = BufferUsage::CopySrc | BufferUsage::CopyDst});

    bool taken_while_held = true;
    std::thread([&] { taken_while_held = device.take_context(); }).join();
    EXPECT_FALSE(taken_while_held) << "the creating thread still holds the context";

    device.release_context();
    std::uint32_t seen = 0;
    bool taken = false;
    std::thread([&] {
        taken = device.take_context();
        if (!taken) return;
        seen = round_trip(device, 0xC0FFEEu);
        const std::uint32_t marker = 7;
        device.queue().write_buffer(kept, 0, std::as_bytes(std::span(&marker, 1)));
        device.release_context();
    }).join();
    ASSERT_TRUE(taken);
    EXPECT_EQ(seen, 0xC0FFEEu);

    // Back on this thread, which let go: the other thread's writes are there.
    ASSERT_TRUE(device.take_context());
    const auto bytes = test_support::read_buffer(device, kept, 4);
    std::uint32_t marker = 0;
    std::memcpy(&marker, bytes.data(), 4);
    EXPECT_EQ(marker, 7u);
    EXPECT_EQ(round_trip(device, 42u), 42u);
}

}  // namespace
}  // namespace tv::gpu
