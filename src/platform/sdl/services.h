#pragma once

// Program-wide SDL services: the uses of SDL and its video subsystem,
// clipboard, system cursors and the error message box.
// Main thread only, except where noted.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

struct SDL_Cursor;

namespace tv::platform::sdl {

// One use of SDL itself. SDL shuts down when the last use ends.
class SdlUse {
public:
    static std::expected<SdlUse, std::string> start();
    SdlUse(SdlUse&& other) noexcept : is_held_(other.is_held_) { other.is_held_ = false; }
    SdlUse& operator=(SdlUse&&) = delete;
    ~SdlUse();

private:
    SdlUse() = default;
    bool is_held_ = true;
};

// One use of the video subsystem (windows, events, clipboard, cursors).
// The subsystem shuts down when the last use ends.
class VideoUse {
public:
    static std::expected<VideoUse, std::string> start();
    VideoUse(VideoUse&& other) noexcept : is_held_(other.is_held_) { other.is_held_ = false; }
    VideoUse& operator=(VideoUse&&) = delete;
    ~VideoUse();

private:
    VideoUse() = default;
    bool is_held_ = true;
};

// The clipboard's text, or nothing when it holds none or an empty text.
std::optional<std::string> clipboard_text();
// False when `text` contains NUL or SDL refuses it.
bool set_clipboard_text(std::string_view text);
bool has_clipboard_text();

// The system cursors, SDL3's names.
enum class SystemCursor : std::uint8_t {
    Default,
    Pointer,
    Text,
    Crosshair,
    EwResize,
    NsResize,
    NotAllowed,
};

// One created cursor; freed with its owner. Needs the video subsystem.
class Cursor {
public:
    static std::optional<Cursor> create_system(SystemCursor kind);
    Cursor(Cursor&& other) noexcept : cursor_(other.cursor_) { other.cursor_ = nullptr; }
    Cursor& operator=(Cursor&& other) noexcept;
    ~Cursor();

    // Makes this the mouse cursor.
    void set_active() const;

private:
    explicit Cursor(SDL_Cursor* cursor) : cursor_(cursor) {}
    SDL_Cursor* cursor_;
};

// SDL's modal error box without a parent window; false when it could not be
// shown (no display). Blocks until the user closes it.
bool show_error_message_box(const std::string& title, const std::string& message);

}  // namespace tv::platform::sdl
