/*
 * Gathers the desktop's scale hints as raw text and turns them into one factor.
 * read_scale_settings does the outside work, the environment and the X server, while
 * scale_from_settings works on the texts alone. Each source must parse and lie in range, else the
 * next one is tried.
 */
#include "platform/sdl/desktop_scale.h"

#include <X11/Xlib.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace tv::platform::sdl {
namespace {

constexpr float kMinScale = 0.5f;
constexpr float kMaxScale = 8.0f;
constexpr double kBaseDpi = 96.0;

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// A whole decimal number and nothing else ("2", "1.5"); strtod alone would
// take "2x" as 2 and "inf" as a number.
std::optional<double> number(std::string_view text) {
    const std::string copy(trimmed(text));
    // The character filter also refuses signs, exponents and hexadecimal forms that strtod would
    // accept.
    if (copy.empty() || copy.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    // "1.5.2" passes the filter, but strtod stops at the second dot, so the end check refuses it;
    // a lone "." converts nothing and fails here too.
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}

// Both bounds are accepted.
std::optional<float> usable(std::optional<double> scale) {
    if (!scale || !std::isfinite(*scale) || *scale < kMinScale || *scale > kMaxScale) return std::nullopt;
    return static_cast<float>(*scale);
}

}  // namespace

std::optional<std::string> xft_dpi(std::string_view resources) {
    constexpr std::string_view kName = "Xft.dpi";
    while (!resources.empty()) {
        const auto end = resources.find('\n');
        const std::string_view line = resources.substr(0, end);
        resources = end == std::string_view::npos ? std::string_view{} : resources.substr(end + 1);
        const auto colon = line.find(':');
        // The whole name must match; the first matching entry decides, even if its value is
        // unusable.
        if (colon == std::string_view::npos || trimmed(line.substr(0, colon)) != kName) continue;
        return std::string(trimmed(line.substr(colon + 1)));
    }
    return std::nullopt;
}

float scale_from_settings(const ScaleSettings& settings) {
    if (settings.gdk_scale) {
        if (const auto scale = usable(number(*settings.gdk_scale))) return *scale;
    }
    if (settings.x_resources) {
        if (const auto dpi = xft_dpi(*settings.x_resources)) {
            const std::optional<double> value = number(*dpi);
            // 192 dpi gives 192 / 96 = 2.0; 40 dpi gives about 0.42, below the minimum, so the
            // result is 1.
            if (const auto scale = usable(value ? std::optional(*value / kBaseDpi) : std::nullopt)) return *scale;
        }
    }
    return 1.0f;
}

ScaleSettings read_scale_settings() {
    ScaleSettings settings;
    if (const char* gdk = std::getenv("GDK_SCALE")) settings.gdk_scale = gdk;
    // A connection of its own: SDL loads Xlib at run time and keeps its
    // display to itself.
    const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (display) {
        // The string belongs to the display, so it is copied before the connection closes on
        // return.
        if (const char* resources = XResourceManagerString(display.get())) settings.x_resources = resources;
    }
    return settings;
}

}  // namespace tv::platform::sdl
