// The program's window that the tutorial window belongs to.

#include <SDL.h>
#include <SDL_syswm.h>

#include "shell/internal/tutorial_view.h"

namespace tv::shell {
namespace {

// SDL2 numbers windows from 1 in the order they were made; the program
// makes a handful at most.
constexpr std::uint32_t kWindowIdsSearched = 16;

SDL_Window* host_window() {
    if (SDL_Window* focused = SDL_GetKeyboardFocus()) return focused;
    for (std::uint32_t id = 1; id <= kWindowIdsSearched; ++id) {
        if (SDL_Window* window = SDL_GetWindowFromID(id)) return window;
    }
    return nullptr;
}

}  // namespace

std::uint64_t tutorial_host_x11_window() {
    SDL_Window* host = host_window();
    if (host == nullptr) return 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(host, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return 0;
    return static_cast<std::uint64_t>(info.info.x11.window);
}

}  // namespace tv::shell
