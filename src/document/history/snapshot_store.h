#pragma once

// The private folder that holds the undo history's snapshot files.
//
// Each process makes one folder of its own with mkdtemp (mode 0700) in the
// temporary directory (TMPDIR, else /tmp), and every path below it is
// reached relative to that folder's descriptor: entry folders with
// mkdirat/openat, files with openat. Nothing is followed through a symbolic
// link (O_NOFOLLOW everywhere, fstatat with AT_SYMLINK_NOFOLLOW), files are
// created with O_CREAT|O_EXCL and mode 0600, and the store remembers the
// device and inode of every folder and file it made, so that it reads back,
// replaces and removes only what it created itself. Whatever it still holds
// when it is destroyed (at process exit for the process store) is removed.
// The folder's name records the process that made it, so that the folder of
// a run that was killed is removed by a later start (remove_ended_stores).
//
// Layout under the private folder:
//   <entry id>/<file>     the snapshot files of one history entry
//   shared/<hash>         immutable data written once and referenced by many
//                         entries (reference-counted per entry)
//
// Thread safety: all members may be called from any thread (one mutex); the
// history itself runs on the main thread.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "document/document_error.h"

namespace tv::document {

// An owned file descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes now and reports whether close() succeeded (a written file's
    // last chance to report a delayed write error).
    bool close();

private:
    int fd_ = -1;
};

// A 128-bit content key of shared data (XXH3-128 of the bytes, with the
// byte length and a caller's kind tag folded in).
struct SharedKey {
    std::uint64_t high = 0;
    std::uint64_t low = 0;

    std::string hex() const;
    friend bool operator==(const SharedKey&, const SharedKey&) = default;
    friend auto operator<=>(const SharedKey&, const SharedKey&) = default;
};

SharedKey shared_key_of(std::uint32_t kind, std::span<const std::uint8_t> bytes);

class SnapshotStore {
public:
    // Makes a private folder "tavrilo-history-<process>-XXXXXX" in `parent`
    // (base/private_folder.h names the process). FileSystemPermissionDenied
    // when it cannot be made or opened.
    static std::expected<std::shared_ptr<SnapshotStore>, DocumentError> create(const std::filesystem::path& parent);

    // The store of this process, made on first use in TMPDIR (else /tmp).
    // Emptied when the process exits normally. Null when the private folder
    // cannot be made; every store into an entry then fails.
    static std::shared_ptr<SnapshotStore> process_store();
    // Why process_store() is null: the failure to make its folder, naming
    // the folder and the system's reason (said once on standard error).
    static DocumentError process_store_error();

    // Removes the private folders in TMPDIR (else /tmp) that stores of
    // processes that have ended left behind (killed, crashed), for the
    // program's start-up. Returns how many.
    static std::size_t remove_ended_stores();
    // Removes this process's own store folders at once, for a process that
    // must end without waiting for the stores (a signal it could not answer
    // in time). Takes no lock.
    static std::size_t remove_own_stores();

    SnapshotStore(const SnapshotStore&) = delete;
    SnapshotStore& operator=(const SnapshotStore&) = delete;
    // Removes everything the store made that is still there, then its
    // private folder (left when something foreign was put into it).
    ~SnapshotStore();

    const std::filesystem::path& root() const { return root_; }

    // --- Entry folders ----------------------------------------------------------
    // Creates the folder of entry `id` (an existing folder of ours is fine).
    // FileSystemPermissionDenied on any failure, including a name already
    // taken by something the store did not make.
    base::Status<DocumentError> create_folder(std::string_view id);
    bool has_folder(std::string_view id) const;
    // Removes the files the store wrote into the folder, drops the folder's
    // references to shared data and removes the folder when it is then
    // empty. Failures are ignored.
    void remove_folder(std::string_view id);
    // Total size of the regular files under the folder, sub-folders
    // included, without following symbolic links; saturates at 2^64 - 1.
    // FileWriteFailed when the folder is missing.
    std::expected<std::uint64_t, DocumentError> measure_folder(std::string_view id) const;

