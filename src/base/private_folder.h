#pragma once

// Private temporary folders that do not outlive the process that made them,
// even when that process could not clean up (killed, crashed).
//
// A folder is made with mkdtemp (mode 0700) under a name that says who made
// it:
//   <prefix>-<pid>-<start>-<pid namespace>-XXXXXX
// where <start> is the process's start time in clock ticks after boot (from
// /proc/<pid>/stat), so that a later process that got the same id is not
// taken for the maker, and <pid namespace> is the inode of the maker's pid
// namespace, since an id means nothing in another one.
//
// The maker removes its folders itself (PrivateFolder, or its own code); a
// start-up sweep removes those of processes that have ended. Removal never
// follows a symbolic link and takes only directories of this user's: a path
// another user planted in the shared temporary folder is left alone.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tv::base {

// The folder temporary files go to: TMPDIR when set and not empty, else /tmp.
std::filesystem::path temporary_folder();

// Who made a folder: see the head of this file.
struct ProcessStamp {
    std::int64_t pid = 0;
    std::uint64_t start_ticks = 0;    // 0 when it could not be read
    std::uint64_t pid_namespace = 0;  // 0 when it could not be read
    friend bool operator==(const ProcessStamp&, const ProcessStamp&) = default;
};

// This process's stamp, read afresh on each call (a forked child has its own).
ProcessStamp this_process_stamp();

// "<prefix>-<pid>-<start>-<pid namespace>-": the name of a folder this stamp
// makes, without mkdtemp's six characters.
std::string private_folder_stem(std::string_view prefix, const ProcessStamp& stamp);

// The maker a name "<stem><six letters or digits>" records, as sweeps read
// it; none when `name` is not exactly of that form for `prefix`. Other
// private files (partial saves) are named the same way.
std::optional<ProcessStamp> private_name_maker(std::string_view name, std::string_view prefix);

// True only when the process is known to have ended: no process has its id,
// or the one that has it started at another time. A process of another pid
// namespace, or one whose start cannot be compared, may still run.
bool process_has_ended(const ProcessStamp& maker);

// Makes a new, empty folder "<stem>XXXXXX" of this process in `parent`.
// The errno of the failure otherwise.
std::expected<std::filesystem::path, int> make_private_folder(const std::filesystem::path& parent,
                                                              std::string_view prefix);

// Removes `folder` with everything in it when it is a directory (not a
// link) of this user's; links inside are removed, never followed. Errors
// are ignored: what cannot be removed stays.
void remove_private_folder(const std::filesystem::path& folder);

// Removes the folders in `parent` that make_private_folder named with
// `prefix` for a process that has ended, when they are directories (not
// links) of this user's. A folder whose maker may still run (it does, its
// id cannot be checked, or it lives in another pid namespace) stays.
// Returns how many were removed.
std::size_t sweep_ended_private_folders(const std::filesystem::path& parent, std::string_view prefix);

// Removes the folders in `parent` that this process made with `prefix`,
// as the sweep does those of ended processes: for a process that must end
// at once, without waiting for the objects that own them. Returns how many.
std::size_t remove_own_private_folders(const std::filesystem::path& parent, std::string_view prefix);

// A private folder owned by one object: removed with its content when the
// object is destroyed, by the process that made it only (a forked child
// that exits leaves its parent's folder alone).
class PrivateFolder {
public:
    // In temporary_folder(); the errno of the failure otherwise.
    static std::expected<PrivateFolder, int> make(std::string_view prefix);

    PrivateFolder(PrivateFolder&& other) noexcept;
    PrivateFolder& operator=(PrivateFolder&& other) noexcept;
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    ~PrivateFolder();

    const std::filesystem::path& path() const { return path_; }

private:
    PrivateFolder(std::filesystem::path path, std::int64_t maker) : path_(std::move(path)), maker_(maker) {}
    void remove();

    std::filesystem::path path_;
    std::int64_t maker_ = 0;
};

}  // namespace tv::base
