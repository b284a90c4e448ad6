#pragma once

// What the platform side drives and what it offers: the application handler
// that the callbacks call, and the platform services the handler receives.
// Both are used on the main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/platform_events.h"

namespace tv::shell {

// A file handed to the application from outside: named on the command line
// or dropped on the window.
using PlatformResult = std::shared_ptr<const std::string>;

// A text area in 1/256-pixel units.
struct TextInputArea {
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The window's lock-guarded GPU resources (shell/internal/window_gpu.h).
struct WindowGpuState;
}  // namespace tv::shell

namespace tv::render {
struct GpuContext;
}  // namespace tv::render

namespace tv::shell {

// The number of entries of the cursor table (set_cursor indexes).
inline constexpr std::uint8_t kCursorCount = 7;

class PlatformServices {
public:
    virtual ~PlatformServices() = default;

    // A new shared reference to the window's GPU resources; they may be
    // absent (not created yet, or lost) and are reached through their lock.
    virtual std::shared_ptr<WindowGpuState> window_gpu_state() = 0;

    // Starts text input on the window; with an area, also tells the input
    // method where the edited text is.
    virtual void start_text_input(std::optional<TextInputArea> area) = 0;
    virtual void stop_text_input() = 0;
    virtual bool is_text_input_active() = 0;
    // Cursor index: 0 default, 1 pointer, 2 text, 3 crosshair, 4 horizontal
    // resize, 5 vertical resize, 6 not allowed. Other indexes change nothing.
    virtual void set_cursor(std::uint8_t index) = 0;
    // A title containing NUL is ignored.
    virtual void set_window_title(std::string_view title) = 0;
    // Kept for the handler interface; has no effect on this platform.
    virtual void unused_service() = 0;
    // Nothing when the clipboard holds no text or an empty one.
    virtual std::optional<std::string> clipboard_text() = 0;
    // False when `text` contains NUL or the platform refuses it.
    virtual bool set_clipboard_text(std::string_view text) = 0;
    virtual bool has_clipboard_text() = 0;
    virtual void request_redraw() = 0;
    // Ends the run with success at the end of the current or next frame.
    virtual void request_quit() = 0;
};

// What an application draws into the window in place of the plain clear.
// Called on the main thread with the window's resources locked.
class WindowPainter {
public:
    virtual ~WindowPainter() = default;
    // Draws one frame and presents it; false when nothing could be presented
    // (the redraw then stays pending).
    virtual bool paint(render::GpuContext& context) = 0;
    // Drops every GPU object made with the resources about to go (or that
    // already went); the next paint makes them again.
    virtual void release_gpu_objects() = 0;
};

// Why a file the user named is not opened.
enum class FileRefusal : std::uint8_t {
    Missing,      // no such file
    Folder,       // a directory
    Fifo,         // a named pipe, which would block the read
    Device,       // a character or block device
    NotRegular,   // a socket or anything else that is not a file
    CannotLook,   // stat failed otherwise; `error_number` says why
    Unsupported,  // neither a document nor a mesh by its extension
};

struct RefusedFile {
    std::string path;
    FileRefusal why = FileRefusal::Missing;
    int error_number = 0;
};

// The application as the platform callbacks see it.
class AppHandler {
public:
    virtual ~AppHandler() = default;

    virtual bool prefers_dark() = 0;
    // Window size in 1/256-pixel units and the display scale.
    virtual void set_display_scale(std::int32_t width, std::int32_t height, float scale) = 0;
    virtual void update_frame(PlatformServices& services) = 0;
    virtual void handle_input(const PlatformEvent& event, PlatformServices& services) = 0;
    // The window's close request: may ask about unsaved work first.
    virtual void request_quit() = 0;
    // A signal or the end of the desktop session asks the process to end:
    // it ends without asking anything, since nobody may be there to answer.
    virtual void request_termination() = 0;
    virtual bool should_quit() = 0;
    virtual void handle_platform_result(const PlatformResult& result) = 0;
    // A file named on the command line that is not opened, already logged:
    // the user is told in the window.
    virtual void refuse_file(const RefusedFile& refused) { (void)refused; }
    // Null: the window is only cleared to the background colour.
    virtual WindowPainter* window_painter() { return nullptr; }
};

}  // namespace tv::shell
