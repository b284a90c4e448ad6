#pragma once

// The desktop's scale factor for windows the window system does not scale
// itself (X11): a 4K screen at 200 % asks for 2 pixels per point. It comes
// from GDK_SCALE when that is set to a usable number, else from the X
// resource Xft.dpi (96 dpi is 1.0), else it is 1.

#include <optional>
#include <string>
#include <string_view>

namespace tv::platform::sdl {

// What the desktop says about its scale, as text; absent when unset.
struct ScaleSettings {
    std::optional<std::string> gdk_scale;    // the GDK_SCALE variable
    std::optional<std::string> x_resources;  // the X server's resource database
};

// The scale the settings give; a value that is not a number, or is
// outside 0.5 to 8, is ignored.
float scale_from_settings(const ScaleSettings& settings);

// The Xft.dpi entry of an X resource database ("Xft.dpi:\t192" lines).
std::optional<std::string> xft_dpi(std::string_view resources);

// The settings of this process's environment and X display.
ScaleSettings read_scale_settings();

}  // namespace tv::platform::sdl