    // --- Files in entry folders ---------------------------------------------------
    // A new file `name` in the folder of `id`, open for writing (0600). An
    // earlier file of that name that the store wrote is replaced; anything
    // else in the way (a link, a file of someone else) makes it fail.
    // FileWriteFailed on failure.
    std::expected<UniqueFd, DocumentError> create_file(std::string_view id, std::string_view name);
    // The whole content of a file the store wrote, or none when it is
    // missing, is not the file the store wrote, cannot be read or is longer
    // than `max_bytes`.
    // Only a sealed file is read back, and only while its content still has
    // the digest it was sealed with: a file damaged or cut short after it
    // was written reads as missing.
    std::optional<std::vector<std::uint8_t>> read_file(std::string_view id, std::string_view name,
                                                       std::uint64_t max_bytes = kDefaultReadLimit) const;
    // Marks a file completely written, with the XXH3-64 digest of its bytes.
    void seal_file(std::string_view id, std::string_view name, std::uint64_t digest);
    bool has_file(std::string_view id, std::string_view name) const;

    // --- Shared immutable data ------------------------------------------------------
    // Adds a reference from entry `id` (whose folder must exist) to the data
    // with `key`, writing it with `write` (given an open, empty file) only
    // when the store holds no data with that key yet. FileWriteFailed when
    // the write fails (nothing is then kept).
    template <class WriteFn>
    base::Status<DocumentError> share(std::string_view id, const SharedKey& key, WriteFn&& write);
    // The content of shared data (entries keep a reference to what they read).
    std::optional<std::vector<std::uint8_t>> read_shared(const SharedKey& key,
                                                         std::uint64_t max_bytes = kDefaultReadLimit) const;
    std::size_t shared_count() const;

    // Removes every folder and file that the store made (the process store
    // calls this at exit).
    void remove_all();

    static constexpr std::uint64_t kDefaultReadLimit = std::uint64_t{1} << 40;

private:
    // The process store, or why it could not be made. Destroyed at normal
    // process exit: empties the store even when a history is still alive
    // (its entries then find nothing to remove). A forked child that exits
    // (a test's death test) leaves the folder to the parent that made it
    // and still uses it.
    struct ProcessHolder {
        std::shared_ptr<SnapshotStore> store;
        DocumentError failure;
        pid_t maker = 0;
        ProcessHolder();
        ~ProcessHolder();
    };
    static ProcessHolder& process_holder();

    struct NodeId {
        std::uint64_t dev = 0;
        std::uint64_t ino = 0;
        friend bool operator==(const NodeId&, const NodeId&) = default;
    };
    struct File {
        NodeId node;
        std::optional<std::uint64_t> digest;  // set once completely written
    };
    struct Folder {
        NodeId node;
        std::map<std::string, File, std::less<>> files;
        std::vector<SharedKey> shared;  // one entry per reference
    };
    struct Shared {
        NodeId node;
        std::uint64_t references = 0;
    };

    SnapshotStore(int root_fd, std::filesystem::path root) : root_fd_(root_fd), root_(std::move(root)) {}

    // The folder's descriptor after checking it is the one the store made.
    std::expected<UniqueFd, DocumentError> open_folder_locked(const Folder& folder, std::string_view id) const;
    std::expected<UniqueFd, DocumentError> open_shared_folder_locked(bool create);
    void remove_folder_locked(std::string_view id);
    void release_shared_locked(const SharedKey& key);
    std::expected<UniqueFd, DocumentError> begin_shared_locked(std::string_view id, const SharedKey& key,
                                                               bool& already_there);
    base::Status<DocumentError> finish_shared_locked(std::string_view id, const SharedKey& key, UniqueFd fd,
                                                     bool written);

    mutable std::mutex mutex_;
    int root_fd_ = -1;
    std::filesystem::path root_;
    std::unordered_map<std::string, Folder> folders_;
    std::map<SharedKey, Shared> shared_;
    std::optional<NodeId> shared_folder_;
};

template <class WriteFn>
base::Status<DocumentError> SnapshotStore::share(std::string_view id, const SharedKey& key, WriteFn&& write) {
    std::lock_guard lock(mutex_);
    bool already_there = false;
    auto fd = begin_shared_locked(id, key, already_there);
    if (!fd) return std::unexpected(fd.error());
    bool written = already_there || write(fd->get());
    return finish_shared_locked(id, key, std::move(*fd), written);
}

}  // namespace tv::document
