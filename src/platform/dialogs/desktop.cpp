#include "platform/dialogs/desktop.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <thread>

extern char** environ;

namespace tv::platform::dialogs {
namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

}  // namespace

bool is_web_link(std::string_view url) {
    const bool has_control = std::any_of(url.begin(), url.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7f;
    });
    if (has_control) return false;
    std::string_view rest;
    if (starts_with_ignoring_case(url, "https://")) {
        rest = url.substr(8);
    } else if (starts_with_ignoring_case(url, "http://")) {
        rest = url.substr(7);
    } else {
        return false;
    }
    // A host must follow; "-" first would read as an option to some openers.
    return !rest.empty() && rest.front() != '/' && rest.front() != '-';
}

std::expected<void, OpenUrlError> open_url(std::string_view url, const char* opener) {
    if (!is_web_link(url)) return std::unexpected(OpenUrlError::NotWebLink);
    std::string link(url);
    std::string program(opener);
    char* argv[] = {program.data(), link.data(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
        return std::unexpected(OpenUrlError::Failed);
    }
    // The opener returns at once or runs the browser; reap it off the main
    // thread so that it leaves no zombie behind.
    std::thread([child] { waitpid(child, nullptr, 0); }).detach();
    return {};
}

}  // namespace tv::platform::dialogs
