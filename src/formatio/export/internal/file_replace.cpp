#include "formatio/export/internal/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace tv::formatio::internal {
namespace {

std::string failure(const char* what, const std::filesystem::path& path, int error) {
    return fmt::format("{} {}: {}", what, path.string(), std::strerror(error));
}

// The permissions a plain create would give: 0666 less the umask.
mode_t created_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

std::expected<void, std::string> replace_file(const std::filesystem::path& destination,
                                              std::span<const std::uint8_t> bytes) {
    std::filesystem::path folder = destination.parent_path();
    if (folder.empty()) folder = ".";
    std::string temporary = (folder / ("." + destination.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return std::unexpected(failure("cannot create a file in", folder, errno));
    auto abandon = [&](const char* what, int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return std::unexpected(failure(what, destination, error));
    };
    (void)::fchmod(fd, created_mode());
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return abandon("cannot write", errno);
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return abandon("cannot write", errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return std::unexpected(failure("cannot write", destination, error));
    }
    if (::rename(temporary.c_str(), destination.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return std::unexpected(failure("cannot replace", destination, error));
    }
    return {};
}

}  // namespace tv::formatio::internal
