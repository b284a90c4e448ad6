// The raw X11 events SDL2 passes on: which are inputs, and their stamps.

#include "platform/sdl/internal/window_system_input.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <gtest/gtest.h>

namespace tv::platform::sdl::internal {
namespace {

#if defined(SDL_VIDEO_DRIVER_X11)
// Wraps a made-up X11 event the way SDL passes one on and returns what window_system_input reads
// from it. The SDL event holds only a pointer to the local message, so the conversion has to
// happen before this function returns.
std::optional<WindowSystemInput> read_x11(int type, Time time) {
    SDL_SysWMmsg message{};
    message.subsystem = SDL_SYSWM_X11;
    message.msg.x11.event.type = type;
    // XEvent is a union, so the stamp is written through the member that belongs to the type.
    // Other types, such as Expose, take the last branch, and there the stamp must be ignored.
    if (type == KeyPress || type == KeyRelease) {
        message.msg.x11.event.xkey.time = time;
    } else if (type == MotionNotify) {
        message.msg.x11.event.xmotion.time = time;
    } else {
        message.msg.x11.event.xbutton.time = time;
    }
    SDL_Event event{};
    event.type = SDL_SYSWMEVENT;
    event.syswm.msg = &message;
    return window_system_input(event);
}

TEST(WindowSystemInputTest, KeysButtonsAndMotionCarryTheServerStamp) {
    const struct {
        int type;
        InputKind kind;
    } rows[] = {{KeyPress, InputKind::KeyDown},
                {KeyRelease, InputKind::KeyUp},
                {ButtonPress, InputKind::ButtonDown},
                {ButtonRelease, InputKind::ButtonUp},
                {MotionNotify, InputKind::Motion}};
    for (const auto& row : rows) {
        const auto input = read_x11(row.type, 987'654);
        ASSERT_TRUE(input) << row.type;
        EXPECT_EQ(input->kind, row.kind);
        EXPECT_EQ(input->server_ms, 987'654u);
    }
}

TEST(WindowSystemInputTest, OtherEventsAreNoInput) {
    EXPECT_FALSE(read_x11(Expose, 5));
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    EXPECT_FALSE(window_system_input(key));
    // A window-system event whose msg is null must give no input, so the pointer has to be tested
    // before it is followed.
    SDL_Event empty{};
    empty.type = SDL_SYSWMEVENT;
    EXPECT_FALSE(window_system_input(empty));
}
#endif

}  // namespace
}  // namespace tv::platform::sdl::internal
