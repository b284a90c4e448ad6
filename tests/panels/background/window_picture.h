#pragma once

// The program window's picture as its painter draws it: the toolkit's
// layers with the viewport composited, rendered on a headless device and
// read back.

#include <array>
#include <cstdint>

#include "platform/gpu/gpu.h"
#include "program_window.h"
#include "support/png_image.h"
#include "toolkit/draw/renderer.h"

namespace tv::panels::background::test {

test_support::Image render_window(ProgramWindow& window, const gpu::Device& device,
                                  toolkit::draw::ToolkitRenderer& renderer,
                                  toolkit::draw::ToolkitResources& resources);

std::array<std::uint8_t, 3> rgb_at(const test_support::Image& image, std::uint32_t x, std::uint32_t y);

}  // namespace tv::panels::background::test
