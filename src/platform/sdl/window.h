#pragma once

// The application window and the services SDL offers per window: size and
// display scale, text input, title. Windows are made for OpenGL: the GPU
// layer creates its context and surface from `sdl_window()`.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct SDL_Window;

namespace tv::platform::sdl {

// Creation flags, SDL3's names.
inline constexpr std::uint32_t kWindowHidden = 1u << 0;
inline constexpr std::uint32_t kWindowResizable = 1u << 1;
inline constexpr std::uint32_t kWindowHighPixelDensity = 1u << 2;

// A position that centres the window on its display.
inline constexpr int kWindowPosCentered = 0x2FFF0000;

struct WindowOptions {
    std::string title;
    int x = kWindowPosCentered;
    int y = kWindowPosCentered;
    int width = 0;            // logical points
    int height = 0;           // logical points
    std::uint32_t flags = 0;  // kWindow* bits; OpenGL is always added
    // Pixels per point where the window system leaves scaling to the
    // program (X11); absent: the desktop's (desktop_scale.h).
    std::optional<float> desktop_scale;
};

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

// The window size to open with: the size asked for, made smaller where the
// display's usable area (without panels and docks) is smaller, so that a
// new window never starts partly off the screen. An unknown area (zero)
// keeps the size asked for.
Size fit_to_usable_area(Size requested, Size usable);

// Owns one SDL window. Needs a started video subsystem (VideoUse), which
// must outlive the window. Main thread only.
class Window {
public:
    // Creates the window; the error is SDL's text.
    static std::expected<Window, std::string> create(const WindowOptions& options);

    Window(Window&&) noexcept;
    Window& operator=(Window&&) noexcept;
    ~Window();

    SDL_Window* sdl_window() const { return window_.get(); }
    std::uint32_t id() const;

    void set_minimum_size(int width, int height);
    void show();
    void raise();
    // False when the title contains NUL (nothing changes then).
    bool set_title(std::string_view title);
    std::string title() const;

    Size size() const;            // logical points
    Size size_in_pixels() const;  // the drawable's pixels
    // Pixels per logical point: the pixel width over SDL's window width
    // (which SDL scales itself on some systems), times the desktop scale
    // the program applies on the others; the desktop scale alone while the
    // window has no size.
    float display_scale() const;
    // The scale the program applies itself: SDL's window coordinates
    // (pointer positions among them) per logical point; 1 where SDL
    // scales.
    float desktop_scale() const { return desktop_scale_; }

    // Text input (IME composition and committed text events). `area` is the
    // text being edited, in logical points, so that a composition window can
    // stay clear of it; `cursor_offset` is the cursor's distance from the
    // area's left edge (SDL2 has no place for it and ignores it).
    void start_text_input();
    void stop_text_input();
    bool is_text_input_active() const;
    void set_text_input_area(int x, int y, int width, int height, int cursor_offset);

private:
    struct Destroy {
        void operator()(SDL_Window* window) const;
    };
    Window(SDL_Window* window, float desktop_scale) : window_(window), desktop_scale_(desktop_scale) {}
    int to_window(int points) const;
    std::unique_ptr<SDL_Window, Destroy> window_;
    float desktop_scale_ = 1.0f;
};

}  // namespace tv::platform::sdl
