#include "platform/sdl/window.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/sdl/desktop_scale.h"

namespace tv::platform::sdl {

Size fit_to_usable_area(Size requested, Size usable) {
    const auto fit = [](int wanted, int available) { return available > 0 ? std::min(wanted, available) : wanted; };
    return {fit(requested.width, usable.width), fit(requested.height, usable.height)};
}

namespace {

// The usable area of the display a centred window opens on; zero when SDL
// cannot say.
Size usable_display_area() {
    SDL_Rect area{};
    if (SDL_GetDisplayUsableBounds(0, &area) != 0) return {};
    return {area.w, area.h};
}

// X11 hands the scale to the program; Wayland and macOS windows are scaled
// by SDL, which reports it as a drawable larger than the window.
float scale_of(const WindowOptions& options) {
    if (options.desktop_scale) return *options.desktop_scale;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "x11") != 0) return 1.0f;
    return scale_from_settings(read_scale_settings());
}

int scaled(int value, float scale) { return static_cast<int>(std::lround(static_cast<double>(value) * scale)); }

}  // namespace

std::expected<Window, std::string> Window::create(const WindowOptions& options) {
    if (options.title.find('\0') != std::string::npos) return std::unexpected(std::string("Window title contains NUL"));
    Uint32 flags = SDL_WINDOW_OPENGL;
    if (options.flags & kWindowHidden) flags |= SDL_WINDOW_HIDDEN;
    if (options.flags & kWindowResizable) flags |= SDL_WINDOW_RESIZABLE;
    if (options.flags & kWindowHighPixelDensity) flags |= SDL_WINDOW_ALLOW_HIGHDPI;
    const int x = options.x == kWindowPosCentered ? SDL_WINDOWPOS_CENTERED : options.x;
    const int y = options.y == kWindowPosCentered ? SDL_WINDOWPOS_CENTERED : options.y;
    const float scale = scale_of(options);
    const Size size =
        fit_to_usable_area({scaled(options.width, scale), scaled(options.height, scale)}, usable_display_area());
    SDL_Window* window = SDL_CreateWindow(options.title.c_str(), x, y, size.width, size.height, flags);
    if (window == nullptr) return std::unexpected(std::string(SDL_GetError()));
    return Window(window, scale);
}

void Window::Destroy::operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }

Window::Window(Window&&) noexcept = default;
Window& Window::operator=(Window&&) noexcept = default;
Window::~Window() = default;

std::uint32_t Window::id() const { return SDL_GetWindowID(window_.get()); }

int Window::to_window(int points) const { return scaled(points, desktop_scale_); }

void Window::set_minimum_size(int width, int height) {
    SDL_SetWindowMinimumSize(window_.get(), to_window(width), to_window(height));
}

void Window::show() { SDL_ShowWindow(window_.get()); }

void Window::raise() { SDL_RaiseWindow(window_.get()); }

bool Window::set_title(std::string_view title) {
    if (title.find('\0') != std::string_view::npos) return false;
    const std::string copy(title);
    SDL_SetWindowTitle(window_.get(), copy.c_str());
    return true;
}

std::string Window::title() const { return SDL_GetWindowTitle(window_.get()); }

Size Window::size() const {
    Size size;
    SDL_GetWindowSize(window_.get(), &size.width, &size.height);
    const auto points = [this](int value) {
        return static_cast<int>(std::lround(static_cast<double>(value) / desktop_scale_));
    };
    return {points(size.width), points(size.height)};
}

Size Window::size_in_pixels() const {
    Size size;
    SDL_GL_GetDrawableSize(window_.get(), &size.width, &size.height);
    return size;
}

float Window::display_scale() const {
    int width = 0, height = 0;
    SDL_GetWindowSize(window_.get(), &width, &height);
    const Size pixels = size_in_pixels();
    if (width <= 0 || pixels.width <= 0) return desktop_scale_;
    return static_cast<float>(pixels.width) / static_cast<float>(width) * desktop_scale_;
}

// SDL2 keeps one text-input state for the whole program rather than one per
// window; this program has one window that takes text.
void Window::start_text_input() { SDL_StartTextInput(); }

void Window::stop_text_input() { SDL_StopTextInput(); }

bool Window::is_text_input_active() const { return SDL_IsTextInputActive() == SDL_TRUE; }

void Window::set_text_input_area(int x, int y, int width, int height, int cursor_offset) {
    (void)cursor_offset;
    SDL_Rect area{to_window(x), to_window(y), to_window(width), to_window(height)};
    SDL_SetTextInputRect(&area);
}

}  // namespace tv::platform::sdl
