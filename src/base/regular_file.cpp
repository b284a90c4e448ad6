/*
 * Opens a path, checks what was opened and reads it. open_regular_file takes the type and the size
 * from the descriptor, not the path, so a rename in between cannot swap the file checked for the
 * file read. read_small_regular_file builds on it and fills its string through read_prefix.
 * Failures travel as OpenFailure, which open_failure_text words.
 */
#include "base/regular_file.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/system_error.h"

namespace tv::base {

RegularFile::~RegularFile() {
    // The descriptor is -1 after a move or release(), and then there is nothing to close.
    if (fd_ >= 0) ::close(fd_);
}

std::expected<RegularFile, OpenFailure> open_regular_file(const std::filesystem::path& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(OpenFailure{errno});
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved first, because close may overwrite errno.
        const int code = errno;
        ::close(fd);
        return std::unexpected(OpenFailure{code});
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        // The default error number 0 is what marks "not regular".
        return std::unexpected(OpenFailure{});
    }
    // Reads of a regular file never wait anyway; blocking again keeps them
    // from reporting EAGAIN on file systems that honour the flag.
    if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return RegularFile(fd, static_cast<std::uint64_t>(st.st_size));
}

std::string open_failure_text(const std::filesystem::path& path, OpenFailure failure) {
    if (failure.not_regular()) return "cannot open " + path.string() + ": not a regular file";
    return system_error_text("open", path.string(), failure.error_number);
}

std::int64_t read_prefix(const RegularFile& file, std::uint8_t* out, std::uint64_t max_bytes) {
    std::uint64_t done = 0;
    while (done < max_bytes) {
        // One read may return less than asked, so the loop continues behind the bytes already
        // stored.
        const ssize_t got = ::read(file.fd(), out + done, max_bytes - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<std::uint64_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

std::expected<std::string, OpenFailure> read_small_regular_file(const std::filesystem::path& path,
                                                                std::uint64_t limit) {
    auto file = open_regular_file(path);
    if (!file) return std::unexpected(file.error());
    // Checked before the string is allocated, so an oversized file costs no memory.
    if (file->size() > limit) return std::unexpected(OpenFailure{EFBIG});
    std::string text(static_cast<std::size_t>(file->size()), '\0');
    // Bytes appended since the open are not read: the string's size is the cap.
    const std::int64_t read = read_prefix(*file, reinterpret_cast<std::uint8_t*>(text.data()), text.size());
    if (read < 0) return std::unexpected(OpenFailure{errno});
    text.resize(static_cast<std::size_t>(read));  // shrank while reading
    return text;
}

}  // namespace tv::base
