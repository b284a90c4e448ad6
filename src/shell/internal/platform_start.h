#pragma once

// The platform record that the application callbacks own, its start (SDL,
// the window, the first frame), and the services the application reaches
// the platform through.
//
// Start order: hints, SDL, video, system theme, hidden window, GPU set-up,
// appearance, show; the window is never visible before its GPU surface
// exists.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sdl/services.h"
#include "platform/sdl/window.h"
#include "shell/app_handler.h"
#include "shell/internal/frame_status.h"
#include "shell/platform_events.h"

namespace tv::shell {

struct Platform;

// Where the window's GPU side joins the platform. Each hook may be empty.
struct WindowGpuHooks {
    // The holder of the window's GPU resources, handed to the application
    // through PlatformServices::window_gpu_state; an empty one when null.
    std::shared_ptr<WindowGpuState> state;
    // Sets up the GPU for a newly made window; an error fails the start.
    std::function<std::expected<void, std::string>(platform::sdl::Window& window)> init_gpu;
    // Creates the window's GPU resources when they are missing; called every
    // frame and when the application returns to the foreground.
    std::function<void(Platform& platform)> ensure_resources;
    // Resizes the window's surface to a new pixel size.
    std::function<void(platform::sdl::Size pixels)> resize_surface;
    // Draws one frame. False when it could not draw now (resources missing
    // or busy); the redraw then stays pending for the next frame.
    std::function<bool(Platform& platform)> render_frame;
    // Drops the window's GPU resources; called at quit while the window
    // still exists, because they belong to its GL context.
    std::function<void(Platform& platform)> release_resources;
};

// Applied appearance values.
inline constexpr std::uint8_t kAppearanceLight = 0;
inline constexpr std::uint8_t kAppearanceDark = 1;
inline constexpr std::uint8_t kAppearanceUndetermined = 2;

// The started platform: SDL, the window and its cursors. Ends SDL when
// released (the last use of SDL ends with it).
class PlatformContext final : public PlatformServices {
public:
    PlatformContext(platform::sdl::SdlUse sdl, platform::sdl::VideoUse video, platform::sdl::Window window,
                    std::shared_ptr<WindowGpuState> gpu_state);

    platform::sdl::Window& window() { return window_; }

    bool is_redraw_pending = false;
    bool is_quit_requested = false;
    std::uint8_t applied_appearance = kAppearanceUndetermined;
    std::uint8_t current_cursor = 0;

    std::shared_ptr<WindowGpuState> window_gpu_state() override { return gpu_state_; }
    void start_text_input(std::optional<TextInputArea> area) override;
    void stop_text_input() override;
    bool is_text_input_active() override;
    void set_cursor(std::uint8_t index) override;
    void set_window_title(std::string_view title) override;
    void unused_service() override {}
    std::optional<std::string> clipboard_text() override;
    bool set_clipboard_text(std::string_view text) override;
    bool has_clipboard_text() override;
    void request_redraw() override { is_redraw_pending = true; }
    void request_quit() override { is_quit_requested = true; }

private:
    // Declared in the order of their start; released in reverse.
    platform::sdl::SdlUse sdl_;
    platform::sdl::VideoUse video_;
    platform::sdl::Window window_;
    std::array<std::optional<platform::sdl::Cursor>, kCursorCount> cursors_;
    std::shared_ptr<WindowGpuState> gpu_state_;
};

// Shows a modal error box titled `title`; platform::sdl::show_error_message_box
// outside tests.
using ErrorBox = std::function<void(const std::string& title, const std::string& message)>;
ErrorBox sdl_error_box();

// The application-state record of the callbacks.
struct Platform {
    std::string window_title;
    std::unique_ptr<AppHandler> app;
    PlatformResult pending_result;             // null when none
    std::unique_ptr<PlatformContext> context;  // null until started
    InputState input;
    KeyMapper map_scancode = nullptr;  // null: no key has a key code
    WindowGpuHooks gpu;
    // Shows why the start failed; empty for none.
    ErrorBox show_error_box;
    FrameStatus frame_status = FrameStatus::from_environment();
};

// The text input rectangle for an area in 1/256-pixel units: origin shifted
// down to points, width and height at least 1 and at most 1,073,741,823
// (a negative extent counts as too large).
struct TextInputRect {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const TextInputRect&) const = default;
};
TextInputRect text_input_rect(const TextInputArea& area);

// Starts SDL and the window and produces the first frame. On failure shows
// the "Initialization Error" box (when there is one), releases what it
// started and returns the failure text. A previous context is replaced.
std::expected<void, std::string> start_platform(Platform& platform);

// Tells the application the window's size and scale and resizes the
// surface. Nothing without a context.
void sync_window_metrics(Platform& platform);

// Draws the frame when a redraw is pending, through the render_frame hook:
// the one place where each frame's drawing happens.
void render_pending_frame(Platform& platform);

// Records the appearance applied to the window and asks for a redraw when
// it changes. The window's frame follows the desktop theme on this
// platform, so there is nothing native to set.
void apply_window_appearance(PlatformContext& context, bool is_dark);

}  // namespace tv::shell
