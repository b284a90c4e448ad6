#include "base/system_error.h"

#include <unistd.h>

#include <array>
#include <cstring>

#include <fmt/format.h>

namespace tv::base {

std::string system_error_reason(int error_number) {
    // The GNU strerror_r: returns either `buffer` or a static text, and never
    // shares a buffer with another thread (plain strerror may).
    std::array<char, 256> buffer{};
    return ::strerror_r(error_number, buffer.data(), buffer.size());
}

std::string system_error_text(std::string_view operation, std::string_view path, int error_number) {
    if (path.empty()) return fmt::format("cannot {}: {}", operation, system_error_reason(error_number));
    return fmt::format("cannot {} {}: {}", operation, path, system_error_reason(error_number));
}

std::string descriptor_error_text(std::string_view operation, int fd, int error_number) {
    std::array<char, 4096> target{};
    const std::string link = fmt::format("/proc/self/fd/{}", fd);
    const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    // A full buffer may be a cut path: better the descriptor than a wrong name.
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) {
        return system_error_text(operation, fmt::format("descriptor {}", fd), error_number);
    }
    return system_error_text(operation, std::string_view(target.data(), static_cast<std::size_t>(n)), error_number);
}

}  // namespace tv::base
