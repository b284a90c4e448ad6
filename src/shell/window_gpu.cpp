/*
 * Creates a window's GPU resources, tries again at intervals when that fails, and can draw a plain
 * frame with them. `create` makes one attempt at once, while `ensure` can be called repeatedly and
 * attempts something only when resources are absent, the window has a size and the retry time has
 * come. Both store the result in the locked slot of the window state, which resizing, presence
 * checks and drawing also go through. Drawing and checks merely try the lock; storing and resizing
 * wait for it.
 */
#include "shell/internal/window_gpu.h"

#include <SDL.h>

#include "base/log.h"

namespace tv::shell {
namespace {

bool has_zero_size(SDL_Window* window) {
    int width = 0, height = 0, pixel_width = 0, pixel_height = 0;
    SDL_GetWindowSize(window, &width, &height);
    SDL_GL_GetDrawableSize(window, &pixel_width, &pixel_height);
    // One zero in either the window size or the drawable size is enough to hold creation back.
    return width <= 0 || height <= 0 || pixel_width <= 0 || pixel_height <= 0;
}

}  // namespace

WindowGpuCreator::WindowGpuCreator(GpuSetup setup, std::chrono::steady_clock::duration retry_interval)
    : setup_(std::move(setup)), retry_interval_(retry_interval) {}

std::expected<render::GpuContext, SetupFailure> WindowGpuCreator::attempt(SDL_Window* window) {
    std::expected<render::GpuContext, SetupFailure> created = std::unexpected(SetupFailure{});
    try {
        // Backends are announced on the first try and after a success, not on retries following a
        // failure. The flag still describes the previous attempt here and is updated below.
        auto result = setup_(window, {.announces_backends = !is_failing_});
        if (result) {
            created = std::move(*result);
        } else {
            created = std::unexpected(SetupFailure{std::move(result.error()), false});
        }
    } catch (...) {
        // The exception ends here and counts as an ordinary failure. `true` marks the text as
        // complete, so `ensure` reports it without adding its prefix.
        created = std::unexpected(SetupFailure{"GPU resource creation panicked - will retry", true});
    }
    is_failing_ = !created.has_value();
    return created;
}

namespace {

// False when the lock is poisoned: the new resources are then released, not
// stored.
bool store(WindowGpuState& state, render::GpuContext created) {
    auto write = state.resources.write();
    if (!write) return false;
    write.value()->reset();
    write.value()->emplace(std::move(created));
    return true;
}

}  // namespace

// Leaves the retry time alone, so an `ensure` after a failure here can try again at once.
std::expected<void, std::string> WindowGpuCreator::create(WindowGpuState& state, SDL_Window* window) {
    auto created = attempt(window);
    if (!created) return std::unexpected(std::move(created.error().text));
    store(state, std::move(*created));
    return {};
}

EnsureResult WindowGpuCreator::ensure(WindowGpuState& state, SDL_Window* window,
                                      std::chrono::steady_clock::time_point now) {
    if (window == nullptr) return {EnsureOutcome::NoWindow};
    {
        // The read guard ends with this block, because `store` later needs the write lock on the
        // same state.
        auto read = state.resources.try_read();
        if (!read) {
            return {read.error() == base::LockError::Poisoned ? EnsureOutcome::Poisoned : EnsureOutcome::Busy};
        }
        if (read.value()->has_value()) return {EnsureOutcome::Present};
    }
    if (has_zero_size(window)) return {EnsureOutcome::WindowNotReady};
    // With an interval of 5 s, a failure at 20 s makes calls before 25 s return Waiting; a call at
    // 25 s tries again.
    if (next_attempt_ && now < *next_attempt_) return {EnsureOutcome::Waiting, {}, true};

    std::expected<render::GpuContext, SetupFailure> created =
        std::unexpected(SetupFailure{"Window not ready yet", true});
    // The size is asked again right before the attempt. If the window has lost it meanwhile, the
    // failure prepared above stands and sets a retry time like the others.
    if (!has_zero_size(window)) created = attempt(window);
    if (!created) {
        SetupFailure& failure = created.error();
        if (!failure.is_final_text) failure.text = fmt::format("GPU resource creation failed: {}", failure.text);
        // Retried slowly; a failure is printed when it first happens or
        // when its text changes.
        next_attempt_ = now + retry_interval_;
        if (failure.text != last_reported_failure_) {
            base::log_error("{}", failure.text);
            last_reported_failure_ = failure.text;
        }
        return {EnsureOutcome::Failed, failure.text, true};
    }
    // Success clears both, so if the resources go away later, the next attempt is immediate and
    // its failure is logged even when the text is the same as before.
    next_attempt_.reset();
    last_reported_failure_.clear();
    if (!store(state, std::move(*created))) return {EnsureOutcome::Poisoned, {}, true};
    return {EnsureOutcome::Created, {}, true};
}

bool window_gpu_resources_present(WindowGpuState& state) {
    auto read = state.resources.try_read();
    // A lock held elsewhere counts as present, since the answer cannot be had without waiting; a
    // poisoned one counts as absent.
    if (!read) return read.error() == base::LockError::WouldBlock;
    return read.value()->has_value();
}

void resize_window_gpu(WindowGpuState& state, std::uint32_t width, std::uint32_t height) {
    // Waits, so a size change is not dropped just because the lock is busy.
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
    // A suboptimal texture can still be drawn to and presented; other statuses give up this frame.
    if (frame.status != gpu::SurfaceStatus::Success && frame.status != gpu::SurfaceStatus::Suboptimal) {
        base::log_error("Failed to get surface texture: {}", gpu::name(frame.status));
        return FrameOutcome::SurfaceUnavailable;
    }
    gpu::CommandEncoder encoder = context.device.create_command_encoder("shell::window_gpu::frame_encoder");
    {
        const gpu::Color clear{rgba[0] / 255.0, rgba[1] / 255.0, rgba[2] / 255.0, rgba[3] / 255.0};
        // The pass ends with this scope, which has to happen before `encoder.finish()` closes the
        // recording.
        gpu::RenderPass pass = encoder.begin_render_pass(
            {.label = "shell::window_gpu::clear_pass",
             .color_attachments = {
                 gpu::RenderPassColorAttachment{.view = frame.texture.create_view(), .clear_value = clear}}});
    }
    // The belt is closed before the submit and recalled only after it, once the commands using its
    // buffers are with the queue.
    context.staging_belt.finish();
    context.queue.submit(encoder.finish());
    context.staging_belt.recall();
    context.surface.present();
    return FrameOutcome::Presented;
}

}  // namespace tv::shell
