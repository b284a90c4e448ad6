/*
 * Draws a device's open layers into an off-screen texture on a headless GPU device and returns the
 * pixels as a four-channel image.
 */
#include "panels/support/panel_render.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "../../platform/gpu/gpu_test_support.h"

namespace tv::panels::testing {

test_support::Image render_layers(PanelDevice& device, toolkit::draw::ToolkitResources& resources, int width,
                                  int height) {
    const gpu::Device gpu_device = gpu::test_support::headless_device();
    EXPECT_TRUE(gpu_device);
    // Without a GPU device the failure is already recorded, and the caller gets an empty image.
    if (!gpu_device) return {};
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    const gpu::Texture target =
        gpu_device.create_texture({.label = "panel layers",
                                   .size = {w, h, 1},
                                   .format = gpu::TextureFormat::Rgba8Unorm,
                                   .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
    const float fw = static_cast<float>(width), fh = static_cast<float>(height);
    // Size and inverse size, twice, then four zeros: 200 x 100 gives 200, 100, 0.005, 0.01.
    const std::array<float, 12> values = {fw, fh, 1 / fw, 1 / fh, fw, fh, 1 / fw, 1 / fh, 0, 0, 0, 0};
    const gpu::Buffer viewport =
        gpu_device.create_buffer_init("viewport definition", gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst,
                                      std::as_bytes(std::span(values)));
    toolkit::draw::ToolkitRenderer renderer;
    // Catches validation errors raised by the drawing; the scope is popped before the read-back,
    // so it covers nothing later.
    gpu_device.push_error_scope(gpu::ErrorFilter::Validation);
    renderer.draw(gpu_device, viewport, target, device.app().layers(), resources, *device.app().theme(),
                  device.state());
    const auto error = gpu_device.pop_error_scope();
    EXPECT_FALSE(error) << error->message;
    const std::vector<std::uint32_t> texels = gpu::test_support::read_texels(gpu_device, target);
    test_support::Image image{w, h, 4, std::vector<std::uint8_t>(texels.size() * 4)};
    // Each 32-bit texel holds four channel bytes, copied in memory order.
    std::memcpy(image.data.data(), texels.data(), image.data.size());
    // Runs after the pixels are read, while the device's layers still exist.
    renderer.release(device.app().layers(), resources);
    return image;
}

}  // namespace tv::panels::testing
