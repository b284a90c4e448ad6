#include "base/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/private_folder.h"

namespace tv::base {
namespace {

constexpr std::string_view kPartialPrefix = "tavrilo-partial";
constexpr std::size_t kNameMax = 255;  // NAME_MAX of the file systems we write to
constexpr std::size_t kUniquePart = 6;

// The longest start of `name` of at most `bytes` bytes that does not cut a
// UTF-8 sequence.
std::string_view name_head(std::string_view name, std::size_t bytes) {
    if (name.size() <= bytes) return name;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return name.substr(0, end);
}

// ".<name>.<stem><six letters or digits>", the stem saying which process
// writes it (base/private_folder.h), so that the partial file of a process
// that was killed can be told from that of one still saving. A long name is
// cut so that the whole stays within the file name limit.
std::string temporary_name(const std::filesystem::path& destination, const std::string& stem, unsigned attempt) {
    static std::atomic<std::uint64_t> counter{0};
    const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::uint64_t unique = counter.fetch_add(1, std::memory_order_relaxed) * 16 + attempt + (now >> 10) * 7919;
    std::string tail(kUniquePart, '0');
    for (char& c : tail) {
        c = "0123456789abcdefghijklmnopqrstuvwxyz"[unique % 36];
        unique /= 36;
    }
    const std::string name = destination.filename().string();
    const std::size_t room = kNameMax - (2 + stem.size() + kUniquePart);
    return fmt::format(".{}.{}{}", name_head(name, room), stem, tail);
}

// The destination name a partial file `entry` was written for, when it is
// one: the whole of `name`, or a start of it cut at the name limit.
bool is_partial_of(std::string_view entry, std::string_view name) {
    const std::string marker = fmt::format(".{}-", kPartialPrefix);
    const std::size_t at = entry.rfind(marker);
    if (!entry.starts_with('.') || at == std::string_view::npos || at < 1) return false;
    const std::string_view head = entry.substr(1, at - 1);
    if (head == name) return true;
    // Cut: a start of the name, and the partial name as long as the limit
    // allows less at most one cut UTF-8 sequence.
    return !head.empty() && name.starts_with(head) && entry.size() + 3 >= kNameMax;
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

    remove_ended_partial_files(target);
    const std::string stem = private_folder_stem(kPartialPrefix, this_process_stamp());
    for (unsigned attempt = 0; attempt < 16; ++attempt) {
        std::filesystem::path temporary = folder / temporary_name(target, stem, attempt);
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

std::size_t remove_ended_partial_files(const std::filesystem::path& destination) {
    const std::string name = destination.filename().string();
    if (name.empty()) return 0;
    std::filesystem::path folder = destination.parent_path();
    if (folder.empty()) folder = ".";
    const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return 0;
    DIR* dir = ::fdopendir(dir_fd);
    if (dir == nullptr) {
        ::close(dir_fd);
        return 0;
    }
    std::vector<std::string> ended;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view entry_name = entry->d_name;
        if (!is_partial_of(entry_name, name)) continue;
        const std::size_t at = entry_name.rfind(fmt::format(".{}-", kPartialPrefix));
        const auto maker = private_name_maker(entry_name.substr(at + 1), kPartialPrefix);
        if (maker && process_has_ended(*maker)) ended.emplace_back(entry_name);
    }
    std::size_t removed = 0;
    for (const std::string& entry_name : ended) {
        // Only this user's regular files: never a link, a folder or a file
        // someone else planted.
        struct stat st {};
        if (::fstatat(dir_fd, entry_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        if (::unlinkat(dir_fd, entry_name.c_str(), 0) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

}  // namespace tv::base
