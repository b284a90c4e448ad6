#pragma once

// What every per-frame sync step needs to move data to the GPU: the device,
// the frame's staging belt and encoder, the placeholder storage buffer bound
// where a binding has no data, and where user-facing failures go.

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/notifications.h"
#include "base/translatable_text.h"
#include "platform/gpu/gpu.h"
#include "platform/gpu/staging_belt.h"
#include "render/gpu_buffers.h"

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
    base::TranslateKey translate;                  // the UI language of the notifications; null: English

    // Logs `text` on standard error and adds it as a failure notification.
    void report(const std::string& text) const;
    // The same for `text` with its placeholders filled: the log line in
    // English, the notification in the UI language.
    void report(base::TranslatableText text, std::span<const std::pair<std::string_view, std::string>> values) const;
    // A buffer larger than the device allows.
    void report(const BufferTooLarge& error) const;
};

}  // namespace tv::render
