// The private snapshot folder: creation with mkdtemp, descriptor-relative
// access without following links, and removal of exactly what was made.

#include "document/history/snapshot_store.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <new>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <fmt/format.h>

#include "base/log.h"
#include "base/private_folder.h"
#include "base/system_error.h"
#include "codec/xxh3.h"

namespace tv::document {

namespace {

// Keeps snapshot files and shared data in one private folder and tracks them in memory by device
// and inode. The maps folders_ and shared_ are the record of what belongs to the store; the disk
// is checked against them before something is read, replaced or removed. An entry goes through
// create_folder, then create_file and seal_file or share, and ends with remove_folder, which also
// gives up its shared references. Public members that use the maps take mutex_ once, and the
// helpers ending in _locked expect it to be held, since the mutex is not recursive.
constexpr std::string_view kSharedFolder = "shared";
constexpr std::string_view kFolderPrefix = "tavrilo-history";
// O_NOFOLLOW with O_DIRECTORY makes the open fail when the last path component is a symbolic link
// or not a directory, so a swapped name is refused by the open itself.
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

DocumentError error(DocumentErrorKind kind, std::string detail = {}) { return {kind, {}, std::move(detail)}; }

// Both read errno: call them right after the failed call.
DocumentError permission_denied(std::string_view operation, const std::filesystem::path& path) {
    return error(DocumentErrorKind::FileSystemPermissionDenied,
                 base::system_error_text(operation, path.native(), errno));
}

// The private folder could not be made or opened: the kind says what the
// user can do about it (a folder that is not there is no permission
// problem), the detail names the folder and the system's reason.
DocumentError folder_failed(std::string_view operation, const std::filesystem::path& path) {
    // Saved first, because building the error text may itself change errno.
    const int number = errno;
    DocumentErrorKind kind = DocumentErrorKind::FileWriteFailed;
    switch (number) {
        case EACCES:
        case EPERM:
        case EROFS: kind = DocumentErrorKind::FileSystemPermissionDenied; break;
        case ENOENT:
        case ENOTDIR: kind = DocumentErrorKind::FileNotFound; break;
        case ENOSPC:
        case EDQUOT: kind = DocumentErrorKind::NoSpaceLeft; break;
        default: break;
    }
    return error(kind, base::system_error_text(operation, path.native(), number));
}

DocumentError write_failed(std::string_view operation, const std::filesystem::path& path) {
    return error(DocumentErrorKind::FileWriteFailed, base::system_error_text(operation, path.native(), errno));
}

// A single path component that cannot leave the folder it names a child of.
bool is_plain_name(std::string_view name) {
    // The NUL check matters because names are later passed as C strings: a name of 'a', NUL, 'b'
    // would reach the system as just "a" while the maps hold all three characters.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// Reads an open file to its end, refusing more than `max_bytes`.
std::optional<std::vector<std::uint8_t>> read_all(int fd, std::uint64_t max_bytes) {
    // The size from fstat is a first guess only; the loop reads until read() returns 0. For a
    // 10-byte file with a large limit, the buffer starts at 10, fills, grows to 65546, gets 0 from
    // the next read and is trimmed back to 10.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const auto announced = static_cast<std::uint64_t>(st.st_size);
    if (announced > max_bytes) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.resize(static_cast<std::size_t>(announced));
    std::size_t filled = 0;
    for (;;) {
        if (filled == out.size()) {
            // The file may have grown since fstat; keep reading in steps.
            if (out.size() >= max_bytes) {
                // At the limit, a one-byte read tells a file that ends exactly there from a longer
                // one. With max_bytes 100, a 100-byte file gives 0 and is accepted; one that has
                // grown to 101 bytes gives 1 and is refused.
                std::uint8_t probe = 0;
                ssize_t n = ::read(fd, &probe, 1);
                if (n < 0 && errno == EINTR) continue;
                if (n == 0) break;
                return std::nullopt;
            }
            out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(max_bytes, out.size() + 65536)));
        }
        ssize_t n = ::read(fd, out.data() + filled, out.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    out.resize(filled);
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// [UniqueFd, SharedKey]

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // Without this check, assigning an object to itself would close the descriptor it is meant to
    // keep.
    if (this != &other) {
        close();
        fd_ = other.release();
    }
    return *this;
}

UniqueFd::~UniqueFd() { close(); }

bool UniqueFd::close() {
    if (fd_ < 0) return true;
    // fd_ is cleared before the system call, so a later close() or the destructor cannot close the
    // same number again, which might by then belong to another file. Closing an empty object
    // counts as success.
    int fd = release();
    // On Linux the descriptor is released even when close() reports EINTR.
    return ::close(fd) == 0;
}

// Gives 32 hexadecimal digits, used as the file name under the shared folder. The fixed width
// keeps names distinct: without padding, high 0x1 with low 0x23 and high 0x12 with low 0x3 would
// both become "123".
std::string SharedKey::hex() const { return fmt::format("{:016x}{:016x}", high, low); }

// Hashes the bytes, then their length, then the kind, in that order. The kind gives equal bytes
// stored for different purposes separate keys. Length and kind are hashed in their in-memory form,
// so changing their type or order changes the keys.
SharedKey shared_key_of(std::uint32_t kind, std::span<const std::uint8_t> bytes) {
    codec::Xxh3 state(codec::Xxh3::Width::Bits128);
    state.update(bytes);
    const std::uint64_t length = bytes.size();
    state.update(&length, sizeof length);
    state.update(&kind, sizeof kind);
    const codec::Xxh3::Digest128 h = state.digest128();
    return {h.high, h.low};
}

// ---------------------------------------------------------------------------
// [Creation]

std::expected<std::shared_ptr<SnapshotStore>, DocumentError> SnapshotStore::create(
    const std::filesystem::path& parent) {
    auto made = base::make_private_folder(parent, kFolderPrefix);
    if (!made) {
        // folder_failed reads errno, so the error code returned by the folder helper is put there
        // first.
        errno = made.error();
        return std::unexpected(folder_failed("create a private folder in", parent));
    }
    const std::string path = made->string();
    int fd = ::open(path.c_str(), kDirFlags);
    if (fd < 0) {
        // The error is built before rmdir, which could overwrite errno.
        DocumentError e = folder_failed("open", path);
        ::rmdir(path.c_str());
        return std::unexpected(e);
    }
    return std::shared_ptr<SnapshotStore>(new SnapshotStore(fd, path));
}

std::shared_ptr<SnapshotStore> SnapshotStore::process_store() {
    return process_holder().store;
}

DocumentError SnapshotStore::process_store_error() {
    const ProcessHolder& holder = process_holder();
    if (holder.store) return error(DocumentErrorKind::FileSystemPermissionDenied, "no snapshot store");
    return holder.failure;
}

// Runs once, on the first call of process_holder(). A failure is kept in failure and not tried
// again, so process_store() stays null for the rest of the process. The process id is noted for
// the destructor to compare.
SnapshotStore::ProcessHolder::ProcessHolder() : maker(::getpid()) {
    auto made = create(base::temporary_folder());
    if (made) {
        store = std::move(*made);
        return;
    }
    failure = std::move(made.error());
    base::log_error("Undo history cannot be kept: {}", failure.detail);
}

SnapshotStore::ProcessHolder::~ProcessHolder() {
    // After a fork the child holds a copy of this object but has another process id, so its exit
    // skips the removal. In the maker, the store is emptied here even if other shared pointers
    // still hold it; their later calls find empty maps.
    if (store && ::getpid() == maker) store->remove_all();
}

SnapshotStore::ProcessHolder& SnapshotStore::process_holder() {
    static ProcessHolder holder;
    return holder;
}

std::size_t SnapshotStore::remove_ended_stores() {
    return base::sweep_ended_private_folders(base::temporary_folder(), kFolderPrefix);
}

std::size_t SnapshotStore::remove_own_stores() {
    return base::remove_own_private_folders(base::temporary_folder(), kFolderPrefix);
}

SnapshotStore::~SnapshotStore() {
    // Runs before the root descriptor is closed, since the removal works relative to it. A second
    // run after the process holder's is harmless: the maps are empty and the path no longer names
    // the folder.
    remove_all();
    if (root_fd_ >= 0) ::close(root_fd_);
}

// ---------------------------------------------------------------------------
// [Entry folders]

std::expected<UniqueFd, DocumentError> SnapshotStore::open_folder_locked(const Folder& folder,
                                                                         std::string_view id) const {
    // The identity is checked with fstat on the opened descriptor, not on the path. Callers then
    // work relative to that same descriptor, so renaming or replacing the folder afterwards cannot
    // redirect them.
    UniqueFd fd(::openat(root_fd_, std::string(id).c_str(), kDirFlags));
    if (!fd.valid()) return std::unexpected(write_failed("open", root_ / id));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || NodeId{st.st_dev, st.st_ino} != folder.node) {
        return std::unexpected(error(DocumentErrorKind::FileWriteFailed, "entry folder replaced"));
    }
    return fd;
}

base::Status<DocumentError> SnapshotStore::create_folder(std::string_view id) {
    // The shared folder sits beside the entry folders, so an entry with its name would mix its
    // files with the shared data.
    if (!is_plain_name(id) || id == kSharedFolder) {
        return std::unexpected(error(DocumentErrorKind::FileSystemPermissionDenied, "bad entry id"));
    }
    std::lock_guard lock(mutex_);
    // A known id succeeds only while its folder on disk is still the recorded one. The helper's
    // error kind is replaced, so that this method reports one kind for every failure.
    if (auto it = folders_.find(std::string(id)); it != folders_.end()) {
        auto fd = open_folder_locked(it->second, id);
        if (!fd) return std::unexpected(error(DocumentErrorKind::FileSystemPermissionDenied, fd.error().detail));
        return {};
    }
    const std::string name(id);
    // mkdirat fails on anything already there, links included: a name the
    // store did not make is never taken over.
    if (::mkdirat(root_fd_, name.c_str(), 0700) != 0) return std::unexpected(permission_denied("create", root_ / name));
    // Opened without following links and then measured with fstat, so the recorded identity is
    // that of a real directory. The folder enters folders_ only after this; on failure the new
    // directory is removed again and no record remains.
    UniqueFd fd(::openat(root_fd_, name.c_str(), kDirFlags));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
        DocumentError e = permission_denied("open", root_ / name);
        ::unlinkat(root_fd_, name.c_str(), AT_REMOVEDIR);
        return std::unexpected(e);
    }
    folders_.emplace(name, Folder{.node = {st.st_dev, st.st_ino}});
    return {};
}

bool SnapshotStore::has_folder(std::string_view id) const {
    std::lock_guard lock(mutex_);
    auto it = folders_.find(std::string(id));
    return it != folders_.end() && open_folder_locked(it->second, id).has_value();
}

void SnapshotStore::remove_folder(std::string_view id) {
    std::lock_guard lock(mutex_);
    remove_folder_locked(id);
}

// Takes the record out of the map first, so the entry is forgotten whatever happens on disk. Files
// are unlinked only while their name still leads to the recorded inode. An unknown id does
// nothing.
void SnapshotStore::remove_folder_locked(std::string_view id) {
    auto it = folders_.find(std::string(id));
    if (it == folders_.end()) return;
    Folder folder = std::move(it->second);
    folders_.erase(it);
    if (auto fd = open_folder_locked(folder, id)) {
        for (const auto& [name, file] : folder.files) {
            struct stat st {};
            if (::fstatat(fd->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                NodeId{st.st_dev, st.st_ino} == file.node) {
                ::unlinkat(fd->get(), name.c_str(), 0);
            }
        }
        // Fails, and leaves the folder, when anything foreign is left in it.
        ::unlinkat(root_fd_, std::string(id).c_str(), AT_REMOVEDIR);
    }
    // Stands outside the check above, so the references are given up even when the folder can no
    // longer be opened. The list has one element per share() call: an entry that shared the same
    // key twice releases it twice.
    for (const SharedKey& key : folder.shared) release_shared_locked(key);
}

// Walks the tree with a stack of open descriptors instead of recursion, holding the mutex
// throughout. Entries that vanish or cannot be examined are left out, so the result is a best
// effort once the top folder has been opened.
std::expected<std::uint64_t, DocumentError> SnapshotStore::measure_folder(std::string_view id) const {
    std::lock_guard lock(mutex_);
    auto it = folders_.find(std::string(id));
    if (it == folders_.end()) return std::unexpected(error(DocumentErrorKind::FileWriteFailed, "no folder"));
    auto top = open_folder_locked(it->second, id);
    if (!top) return std::unexpected(top.error());

    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t total = 0;
    std::vector<UniqueFd> stack;
    stack.push_back(std::move(*top));
    while (!stack.empty()) {
        UniqueFd folder = std::move(stack.back());
        stack.pop_back();
        DIR* dir = ::fdopendir(folder.get());
        if (dir == nullptr) continue;  // a folder that cannot be listed is skipped
        // The descriptor now has one owner; without the release, both closedir and the destructor
        // of UniqueFd would close it.
        folder.release();              // now owned by dir
        while (dirent* e = ::readdir(dir)) {
            std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            struct stat st {};
            if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                UniqueFd child(::openat(::dirfd(dir), e->d_name, kDirFlags));
                if (child.valid()) stack.push_back(std::move(child));
            } else if (S_ISREG(st.st_mode)) {
                const auto size = static_cast<std::uint64_t>(st.st_size);
                // Compares before adding, because the unsigned sum would wrap round. With total at
                // kMax - 10 and a size of 20, 20 > 10 holds and the total becomes kMax instead of
                // 9.
                total = size > kMax - total ? kMax : total + size;
            }
        }
        ::closedir(dir);
    }
    return total;
}

// ---------------------------------------------------------------------------
// [Files]

std::expected<UniqueFd, DocumentError> SnapshotStore::create_file(std::string_view id, std::string_view name) {
    if (!is_plain_name(name)) return std::unexpected(error(DocumentErrorKind::FileWriteFailed, "bad file name"));
    std::lock_guard lock(mutex_);
    auto it = folders_.find(std::string(id));
    if (it == folders_.end()) return std::unexpected(error(DocumentErrorKind::FileWriteFailed, "no folder"));
    Folder& folder = it->second;
    auto dir = open_folder_locked(folder, id);
    if (!dir) return std::unexpected(dir.error());
    const std::string file(name);

    struct stat st {};
    if (::fstatat(dir->get(), file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        auto known = folder.files.find(file);
        // A name in use is given up only if the store recorded it, it is a regular file, and its
        // inode matches. A file put there under a recorded name by something else fails the last
        // test and is left alone.
        if (known == folder.files.end() || !S_ISREG(st.st_mode) || known->second.node != NodeId{st.st_dev, st.st_ino}) {
            return std::unexpected(error(DocumentErrorKind::FileWriteFailed, "a foreign file is in the way"));
        }
        if (::unlinkat(dir->get(), file.c_str(), 0) != 0)
            return std::unexpected(write_failed("remove", root_ / id / file));
        // Dropped together with the file, so a failure to create the new one leaves no record with
        // the old digest.
        folder.files.erase(known);
    }
    // O_EXCL makes the call fail if the name has been taken again since the check above.
    UniqueFd fd(::openat(dir->get(), file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) return std::unexpected(write_failed("create", root_ / id / file));
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(write_failed("stat", root_ / id / file));
    // The new record has no digest, so read_file refuses the file until seal_file is called, also
    // when it replaces a sealed one.
    folder.files.insert_or_assign(file, File{.node = {st.st_dev, st.st_ino}});
    return fd;
}

std::optional<std::vector<std::uint8_t>> SnapshotStore::read_file(std::string_view id, std::string_view name,
                                                                  std::uint64_t max_bytes) const {
    std::lock_guard lock(mutex_);
    auto it = folders_.find(std::string(id));
    if (it == folders_.end()) return std::nullopt;
    auto known = it->second.files.find(name);
    // Unsealed files are refused before the disk is touched.
    if (known == it->second.files.end() || !known->second.digest) return std::nullopt;
    auto dir = open_folder_locked(it->second, id);
    if (!dir) return std::nullopt;
    UniqueFd fd(::openat(dir->get(), std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || NodeId{st.st_dev, st.st_ino} != known->second.node) {
        return std::nullopt;
    }
    auto bytes = read_all(fd.get(), max_bytes);
    // The digest is computed over the whole content just read, and must equal the one given to
    // seal_file, so that function needs an XXH3-64 value of the raw file bytes.
    if (!bytes || XXH3_64bits(bytes->data(), bytes->size()) != *known->second.digest) return std::nullopt;
    return bytes;
}

// Only notes the digest in memory; the file is not read or compared here. An unknown entry or file
// is ignored, for example when the folder was removed between writing and sealing.
void SnapshotStore::seal_file(std::string_view id, std::string_view name, std::uint64_t digest) {
    std::lock_guard lock(mutex_);
    auto it = folders_.find(std::string(id));
    if (it == folders_.end()) return;
    auto known = it->second.files.find(name);
    if (known != it->second.files.end()) known->second.digest = digest;
}

// Checks presence and identity but not the digest, so it can be true for an unsealed file that
// read_file still refuses.
bool SnapshotStore::has_file(std::string_view id, std::string_view name) const {
    std::lock_guard lock(mutex_);
    auto it = folders_.find(std::string(id));
    if (it == folders_.end()) return false;
    auto known = it->second.files.find(name);
    if (known == it->second.files.end()) return false;
    auto dir = open_folder_locked(it->second, id);
    struct stat st {};
    return dir && ::fstatat(dir->get(), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           NodeId{st.st_dev, st.st_ino} == known->second.node;
}

// ---------------------------------------------------------------------------
// [Shared data]

std::expected<UniqueFd, DocumentError> SnapshotStore::open_shared_folder_locked(bool create) {
    const std::string name(kSharedFolder);
    if (!shared_folder_) {
        if (!create) return std::unexpected(error(DocumentErrorKind::FileWriteFailed, "no shared folder"));
        if (::mkdirat(root_fd_, name.c_str(), 0700) != 0) return std::unexpected(write_failed("create", root_ / name));
        UniqueFd fd(::openat(root_fd_, name.c_str(), kDirFlags));
        struct stat st {};
        if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
            DocumentError e = write_failed("open", root_ / name);
            ::unlinkat(root_fd_, name.c_str(), AT_REMOVEDIR);
            return std::unexpected(e);
        }
        shared_folder_ = NodeId{st.st_dev, st.st_ino};
        return fd;
    }
    UniqueFd fd(::openat(root_fd_, name.c_str(), kDirFlags));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || NodeId{st.st_dev, st.st_ino} != *shared_folder_) {
        return std::unexpected(error(DocumentErrorKind::FileWriteFailed, "shared folder replaced"));
    }
    return fd;
}

// First half of share(), which holds the mutex from here through the write callback to
// finish_shared_locked; the callback must therefore not call members that lock this store. For a
// known key the returned descriptor is empty on purpose: it tells the second half that nothing was
// written.
std::expected<UniqueFd, DocumentError> SnapshotStore::begin_shared_locked(std::string_view id, const SharedKey& key,
                                                                          bool& already_there) {
    if (folders_.find(std::string(id)) == folders_.end()) {
        return std::unexpected(error(DocumentErrorKind::FileWriteFailed, "no folder"));
    }
    if (shared_.contains(key)) {
        already_there = true;
        return UniqueFd();
    }
    auto dir = open_shared_folder_locked(true);
    if (!dir) return std::unexpected(dir.error());
    // The key is not yet in shared_, so data that is still being written cannot be found by
    // read_shared.
    UniqueFd fd(::openat(dir->get(), key.hex().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) return std::unexpected(write_failed("create", root_ / kSharedFolder / key.hex()));
    return fd;
}

base::Status<DocumentError> SnapshotStore::finish_shared_locked(std::string_view id, const SharedKey& key, UniqueFd fd,
                                                                bool written) {
    // Looked up without a check: begin_shared_locked found the folder under the same lock, so it
    // is still there.
    Folder& folder = folders_.find(std::string(id))->second;
    if (fd.valid()) {
        struct stat st {};
        // The identity has to be taken while the descriptor is open. It goes into the record on
        // success and picks out the file to delete on failure.
        const bool have_node = ::fstat(fd.get(), &st) == 0;
        const bool closed = fd.close();
        if (!written || !have_node || !closed) {
            if (have_node) {
                if (auto dir = open_shared_folder_locked(false)) {
                    struct stat now {};
                    const std::string name = key.hex();
                    if (::fstatat(dir->get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                        now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
                        ::unlinkat(dir->get(), name.c_str(), 0);
                    }
                }
            }
            return std::unexpected(error(DocumentErrorKind::FileWriteFailed, "shared write failed"));
        }
        // Starts at 0 because the increment below serves both new and known data. The first share
        // takes the count from 0 to 1; a second entry with the same key skips this block and takes
        // it to 2.
        shared_.emplace(key, Shared{.node = {st.st_dev, st.st_ino}, .references = 0});
    }
    ++shared_.at(key).references;
    folder.shared.push_back(key);
    return {};
}

void SnapshotStore::release_shared_locked(const SharedKey& key) {
    auto it = shared_.find(key);
    if (it == shared_.end()) return;
    if (--it->second.references > 0) return;
    // Copied before the erase, which ends the life of the record. The file goes with its last
    // reference: a count of 2 drops to 1 and returns above, and the next release reaches 0 and
    // comes here.
    const NodeId node = it->second.node;
    shared_.erase(it);
    if (auto dir = open_shared_folder_locked(false)) {
        struct stat st {};
        const std::string name = key.hex();
        if (::fstatat(dir->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            NodeId{st.st_dev, st.st_ino} == node) {
            ::unlinkat(dir->get(), name.c_str(), 0);
        }
    }
}

std::optional<std::vector<std::uint8_t>> SnapshotStore::read_shared(const SharedKey& key,
                                                                    std::uint64_t max_bytes) const {
    std::lock_guard lock(mutex_);
    auto it = shared_.find(key);
    // shared_folder_ is tested here because it is dereferenced below. The folder check is written
    // out since open_shared_folder_locked is not a const member.
    if (it == shared_.end() || !shared_folder_) return std::nullopt;
    UniqueFd dir(::openat(root_fd_, std::string(kSharedFolder).c_str(), kDirFlags));
    struct stat st {};
    if (!dir.valid() || ::fstat(dir.get(), &st) != 0 || NodeId{st.st_dev, st.st_ino} != *shared_folder_) {
        return std::nullopt;
    }
    UniqueFd fd(::openat(dir.get(), key.hex().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || NodeId{st.st_dev, st.st_ino} != it->second.node) {
        return std::nullopt;
    }
    return read_all(fd.get(), max_bytes);
}

std::size_t SnapshotStore::shared_count() const {
    std::lock_guard lock(mutex_);
    return shared_.size();
}

// ---------------------------------------------------------------------------
// [Removal of everything]

void SnapshotStore::remove_all() {
    std::lock_guard lock(mutex_);
    while (!folders_.empty()) {
        // A copy is needed: remove_folder_locked erases the map element that holds this string and
        // still uses the id afterwards.
        const std::string id = folders_.begin()->first;
        remove_folder_locked(id);
    }
    // Whatever is left has no entry referencing it.
    while (!shared_.empty()) {
        const SharedKey key = shared_.begin()->first;
        // Set to 1 so that the decrement in release_shared_locked reaches 0 and removes the file,
        // whatever the count was. The key is copied above because that call erases the element and
        // then needs the key for the file name.
        shared_.begin()->second.references = 1;
        release_shared_locked(key);
    }
    if (shared_folder_) {
        // Only checks that the name still leads to the store's own folder. The removal then
        // succeeds only if the folder is empty, so foreign files in it survive.
        if (open_shared_folder_locked(false)) {
            ::unlinkat(root_fd_, std::string(kSharedFolder).c_str(), AT_REMOVEDIR);
        }
        shared_folder_.reset();
    }
    if (root_fd_ >= 0 && !root_.empty()) {
        // The private folder itself, only while the path still names it.
        struct stat mine {};
        struct stat there {};
        // Compares the open descriptor with what the path names now. lstat does not follow a link,
        // so a link put in place of the folder fails the directory test and is left there.
        if (::fstat(root_fd_, &mine) == 0 && ::lstat(root_.c_str(), &there) == 0 && S_ISDIR(there.st_mode) &&
            mine.st_dev == there.st_dev && mine.st_ino == there.st_ino) {
            ::rmdir(root_.c_str());
        }
    }
}

}  // namespace tv::document
