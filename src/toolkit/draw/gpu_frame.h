#pragma once

// What the drawing code needs of the window's GPU context for one frame.

#include "platform/gpu/gpu.h"

namespace tv::toolkit::draw {

struct GpuFrame {
    gpu::Device device;
    mutable gpu::Queue queue;  // its writes are not const
    gpu::CommandEncoder* encoder = nullptr;
    // The 48-byte viewport definition uniform (window and viewport sizes).
    gpu::Buffer viewport_buffer;
    gpu::TextureFormat surface_format = gpu::TextureFormat::Bgra8Unorm;
};

}  // namespace tv::toolkit::draw
