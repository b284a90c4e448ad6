#pragma once

// The platform's clipboard and text input behind the toolkit's
// TextServices, for the shell to hand to the toolkit.

#include "toolkit/text_services.h"

namespace tv::shell {

class SdlTextServices final : public toolkit::TextServices {
public:
    // Rectangles arrive in 1/256 logical px; the input method wants window
    // pixels.
    explicit SdlTextServices(float display_scale = 1.0f) : scale_(display_scale) {}
    void set_display_scale(float scale) { scale_ = scale; }

    void start_text_input(const toolkit::Rect& area) override;
    void stop_text_input() override;
    std::optional<std::string> clipboard_text() override;
    void set_clipboard_text(std::string_view text) override;

private:
    float scale_;
};

}  // namespace tv::shell
