#include "platform/sdl/internal/window_system_input.h"

#include <SDL.h>
#include <SDL_syswm.h>

namespace tv::platform::sdl::internal {

void receive_window_system_events() { SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE); }

std::optional<WindowSystemInput> window_system_input(const SDL_Event& event) {
    if (event.type != SDL_SYSWMEVENT || event.syswm.msg == nullptr) return std::nullopt;
#if defined(SDL_VIDEO_DRIVER_X11)
    const SDL_SysWMmsg& message = *event.syswm.msg;
    if (message.subsystem != SDL_SYSWM_X11) return std::nullopt;
    const XEvent& raw = message.msg.x11.event;
    switch (raw.type) {
        case KeyPress: return WindowSystemInput{InputKind::KeyDown, static_cast<std::uint32_t>(raw.xkey.time)};
        case KeyRelease: return WindowSystemInput{InputKind::KeyUp, static_cast<std::uint32_t>(raw.xkey.time)};
        case ButtonPress:
            return WindowSystemInput{InputKind::ButtonDown, static_cast<std::uint32_t>(raw.xbutton.time)};
        case ButtonRelease:
            return WindowSystemInput{InputKind::ButtonUp, static_cast<std::uint32_t>(raw.xbutton.time)};
        case MotionNotify: return WindowSystemInput{InputKind::Motion, static_cast<std::uint32_t>(raw.xmotion.time)};
        default: return std::nullopt;
    }
#else
    return std::nullopt;
#endif
}

}  // namespace tv::platform::sdl::internal
