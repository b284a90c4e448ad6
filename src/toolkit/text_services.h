#pragma once

// What text widgets need of the platform: the clipboard, and turning text
// input (with its input-method composition) on and off. The shell hands the
// platform's implementation to the toolkit; tests hand a fake.

#include <optional>
#include <string>
#include <string_view>

#include "toolkit/units.h"

namespace tv::toolkit {

class TextServices {
public:
    virtual ~TextServices() = default;
    // Starts text input; `area` (window coordinates) is where the input
    // method may place its candidate window.
    virtual void start_text_input(const Rect& area) = 0;
    virtual void stop_text_input() = 0;
    // The clipboard's text; nothing when it holds none.
    virtual std::optional<std::string> clipboard_text() = 0;
    virtual void set_clipboard_text(std::string_view text) = 0;
};

}  // namespace tv::toolkit
