/*
 * Supplies the callbacks through which a window's GPU resources are made, resized, drawn to and
 * released. The hooks share one heap block holding the GPU state and its creator, so both live as
 * long as a hook that refers to them. Resources come from the init hook or, later, from the ensure
 * hook. A frame is drawn by the app's painter when there is one and is otherwise a plain clear in
 * the background colour.
 */
#include "shell/internal/window_frame.h"

#include <memory>

#include "shell/internal/window_gpu.h"

namespace tv::shell {
namespace {

WindowPainter* painter_of(Platform& platform) { return platform.app ? platform.app->window_painter() : nullptr; }

// Never waits for the lock: a busy or poisoned one leaves the redraw pending.
bool paint_frame(WindowGpuState& state, WindowPainter& painter) {
    auto write = state.resources.try_write();
    if (!write || !write.value()->has_value()) return false;
    // Runs with the write lock held, so the painter has the context to itself until it returns.
    return painter.paint(write.value()->value());
}

}  // namespace

std::array<std::uint8_t, 4> window_background_colour(std::uint8_t applied_appearance) {
    if (applied_appearance == kAppearanceLight) return {180, 180, 180, 255};
    return {0, 0, 0, 255};
}

WindowGpuHooks make_window_gpu_hooks(GpuSetup setup) {
    struct Shared {
        SharedWindowGpuState state = std::make_shared<WindowGpuState>();
        WindowGpuCreator creator;
    };
    auto shared = std::make_shared<Shared>(Shared{.creator = WindowGpuCreator(std::move(setup))});

    WindowGpuHooks hooks;
    hooks.state = shared->state;
    hooks.init_gpu = [shared](platform::sdl::Window& window) {
        return shared->creator.create(*shared->state, window.sdl_window());
    };
    hooks.ensure_resources = [shared](Platform& platform) {
        if (!platform.context) return;
        const EnsureResult result = shared->creator.ensure(*shared->state, platform.context->window().sdl_window());
        // Handled before the outcome is looked at, because a waiting or failed attempt asks for a
        // redraw too, not just a successful one.
        if (result.needs_redraw) platform.context->is_redraw_pending = true;
        if (result.outcome != EnsureOutcome::Created) return;
        // Objects made with earlier resources do not belong to the new device.
        if (WindowPainter* painter = painter_of(platform)) painter->release_gpu_objects();
        sync_window_metrics(platform);
    };
    hooks.resize_surface = [shared](platform::sdl::Size pixels) {
        resize_window_gpu(*shared->state, static_cast<std::uint32_t>(pixels.width),
                          static_cast<std::uint32_t>(pixels.height));
    };
    hooks.render_frame = [shared](Platform& platform) {
        if (!platform.context) return false;
        if (WindowPainter* painter = painter_of(platform)) return paint_frame(*shared->state, *painter);
        const auto colour = window_background_colour(platform.context->applied_appearance);
        return clear_and_present(*shared->state, colour) == FrameOutcome::Presented;
    };
    hooks.release_resources = [shared](Platform& platform) {
        // The painter's objects go first, while the context they were made with still exists. The
        // write below waits for the lock, unlike a frame.
        if (WindowPainter* painter = painter_of(platform)) painter->release_gpu_objects();
        // A poisoned lock keeps its resources until the state itself goes.
        if (auto resources = shared->state->resources.write()) resources.value()->reset();
    };
    return hooks;
}

}  // namespace tv::shell
