#pragma once

// Handing things to the desktop: links open in the user's browser through
// xdg-open, started with an argument vector (never a shell) and not waited
// for.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tv::platform::dialogs {

enum class OpenUrlError : std::uint8_t {
    NotWebLink,  // not an http or https link, or holds a control character
    Failed,      // the opener could not be started
};

// Whether `url` is an http or https link (scheme case-insensitive, a host
// present) without NUL, control characters or spaces.
bool is_web_link(std::string_view url);

// Opens a web link with the desktop's opener (`opener`, xdg-open unless a
// test gives another program). Other links are refused.
std::expected<void, OpenUrlError> open_url(std::string_view url, const char* opener = "xdg-open");

}  // namespace tv::platform::dialogs
