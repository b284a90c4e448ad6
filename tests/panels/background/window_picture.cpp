/*
 * Draws a window's toolkit layers into an offscreen texture and reads them back as an image of
 * four bytes per pixel, in which tests look up colours by window coordinates.
 */
#include "window_picture.h"

#include <cstring>
#include <span>
#include <vector>

#include "platform/gpu/gpu_test_support.h"
#include "toolkit/app.h"

namespace tv::panels::background::test {

test_support::Image render_window(ProgramWindow& window, const gpu::Device& device,
                                  toolkit::draw::ToolkitRenderer& renderer,
                                  toolkit::draw::ToolkitResources& resources) {
    // A new target is made for each call, while the renderer and resources belong to the caller
    // and keep their state between calls. Copying out must be allowed for the read-back below.
    const gpu::Texture target =
        device.create_texture({.label = "window",
                               .size = {kWindowWidth, kWindowHeight, 1},
                               .format = gpu::TextureFormat::Rgba8Unorm,
                               .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
    const float w = kWindowWidth, h = kWindowHeight;
    const std::array<float, 12> definition = {w, h, 1 / w, 1 / h, w, h, 1 / w, 1 / h, 0, 0, 0, 0};
    const gpu::Buffer viewport = device.create_buffer_init("viewport definition", gpu::BufferUsage::Uniform,
                                                           std::as_bytes(std::span(definition)));
    // The state has to know the window's size before the draw, which is handed that state.
    window.state().set_window_size({w, h});
    toolkit::App& toolkit = shell::toolkit_app(window.app());
    renderer.draw(device, viewport, target, toolkit.layers(), resources, *toolkit.theme(), window.state());
    const auto texels = gpu::test_support::read_texels(device, target);
    test_support::Image image{kWindowWidth, kWindowHeight, 4, std::vector<std::uint8_t>(texels.size() * 4)};
    std::memcpy(image.data.data(), texels.data(), image.data.size());
    return image;
}

std::array<std::uint8_t, 3> rgb_at(const test_support::Image& image, std::uint32_t x, std::uint32_t y) {
    // Rows follow each other without padding: in an image 100 wide, (3, 2) starts at byte (2 * 100
    // + 3) * 4 = 812. Coordinates are not checked against the size.
    const std::size_t at = (static_cast<std::size_t>(y) * image.width + x) * 4;
    return {image.data[at], image.data[at + 1], image.data[at + 2]};
}

}  // namespace tv::panels::background::test
