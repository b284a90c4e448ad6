// Private temporary folders: names that identify the maker, and removal
// that works on descriptors so that no path component is ever followed
// through a link once the folder has been checked.

#include "base/private_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace tv::base {
namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// The folders this code makes are two levels deep; a deeper tree was not
// made by it, and a bound keeps the recursion's stack small.
constexpr int kMaxDepth = 16;
constexpr std::size_t kRandomPart = 6;  // mkdtemp's XXXXXX

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

std::optional<std::uint64_t> parse_number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// Field 22 of /proc/<pid>/stat (starttime). The command name in field 2 may
// hold spaces and parentheses, so the fields are counted from its last ')'.
std::optional<std::uint64_t> start_ticks_of(const std::string& stat_path) {
    Fd fd(::open(stat_path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    std::array<char, 2048> buffer{};
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const ssize_t n = ::read(fd.get(), buffer.data() + filled, buffer.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        filled += static_cast<std::size_t>(n);
    }
    const std::string_view text(buffer.data(), filled);
    const std::size_t close = text.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    // After the name: field 3 (state) is the first, starttime the 20th.
    std::size_t at = close + 1;
    for (int field = 3;; ++field) {
        while (at < text.size() && text[at] == ' ') ++at;
        const std::size_t end = std::min(text.find(' ', at), text.size());
        if (at >= end) return std::nullopt;
        if (field == 22) return parse_number(text.substr(at, end - at));
        at = end;
    }
}

// The inode in "pid:[4026531836]".
std::uint64_t own_pid_namespace() {
    std::array<char, 64> target{};
    const ssize_t n = ::readlink("/proc/self/ns/pid", target.data(), target.size() - 1);
    if (n <= 0) return 0;
    const std::string_view text(target.data(), static_cast<std::size_t>(n));
    const std::size_t open = text.find('[');
    const std::size_t close = text.rfind(']');
    if (open == std::string_view::npos || close == std::string_view::npos || close <= open) return 0;
    return parse_number(text.substr(open + 1, close - open - 1)).value_or(0);
}

// The maker recorded in a folder name, when the name is exactly one that
// make_private_folder gives with `prefix`.
std::optional<ProcessStamp> maker_of(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix) || name.size() <= prefix.size() || name[prefix.size()] != '-') return std::nullopt;
    name.remove_prefix(prefix.size() + 1);
    std::array<std::uint64_t, 3> numbers{};
    for (std::uint64_t& number : numbers) {
        const std::size_t dash = name.find('-');
        if (dash == std::string_view::npos) return std::nullopt;
        const auto value = parse_number(name.substr(0, dash));
        if (!value) return std::nullopt;
        number = *value;
        name.remove_prefix(dash + 1);
    }
    if (name.size() != kRandomPart) return std::nullopt;
    for (char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0) return std::nullopt;
    }
    if (numbers[0] == 0 || numbers[0] > static_cast<std::uint64_t>(INT_MAX)) return std::nullopt;
    return ProcessStamp{static_cast<std::int64_t>(numbers[0]), numbers[1], numbers[2]};
}

// True only when the maker is known to be gone: no process has its id, or
// the one that has it started at another time (the id was reused).
bool has_ended(const ProcessStamp& maker, const ProcessStamp& self) {
    if (maker.pid_namespace != self.pid_namespace) return false;
    const auto pid = static_cast<pid_t>(maker.pid);
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    // It exists (EPERM too: someone else's process).
    if (maker.start_ticks == 0) return false;
    const auto started = start_ticks_of(fmt::format("/proc/{}/stat", pid));
    return started && *started != maker.start_ticks;
}

std::vector<std::string> names_in(int dir_fd) {
    std::vector<std::string> names;
    const int listed = ::dup(dir_fd);
    if (listed < 0) return names;
    DIR* dir = ::fdopendir(listed);
    if (dir == nullptr) {
        ::close(listed);
        return names;
    }
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

// Empties an open folder: links and files are unlinked, folders emptied
// through their own descriptors and removed.
void remove_content(int dir_fd, int depth) {
    for (const std::string& name : names_in(dir_fd)) {
        struct stat st {};
        if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(st.st_mode)) {
            ::unlinkat(dir_fd, name.c_str(), 0);
            continue;
        }
        if (depth >= kMaxDepth) continue;
        Fd child(::openat(dir_fd, name.c_str(), kDirFlags));
        if (!child.valid()) continue;
        remove_content(child.get(), depth + 1);
        ::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR);
    }
}

