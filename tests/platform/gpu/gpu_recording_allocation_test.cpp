// Recording and submitting a frame reuses the device's storage: once the
// first frames have sized it, a steady frame calls the global operator new
// not once.

#include <gtest/gtest.h>

#include <cstddef>

#include "platform/gpu/gpu.h"
#include "support/allocation_counter.h"
#include "gpu_test_support.h"

namespace tv::gpu {
namespace gpu_recording_allocation_test {

// One render pass that clears the target, as every viewport frame begins.
void clear_frame(const Device& device, const TextureView& target) {
    CommandEncoder encoder = device.create_command_encoder("frame");
    {
        RenderPass pass = encoder.begin_render_pass(
            {.label = "clear", .color_attachments = {RenderPassColorAttachment{.view = target}}});
    }
    device.queue().submit(encoder.finish());
}

TEST(GpuRecordingAllocations, NoneForASteadyFrame) {
    const Device device = test_support::headless_device();
    if (!device) GTEST_SKIP();
    const Texture target =
        device.create_texture({.label = "target", .size = {16, 16, 1}, .usage = TextureUsage::RenderAttachment});
    const TextureView view = target.create_view();
    // The descriptor's attachment list is the caller's own allocation:
    // only the recording and the submit are counted.
    for (int frame = 0; frame < 3; ++frame) clear_frame(device, view);
    for (int frame = 0; frame < 3; ++frame) {
        std::size_t allocations = 0;
        {
            RenderPassDescriptor descriptor{.label = "clear",
                                            .color_attachments = {RenderPassColorAttachment{.view = view}}};
            const tv::test_support::AllocationCounter counter;
            CommandEncoder encoder = device.create_command_encoder("frame");
            { RenderPass pass = encoder.begin_render_pass(descriptor); }
            device.queue().submit(encoder.finish());
            allocations = counter.count();
        }
        EXPECT_EQ(allocations, 0u) << "frame " << frame;
    }
}

}  // namespace gpu_recording_allocation_test
}  // namespace tv::gpu
