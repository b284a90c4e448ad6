/*
 * Forwards text input and clipboard calls to the SDL layer, converting the input area to device
 * pixels with scale_ on the way.
 */
#include "shell/internal/sdl_text_services.h"

#include "platform/sdl/services.h"
#include "platform/sdl/text_input.h"

namespace tv::shell {

void SdlTextServices::start_text_input(const toolkit::Rect& area) {
    platform::sdl::start_text_input(toolkit::device_pixels_i16(area.x, scale_),
                                    toolkit::device_pixels_i16(area.y, scale_),
                                    toolkit::device_pixels_u16(area.w, scale_),
                                    toolkit::device_pixels_u16(area.h, scale_));
}

void SdlTextServices::stop_text_input() { platform::sdl::stop_text_input(); }

std::optional<std::string> SdlTextServices::clipboard_text() { return platform::sdl::clipboard_text(); }

// Whether SDL took the text is not passed on; the caller gets no result.
void SdlTextServices::set_clipboard_text(std::string_view text) { platform::sdl::set_clipboard_text(text); }

}  // namespace tv::shell
