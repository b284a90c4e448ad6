#include "shell/window_gpu.h"

#include <SDL.h>

#include "base/log.h"

namespace tv::shell {
namespace {

bool has_zero_size(SDL_Window* window) {
    int width = 0, height = 0, pixel_width = 0, pixel_height = 0;
    SDL_GetWindowSize(window, &width, &height);
    SDL_GL_GetDrawableSize(window, &pixel_width, &pixel_height);
    return width <= 0 || height <= 0 || pixel_width <= 0 || pixel_height <= 0;
}

}  // namespace

WindowGpuCreator::WindowGpuCreator(GpuSetup setup, std::chrono::steady_clock::duration retry_interval)
    : setup_(std::move(setup)), retry_interval_(retry_interval) {}

EnsureResult WindowGpuCreator::ensure(WindowGpuState& state, SDL_Window* window,
                                      std::chrono::steady_clock::time_point now) {
    if (window == nullptr) return {EnsureOutcome::NoWindow};
    {
        auto read = state.resources.try_read();
        if (!read) {
            return {read.error() == base::LockError::Poisoned ? EnsureOutcome::Poisoned : EnsureOutcome::Busy};
        }
        if (read.value()->has_value()) return {EnsureOutcome::Present};
    }
    if (has_zero_size(window)) return {EnsureOutcome::WindowNotReady};
    if (next_attempt_ && now < *next_attempt_) return {EnsureOutcome::Waiting, {}, true};

    std::expected<render::GpuContext, std::string> created = std::unexpected(std::string());
    if (has_zero_size(window)) {
        created = std::unexpected(std::string("Window not ready yet"));
    } else {
        try {
            created = setup_(window);
            if (!created) created = std::unexpected(fmt::format("GPU resource creation failed: {}", created.error()));
        } catch (...) {
            created = std::unexpected(std::string("GPU resource creation panicked - will retry"));
        }
    }
    if (!created) {
        // Retried slowly; a failure is printed when it first happens or
        // when its text changes.
        next_attempt_ = now + retry_interval_;
        if (created.error() != last_reported_failure_) {
            base::log_error("{}", created.error());
            last_reported_failure_ = created.error();
        }
        return {EnsureOutcome::Failed, created.error(), true};
    }
    next_attempt_.reset();
    last_reported_failure_.clear();
    auto write = state.resources.write();
    if (!write) {
        // Poisoned meanwhile: the new resources are released, not stored.
        return {EnsureOutcome::Poisoned, {}, true};
    }
    write.value()->reset();
    write.value()->emplace(std::move(*created));
    return {EnsureOutcome::Created, {}, true};
}

bool window_gpu_resources_present(WindowGpuState& state) {
    auto read = state.resources.try_read();
    if (!read) return read.error() == base::LockError::WouldBlock;
    return read.value()->has_value();
}

void resize_window_gpu(WindowGpuState& state, std::uint32_t width, std::uint32_t height) {
    auto write = state.resources.write();
    if (!write || !write.value()->has_value()) return;
    write.value()->value().resize(width, height);
}

FrameOutcome clear_and_present(WindowGpuState& state, const std::array<std::uint8_t, 4>& rgba) {
    auto write = state.resources.try_write();
    if (!write) return write.error() == base::LockError::Poisoned ? FrameOutcome::Poisoned : FrameOutcome::Busy;
    if (!write.value()->has_value()) return FrameOutcome::NoResources;
    render::GpuContext& context = write.value()->value();
    gpu::SurfaceTexture frame = context.surface.get_current_texture();
    if (frame.status != gpu::SurfaceStatus::Success && frame.status != gpu::SurfaceStatus::Suboptimal) {
        base::log_error("Failed to get surface texture: {}", gpu::name(frame.status));
        return FrameOutcome::SurfaceUnavailable;
    }
    gpu::CommandEncoder encoder = context.device.create_command_encoder("shell::window_gpu::frame_encoder");
    {
        const gpu::Color clear{rgba[0] / 255.0, rgba[1] / 255.0, rgba[2] / 255.0, rgba[3] / 255.0};
        gpu::RenderPass pass = encoder.begin_render_pass(
            {.label = "shell::window_gpu::clear_pass",
             .color_attachments = {gpu::RenderPassColorAttachment{.view = frame.texture.create_view(), .clear_value = clear}}});
    }
    context.staging_belt.finish();
    context.queue.submit(encoder.finish());
    context.staging_belt.recall();
    context.surface.present();
    return FrameOutcome::Presented;
}

}  // namespace tv::shell
