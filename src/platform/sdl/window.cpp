#include "platform/sdl/window.h"

#include <SDL.h>

#include <algorithm>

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

}  // namespace

std::expected<Window, std::string> Window::create(const WindowOptions& options) {
    if (options.title.find('\0') != std::string::npos) return std::unexpected(std::string("Window title contains NUL"));
    Uint32 flags = SDL_WINDOW_OPENGL;
    if (options.flags & kWindowHidden) flags |= SDL_WINDOW_HIDDEN;
    if (options.flags & kWindowResizable) flags |= SDL_WINDOW_RESIZABLE;
    if (options.flags & kWindowHighPixelDensity) flags |= SDL_WINDOW_ALLOW_HIGHDPI;
    const int x = options.x == kWindowPosCentered ? SDL_WINDOWPOS_CENTERED : options.x;
    const int y = options.y == kWindowPosCentered ? SDL_WINDOWPOS_CENTERED : options.y;
    const Size size = fit_to_usable_area({options.width, options.height}, usable_display_area());
    SDL_Window* window = SDL_CreateWindow(options.title.c_str(), x, y, size.width, size.height, flags);
    if (window == nullptr) return std::unexpected(std::string(SDL_GetError()));
    return Window(window);
}

void Window::Destroy::operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }

Window::Window(Window&&) noexcept = default;
Window& Window::operator=(Window&&) noexcept = default;
Window::~Window() = default;

std::uint32_t Window::id() const { return SDL_GetWindowID(window_.get()); }

void Window::set_minimum_size(int width, int height) { SDL_SetWindowMinimumSize(window_.get(), width, height); }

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
    return size;
}

Size Window::size_in_pixels() const {
    Size size;
    SDL_GL_GetDrawableSize(window_.get(), &size.width, &size.height);
    return size;
}

float Window::display_scale() const {
    const Size logical = size();
    const Size pixels = size_in_pixels();
    if (logical.width <= 0 || pixels.width <= 0) return 1.0f;
    return static_cast<float>(pixels.width) / static_cast<float>(logical.width);
}

// SDL2 keeps one text-input state for the whole program rather than one per
// window; this program has one window that takes text.
void Window::start_text_input() { SDL_StartTextInput(); }

void Window::stop_text_input() { SDL_StopTextInput(); }

bool Window::is_text_input_active() const { return SDL_IsTextInputActive() == SDL_TRUE; }

void Window::set_text_input_area(int x, int y, int width, int height, int cursor_offset) {
    (void)cursor_offset;
    SDL_Rect area{x, y, width, height};
    SDL_SetTextInputRect(&area);
}

}  // namespace tv::platform::sdl
