#pragma once

// What every per-frame sync step needs to move data to the GPU: the device,
// the frame's staging belt and encoder, the placeholder storage buffer bound
// where a binding has no data, and where user-facing failures go.

#include <string>

#include "base/notifications.h"
#include "platform/gpu/gpu.h"
#include "platform/gpu/staging_belt.h"

namespace tv::render {

// Added to the usage of every buffer the sync creates, so that its uploads
// can be read back (tests, GPU captures); it costs nothing on the GL back
// end.
inline constexpr gpu::BufferUsage kReadBack = gpu::BufferUsage::CopySrc;

struct GpuUpload {
    const gpu::Device& device;
    gpu::StagingBelt& belt;
    gpu::CommandEncoder& encoder;
    const gpu::Buffer& fallback;                   // small storage buffer
    base::Notifications* notifications = nullptr;  // none in tools and tests

    // Logs `text` on standard error and adds it as a failure notification.
    void report(const std::string& text) const;
};

}  // namespace tv::render
