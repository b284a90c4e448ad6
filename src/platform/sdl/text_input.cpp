#include "platform/sdl/text_input.h"

#include <SDL.h>

namespace tv::platform::sdl {

void start_text_input(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    SDL_Rect area{x, y, w, h};
    // The area first: an input method that opens on start reads it then.
    SDL_SetTextInputRect(&area);
    SDL_StartTextInput();
}

void stop_text_input() { SDL_StopTextInput(); }

}  // namespace tv::platform::sdl
