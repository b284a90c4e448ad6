#pragma once

// Opening a file that must be a regular file, for reading.
//
// A name the user picks, or one a file names (a glTF buffer), may be a FIFO,
// a device or a folder. A plain open of a FIFO without writer blocks for
// good, and /dev/zero feeds bytes without end; so the open never blocks
// (O_NONBLOCK), anything but a regular file is refused, and the size on disk
// taken at the open is what a reader may read at most.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>

namespace tv::base {

// An open regular file, read-only and blocking again; closed on destruction.
class RegularFile {
public:
    RegularFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    RegularFile(RegularFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}
    RegularFile& operator=(RegularFile&&) = delete;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    int fd() const { return fd_; }
    // The size on disk when the file was opened.
    std::uint64_t size() const { return size_; }
    // Hands the descriptor over; the caller closes it.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
    std::uint64_t size_;
};

// Why a file could not be opened: the system's error number, or 0 when it
// opened but is not a regular file.
struct OpenFailure {
    int error_number = 0;
    bool not_regular() const { return error_number == 0; }
};

std::expected<RegularFile, OpenFailure> open_regular_file(const std::filesystem::path& path);

// "cannot open <path>: <reason>", the reason of a file that is not regular
// being "not a regular file".
std::string open_failure_text(const std::filesystem::path& path, OpenFailure failure);

// Reads up to `max_bytes` from the start of the file, retrying interrupted
// reads; fewer bytes only at the end of the file. Returns the count or -1
// with errno set.
std::int64_t read_prefix(const RegularFile& file, std::uint8_t* out, std::uint64_t max_bytes);

// The whole of a small regular file (a settings file): refused like
// open_regular_file, or with EFBIG when it holds more than `limit` bytes.
std::expected<std::string, OpenFailure> read_small_regular_file(const std::filesystem::path& path,
                                                                std::uint64_t limit);

}  // namespace tv::base
