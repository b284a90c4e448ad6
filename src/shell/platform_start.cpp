// Platform start, window metrics and the platform services.

#include "shell/internal/platform_start.h"

#include <algorithm>

#include <unistd.h>

#include <chrono>
#include <string_view>

#include "base/log.h"
#include "base/process_signals.h"
#include "document/history/snapshot_store.h"
#include "formatio/export/export_request.h"
#include "platform/sdl/app_model.h"
#include "platform/sdl/appearance.h"
#include "shell/internal/window_gpu.h"

namespace tv::shell {
namespace {

namespace sdl = platform::sdl;

constexpr std::int64_t kMaxTextInputExtent = 1073741823;

// The position is the meaning: set_cursor looks its index up here directly, so moving an entry
// changes the pointer that index shows.
constexpr sdl::SystemCursor kCursorKinds[kCursorCount] = {
    sdl::SystemCursor::Default,    sdl::SystemCursor::Pointer,  sdl::SystemCursor::Text,
    sdl::SystemCursor::Crosshair,  sdl::SystemCursor::EwResize, sdl::SystemCursor::NsResize,
    sdl::SystemCursor::NotAllowed,
};

// A signal the main loop could not answer in time (a frame busy for
// minutes) ends the run from the watchdog's thread: the run's temporary
// folders go as a quit would remove them, nothing is saved, as on a quit.
constexpr std::chrono::milliseconds kSignalAnswerBound{400};

// Runs while the main thread may be stuck, so it writes straight to the descriptor instead of
// going through the logger. The line spells out 400 ms by hand; it has to change together with
// kSignalAnswerBound.
void last_words_on_a_signal() {
    constexpr std::string_view kLine = "A signal was not answered within 400 ms; ending now\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kLine.data(), kLine.size());
    (void)document::SnapshotStore::remove_own_stores();
    (void)formatio::remove_own_export_folders();
}

// Turns a span in 1/256 units into whole units of at least 1: 2560 to 7680 is 5120 >> 8 = 20, and
// 0 to 100 shifts to 0 and becomes 1. A reversed span such as 512 to 0 shifts to -2 and gives the
// maximum. The subtraction is done in 64 bits because the difference of two 32-bit ends can
// overflow 32.
std::int32_t text_input_extent(std::int32_t from, std::int32_t to) {
    const std::int64_t extent = (static_cast<std::int64_t>(to) - from) >> 8;
    if (extent == 0) return 1;
    if (extent < 0 || extent > kMaxTextInputExtent) return static_cast<std::int32_t>(kMaxTextInputExtent);
    return static_cast<std::int32_t>(extent);
}

// A hint SDL does not take costs a log line only; the start goes on.
void set_hint_or_warn(const char* name, const char* value, std::string_view warning) {
    if (!sdl::set_hint(name, value)) base::log_error("{}", warning);
}

// Unknown sets nothing, so whatever darkness was in force before stays.
void apply_system_theme() {
    switch (sdl::read_system_theme()) {
        case sdl::SystemTheme::Light: sdl::set_system_dark(false); break;
        case sdl::SystemTheme::Dark: sdl::set_system_dark(true); break;
        case sdl::SystemTheme::Unknown: break;
    }
}

// Makes SDL, the video subsystem and the window; the error is the text to
// report.
std::expected<std::unique_ptr<PlatformContext>, std::string> make_context(Platform& platform) {
    // Without these four, SDL may repeat one pen, touch or mouse action as events of another kind,
    // and a single press would be handled twice. They are set before SDL starts, so no event comes
    // in under the defaults.
    set_hint_or_warn("SDL_PEN_TOUCH_EVENTS", "0", "Warning: Failed to disable touch events for pen devices");
    set_hint_or_warn("SDL_PEN_MOUSE_EVENTS", "0", "Warning: Failed to disable mouse events for pen devices");
    set_hint_or_warn("SDL_MOUSE_TOUCH_EVENTS", "0", "Warning: Failed to disable touch events for mouse");
    set_hint_or_warn("SDL_TOUCH_MOUSE_EVENTS", "0", "Warning: Failed to disable mouse events for touch");
    // SDL2 follows the last window's close request with a Quit event of its
    // own; Quit then stands only for signals and the session's end, which
    // end the run without the unsaved-work question a close may ask.
    set_hint_or_warn("SDL_QUIT_ON_LAST_WINDOW_CLOSE", "0", "Warning: Failed to set SDL_QUIT_ON_LAST_WINDOW_CLOSE hint");

    // SDL, video and window are local owners until the last line. Any early return destroys those
    // already made in reverse order, the window before video and video before SDL.
    auto sdl_use = sdl::SdlUse::start();
    if (!sdl_use) return std::unexpected(sdl_use.error());

    set_hint_or_warn(sdl::kHintMainCallbackRate, "120", "Warning: Failed to set SDL_MAIN_CALLBACK_RATE hint");
    set_hint_or_warn("SDL_MAC_SCROLL_MOMENTUM", "1", "Warning: Failed to set SDL_MAC_SCROLL_MOMENTUM hint");

    auto video = sdl::VideoUse::start();
    if (!video) return std::unexpected(video.error());

    apply_system_theme();

    // Created hidden: start_platform shows it once everything here has succeeded, so a failed
    // start never flashes an empty window.
    auto window = sdl::Window::create(sdl::WindowOptions{
        .title = platform.window_title,
        .width = 1920,
        .height = 1080,
        .flags = sdl::kWindowHidden | sdl::kWindowResizable | sdl::kWindowHighPixelDensity,
    });
    if (!window) return std::unexpected(window.error());
    window->set_minimum_size(300, 200);

    if (platform.gpu.init_gpu) {
        auto gpu = platform.gpu.init_gpu(*window);
        if (!gpu) return std::unexpected(gpu.error());
    }
    // Read after init_gpu has run. A missing state is replaced by a fresh one, so the context
    // always receives a non-null pointer.
    auto gpu_state = platform.gpu.state ? platform.gpu.state : std::make_shared<WindowGpuState>();
    return std::make_unique<PlatformContext>(std::move(*sdl_use), std::move(*video), std::move(*window),
                                             std::move(gpu_state));
}

}  // namespace

PlatformContext::PlatformContext(sdl::SdlUse sdl, sdl::VideoUse video, sdl::Window window,
                                 std::shared_ptr<WindowGpuState> gpu_state)
    : sdl_(std::move(sdl)), video_(std::move(video)), window_(std::move(window)), gpu_state_(std::move(gpu_state)) {}

ErrorBox sdl_error_box() {
    return [](const std::string& title, const std::string& message) { sdl::show_error_message_box(title, message); };
}

// Without an area, input still starts and no area is sent to the window.
void PlatformContext::start_text_input(std::optional<TextInputArea> area) {
    window_.start_text_input();
    if (!area) return;
    const TextInputRect rect = text_input_rect(*area);
    window_.set_text_input_area(rect.x, rect.y, rect.width, rect.height, 2);
}

void PlatformContext::stop_text_input() { window_.stop_text_input(); }

bool PlatformContext::is_text_input_active() { return window_.is_text_input_active(); }

// System cursors are made on first use and kept in cursors_. When creation fails, current_cursor
// keeps its old value, so the next call with the same index tries again instead of being skipped
// as already set. An index outside the table is ignored.
void PlatformContext::set_cursor(std::uint8_t index) {
    if (index == current_cursor || index >= kCursorCount) return;
    std::optional<sdl::Cursor>& cursor = cursors_[index];
    if (!cursor) {
        cursor = sdl::Cursor::create_system(kCursorKinds[index]);
        if (!cursor) return;
    }
    cursor->set_active();
    current_cursor = index;
}

void PlatformContext::set_window_title(std::string_view title) { window_.set_title(title); }

std::optional<std::string> PlatformContext::clipboard_text() { return sdl::clipboard_text(); }

bool PlatformContext::set_clipboard_text(std::string_view text) { return sdl::set_clipboard_text(text); }

bool PlatformContext::has_clipboard_text() { return sdl::has_clipboard_text(); }

// Positions round down: 640 gives 2 and -1 gives -1. Sizes come from the unshifted ends, so x0 =
// 255 and x1 = 512 give 257 >> 8 = 1, although the shifted ends 0 and 2 lie two apart.
TextInputRect text_input_rect(const TextInputArea& area) {
    return TextInputRect{
        .x = area.x0 >> 8,
        .y = area.y0 >> 8,
        .width = text_input_extent(area.x0, area.x1),
        .height = text_input_extent(area.y0, area.y1),
    };
}

// Needs platform.app to be set. On failure platform.context is left as it was, since the new
// context is stored only after make_context succeeds.
std::expected<void, std::string> start_platform(Platform& platform) {
    auto context = make_context(platform);
    if (!context) {
        // Whatever make_context started has been released on the way out.
        if (platform.show_error_box) platform.show_error_box("Initialization Error", context.error());
        return std::unexpected(context.error());
    }
    // After SDL set its handlers, which the watchdog's goes in front of.
    base::end_within_bound_on_ending_signals(kSignalAnswerBound, last_words_on_a_signal);

    const bool is_dark = platform.app->prefers_dark();
    (*context)->window().show();
    (*context)->window().raise();

    // The old context goes first, with the pointer already null, so nothing can reach it through
    // platform while it is being destroyed.
    platform.context.reset();
    platform.context = std::move(*context);
    platform.context->applied_appearance = is_dark ? kAppearanceDark : kAppearanceLight;

    // Must follow the assignment above, because it returns at once without a context, and must
    // precede update_frame, so that the first layout has the real size and scale.
    sync_window_metrics(platform);
    // Cleared before the handler runs, so a result is delivered once even if the handler comes
    // back here.
    if (PlatformResult result = std::exchange(platform.pending_result, nullptr)) {
        platform.app->handle_platform_result(result);
    }
    platform.app->update_frame(*platform.context);
    // The preference is asked for again because the result and the first update may have changed
    // it. A redraw is requested only if it differs from the one stored above.
    apply_window_appearance(*platform.context, platform.app->prefers_dark());
    render_pending_frame(platform);
    return {};
}

// The application gets the logical size in 1/256 units (1920 becomes 491520) plus the scale, while
// the GPU surface gets real pixels.
void sync_window_metrics(Platform& platform) {
    if (!platform.context) return;
    const sdl::Window& window = platform.context->window();
    const float scale = window.display_scale();
    const sdl::Size logical = window.size();
    const sdl::Size pixels = window.size_in_pixels();
    platform.input.window_width = static_cast<float>(logical.width);
    platform.input.window_height = static_cast<float>(logical.height);
    // The application lays out in logical points and draws them at the
    // scale.
    platform.app->set_display_scale(logical.width * 256, logical.height * 256, scale);
    if (platform.gpu.resize_surface) platform.gpu.resize_surface(pixels);
}

void render_pending_frame(Platform& platform) {
    if (!platform.context || !platform.context->is_redraw_pending || !platform.gpu.render_frame) return;
    // A frame that was not drawn leaves is_redraw_pending set, so the next call tries again, and
    // frame_drawn counts drawn frames only.
    if (!platform.gpu.render_frame(platform)) return;
    platform.context->is_redraw_pending = false;
    platform.frame_status.frame_drawn();
}

void apply_window_appearance(PlatformContext& context, bool is_dark) {
    const std::uint8_t wanted = is_dark ? kAppearanceDark : kAppearanceLight;
    if (context.applied_appearance == wanted) return;
    context.applied_appearance = wanted;
    // The window's background is drawn in the appearance's colours.
    context.is_redraw_pending = true;
}

}  // namespace tv::shell
