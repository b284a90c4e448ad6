#include "base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <system_error>
#include <utility>

#include <fmt/format.h>

namespace tv::base {
namespace {

// A name nobody else is likely to pick; O_EXCL settles any collision.
std::string temporary_name(const std::filesystem::path& destination, unsigned attempt) {
    static std::atomic<std::uint64_t> counter{0};
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return fmt::format(".{}.{}-{}-{}-{}.tmp", destination.filename().string(), getpid(),
                       counter.fetch_add(1, std::memory_order_relaxed), static_cast<std::uint64_t>(now) & 0xffffff,
                       attempt);
}

int close_retrying(int fd) {
    // close() is not retried on EINTR on Linux: the descriptor is gone.
    return ::close(fd) == 0 ? 0 : errno;
}

}  // namespace

std::expected<AtomicFileWriter, int> AtomicFileWriter::create(const std::filesystem::path& destination,
                                                              LinkAtDestination links) {
    std::error_code ec;
    std::filesystem::path target = destination;
    if (links == LinkAtDestination::Follow && std::filesystem::is_symlink(destination, ec)) {
        target = std::filesystem::weakly_canonical(destination, ec);
        if (ec) return std::unexpected(ec.value());
    }
    if (target.filename().empty()) return std::unexpected(EISDIR);
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";

    // A link that is replaced passes on nothing: the new file gets the
    // umask's bits.
    struct stat old {};
    const bool has_old = ::lstat(target.c_str(), &old) == 0 && !S_ISLNK(old.st_mode);
    if (has_old && !S_ISREG(old.st_mode)) return std::unexpected(EISDIR);

    for (unsigned attempt = 0; attempt < 16; ++attempt) {
        std::filesystem::path temporary = folder / temporary_name(target, attempt);
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return std::unexpected(errno);
        }
        if (has_old) {
            // Best effort: a file we may not chmod keeps the umask's bits.
            (void)::fchmod(fd, old.st_mode & 07777);
        }
        return AtomicFileWriter(fd, std::move(temporary), std::move(target));
    }
    return std::unexpected(EEXIST);
}

AtomicFileWriter::AtomicFileWriter(AtomicFileWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      temporary_(std::move(other.temporary_)),
      destination_(std::move(other.destination_)) {
    other.temporary_.clear();
}

AtomicFileWriter::~AtomicFileWriter() { discard(); }

void AtomicFileWriter::discard() {
    if (fd_ >= 0) {
        (void)close_retrying(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        (void)::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

std::expected<void, int> AtomicFileWriter::write(std::string_view bytes) {
    if (fd_ < 0) return std::unexpected(EBADF);
    return write_all(fd_, bytes);
}

std::expected<void, int> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::expected<void, int> AtomicFileWriter::commit() {
    if (fd_ < 0 || temporary_.empty()) return std::unexpected(EBADF);
    if (::fsync(fd_) != 0) {
        const int error = errno;
        discard();
        return std::unexpected(error);
    }
    const int close_error = close_retrying(fd_);
    fd_ = -1;
    if (close_error != 0) {
        discard();
        return std::unexpected(close_error);
    }
    if (::rename(temporary_.c_str(), destination_.c_str()) != 0) {
        const int error = errno;
        discard();
        return std::unexpected(error);
    }
    temporary_.clear();
    // Make the rename itself durable; a folder that refuses is not an error
    // of the save (the data is already on disk).
    std::filesystem::path folder = destination_.parent_path();
    if (folder.empty()) folder = ".";
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        (void)::close(dir);
    }
    return {};
}

std::expected<void, int> replace_file(const std::filesystem::path& destination, std::string_view bytes,
                                      LinkAtDestination links) {
    auto writer = AtomicFileWriter::create(destination, links);
    if (!writer) return std::unexpected(writer.error());
    if (auto written = writer->write(bytes); !written) return written;
    return writer->commit();
}

}  // namespace tv::base
