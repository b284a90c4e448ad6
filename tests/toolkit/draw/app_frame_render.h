/*
 * Draws one frame of an App inside a validation error scope and returns the pixels as a
 * four-channel image. The texture, viewport buffer and renderer are made anew for each call.
 */
#pragma once

// Test helper: draws an App's layers with the toolkit renderer into an
// offscreen RGBA texture on the headless device and reads it back.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <span>
#include <vector>

#include "../../platform/gpu/gpu_test_support.h"
#include "support/png_image.h"
#include "toolkit/app.h"
#include "toolkit/draw/renderer.h"

namespace tv::toolkit::draw::testing {

inline test_support::Image render_app_frame(App& app, ToolkitResources& resources, std::uint32_t width,
                                            std::uint32_t height) {
    const gpu::Device device = gpu::test_support::headless_device();
    EXPECT_TRUE(device);
    // The function returns a value, so it cannot use ASSERT; without a device the caller gets an
    // empty image and a recorded failure.
    if (!device) return {};
    const gpu::Texture target =
        device.create_texture({.label = "app frame",
                               .size = {width, height, 1},
                               .format = gpu::TextureFormat::Rgba8Unorm,
                               .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    // Width and height must not be zero, since their reciprocals are stored too.
    const std::array<float, 12> values = {w, h, 1 / w, 1 / h, w, h, 1 / w, 1 / h, 0, 0, 0, 0};
    const gpu::Buffer viewport =
        device.create_buffer_init("viewport definition", gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst,
                                  std::as_bytes(std::span(values)));
    ToolkitRenderer renderer;
    GlobalState state;
    device.push_error_scope(gpu::ErrorFilter::Validation);
    renderer.draw(device, viewport, target, app.layers(), resources, *app.theme(), state);
    const auto error = device.pop_error_scope();
    EXPECT_FALSE(error) << error->message;
    const std::vector<std::uint32_t> texels = gpu::test_support::read_texels(device, target);
    test_support::Image image{width, height, 4, std::vector<std::uint8_t>(texels.size() * 4)};
    // Each texel is one 32-bit word holding four channel bytes, so the bytes are copied as they
    // lie.
    std::memcpy(image.data.data(), texels.data(), image.data.size());
    // The layers and resources outlive this local renderer, so its objects are released before it
    // goes.
    renderer.release(app.layers(), resources);
    return image;
}

}  // namespace tv::toolkit::draw::testing
