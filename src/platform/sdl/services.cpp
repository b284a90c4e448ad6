/*
 * Wraps SDL2's start-up, clipboard, cursors and message box so that SDL's resources are released
 * by destructors and failures come back as values. SDL_Quit shuts down every subsystem regardless
 * of its use count, so a VideoUse should end before the last SdlUse does.
 */
#include "platform/sdl/services.h"

#include <SDL.h>

#include "platform/sdl/internal/window_system_input.h"

namespace tv::platform::sdl {
namespace {

// SDL2 counts uses of each subsystem but not of SDL itself.
int& sdl_uses() {
    // A plain int without a lock, so uses must start and end on one thread.
    static int uses = 0;
    return uses;
}

SDL_SystemCursor sdl2_cursor(SystemCursor kind) {
    switch (kind) {
        case SystemCursor::Default: return SDL_SYSTEM_CURSOR_ARROW;
        case SystemCursor::Pointer: return SDL_SYSTEM_CURSOR_HAND;
        case SystemCursor::Text: return SDL_SYSTEM_CURSOR_IBEAM;
        case SystemCursor::Crosshair: return SDL_SYSTEM_CURSOR_CROSSHAIR;
        case SystemCursor::EwResize: return SDL_SYSTEM_CURSOR_SIZEWE;
        case SystemCursor::NsResize: return SDL_SYSTEM_CURSOR_SIZENS;
        case SystemCursor::NotAllowed: return SDL_SYSTEM_CURSOR_NO;
    }
    return SDL_SYSTEM_CURSOR_ARROW;
}

bool is_windowless_driver(std::string_view driver) {
    return driver == "offscreen" || driver == "dummy" || driver == "evdev";
}

}  // namespace

std::expected<SdlUse, std::string> SdlUse::start() {
    // Zero flags start no subsystem. The count rises only after success, so a failed start leaves
    // nothing to undo.
    if (SDL_Init(0) != 0) return std::unexpected(std::string(SDL_GetError()));
    ++sdl_uses();
    return SdlUse();
}

SdlUse::~SdlUse() {
    // The is_held_ test comes first so that an object holding nothing does not lower the count.
    // With two uses, the first to end leaves 1 and only the second calls SDL_Quit.
    if (is_held_ && --sdl_uses() == 0) SDL_Quit();
}

std::expected<VideoUse, std::string> VideoUse::start() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return std::unexpected(std::string(SDL_GetError()));
    // SDL2 falls back to its windowless drivers when no display answers;
    // SDL3 uses them only on request. A desktop program without a display
    // should fail to start rather than run unseen.
    const std::string_view driver = SDL_GetCurrentVideoDriver();
    if (is_windowless_driver(driver)) {
        const char* requested = SDL_getenv("SDL_VIDEODRIVER");
        // The variable's whole value must equal the driver's name to count as a request.
        if (requested == nullptr || driver != requested) {
            // No VideoUse exists yet to release the subsystem, so it is done here.
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return std::unexpected(std::string("No available video device"));
        }
    }
    internal::receive_window_system_events();
    return VideoUse();
}

VideoUse::~VideoUse() {
    if (is_held_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

std::optional<std::string> clipboard_text() {
    char* text = SDL_GetClipboardText();
    if (text == nullptr) return std::nullopt;
    std::string copy(text);
    SDL_free(text);
    // An empty clipboard and a failed read look the same to the caller.
    if (copy.empty()) return std::nullopt;
    return copy;
}

bool set_clipboard_text(std::string_view text) {
    // SDL takes a C string: "ab\0cd" would be stored as "ab" and reported as success.
    if (text.find('\0') != std::string_view::npos) return false;
    const std::string copy(text);
    return SDL_SetClipboardText(copy.c_str()) == 0;
}

bool has_clipboard_text() { return SDL_HasClipboardText() == SDL_TRUE; }

std::optional<Cursor> Cursor::create_system(SystemCursor kind) {
    SDL_Cursor* cursor = SDL_CreateSystemCursor(sdl2_cursor(kind));
    if (cursor == nullptr) return std::nullopt;
    return Cursor(cursor);
}

Cursor& Cursor::operator=(Cursor&& other) noexcept {
    // Without this test, a self-move would free the cursor it is meant to keep.
    if (this != &other) {
        if (cursor_ != nullptr) SDL_FreeCursor(cursor_);
        cursor_ = other.cursor_;
        // Ownership has moved; otherwise both destructors would free the same cursor.
        other.cursor_ = nullptr;
    }
    return *this;
}

Cursor::~Cursor() {
    if (cursor_ != nullptr) SDL_FreeCursor(cursor_);
}

// The object must outlive its use on screen, since freeing the active cursor makes SDL return to
// the default one.
void Cursor::set_active() const { SDL_SetCursor(cursor_); }

bool show_error_message_box(const std::string& title, const std::string& message) {
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), message.c_str(), nullptr) == 0;
}

}  // namespace tv::platform::sdl