// Removes `name` in the open folder `parent_fd` with its content, when it is
// a directory of this user's and stays the one that was checked.
bool remove_owned_folder_at(int parent_fd, const std::string& name) {
    struct stat seen {};
    if (::fstatat(parent_fd, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISDIR(seen.st_mode) || seen.st_uid != ::geteuid()) return false;
    Fd folder(::openat(parent_fd, name.c_str(), kDirFlags));
    struct stat opened {};
    if (!folder.valid() || ::fstat(folder.get(), &opened) != 0 || opened.st_dev != seen.st_dev ||
        opened.st_ino != seen.st_ino) {
        return false;
    }
    remove_content(folder.get(), 0);
    return ::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) == 0;
}

}  // namespace

std::filesystem::path temporary_folder() {
    const char* tmpdir = std::getenv("TMPDIR");
    return (tmpdir != nullptr && tmpdir[0] != '\0') ? std::filesystem::path(tmpdir) : std::filesystem::path("/tmp");
}

ProcessStamp this_process_stamp() {
    return {::getpid(), start_ticks_of("/proc/self/stat").value_or(0), own_pid_namespace()};
}

std::optional<ProcessStamp> private_name_maker(std::string_view name, std::string_view prefix) {
    return maker_of(name, prefix);
}

bool process_has_ended(const ProcessStamp& maker) { return has_ended(maker, this_process_stamp()); }

std::string private_folder_stem(std::string_view prefix, const ProcessStamp& stamp) {
    return fmt::format("{}-{}-{}-{}-", prefix, stamp.pid, stamp.start_ticks, stamp.pid_namespace);
}

std::expected<std::filesystem::path, int> make_private_folder(const std::filesystem::path& parent,
                                                              std::string_view prefix) {
    std::string pattern = (parent / (private_folder_stem(prefix, this_process_stamp()) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(errno);
    return std::filesystem::path(std::move(pattern));
}

void remove_private_folder(const std::filesystem::path& folder) {
    const std::string name = folder.filename().string();
    if (name.empty() || name == "." || name == "..") return;
    const std::filesystem::path parent = folder.has_parent_path() ? folder.parent_path() : ".";
    Fd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent_fd.valid()) remove_owned_folder_at(parent_fd.get(), name);
}

namespace {

// Removes the folders in `parent` named with `prefix` whose maker `chosen`
// picks; how many.
template <class Chosen>
std::size_t remove_folders_of(const std::filesystem::path& parent, std::string_view prefix, Chosen&& chosen) {
    Fd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent_fd.valid()) return 0;
    std::size_t removed = 0;
    for (const std::string& name : names_in(parent_fd.get())) {
        const std::optional<ProcessStamp> maker = maker_of(name, prefix);
        if (maker && chosen(*maker) && remove_owned_folder_at(parent_fd.get(), name)) ++removed;
    }
    return removed;
}

}  // namespace

std::size_t sweep_ended_private_folders(const std::filesystem::path& parent, std::string_view prefix) {
    const ProcessStamp self = this_process_stamp();
    return remove_folders_of(parent, prefix, [&](const ProcessStamp& maker) { return has_ended(maker, self); });
}

std::size_t remove_own_private_folders(const std::filesystem::path& parent, std::string_view prefix) {
    const ProcessStamp self = this_process_stamp();
    return remove_folders_of(parent, prefix, [&](const ProcessStamp& maker) { return maker == self; });
}

// ---------------------------------------------------------------------------
// [PrivateFolder]

std::expected<PrivateFolder, int> PrivateFolder::make(std::string_view prefix) {
    auto made = make_private_folder(temporary_folder(), prefix);
    if (!made) return std::unexpected(made.error());
    return PrivateFolder(std::move(*made), ::getpid());
}

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})), maker_(other.maker_) {}

PrivateFolder& PrivateFolder::operator=(PrivateFolder&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::exchange(other.path_, {});
        maker_ = other.maker_;
    }
    return *this;
}

PrivateFolder::~PrivateFolder() { remove(); }

void PrivateFolder::remove() {
    if (!path_.empty() && ::getpid() == maker_) remove_private_folder(path_);
    path_.clear();
}

}  // namespace tv::base
