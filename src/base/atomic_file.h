#pragma once

// Replacing a file without a window in which it is lost: the new content is
// written to a temporary file in the same folder (created exclusively, never
// following a link), flushed to disk, and only then renamed over the old
// file. Until commit() succeeds the old file is untouched, and a writer that
// is dropped without committing removes its temporary file.
//
// The temporary file is named ".<name>.tavrilo-partial-<pid>-<start>-<pid
// namespace>-<six letters or digits>", the process stamp of
// base/private_folder.h, a long name cut so that the whole stays within 255
// bytes.
//
// The new file gets the old file's permission bits when there is an old
// file, else 0666 less the process umask (as a plain create would).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>

namespace tv::base {

// Writes all of `bytes` to `fd`, continuing after short writes and EINTR.
// Fails with the errno of the failing write.
std::expected<void, int> write_all(int fd, std::string_view bytes);

// What happens to a symbolic link at the destination. Saving a document
// follows it, so the file the user linked to gets the new content; copies
// written into a folder that someone else may have prepared replace the link
// itself, so nothing outside that folder is ever written.
enum class LinkAtDestination : std::uint8_t { Follow, Replace };

class AtomicFileWriter {
public:
    // Opens the temporary file beside `destination` (beside a followed link's
    // target). Fails with the errno of the failing call; EISDIR when the
    // destination is there but is not a regular file.
    static std::expected<AtomicFileWriter, int> create(const std::filesystem::path& destination,
                                                       LinkAtDestination links = LinkAtDestination::Follow);

    AtomicFileWriter(AtomicFileWriter&& other) noexcept;
    AtomicFileWriter& operator=(AtomicFileWriter&&) = delete;
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
    // Not committed: closes and removes the temporary file.
    ~AtomicFileWriter();

    // The temporary file, open for writing.
    int fd() const { return fd_; }
    const std::filesystem::path& temporary_path() const { return temporary_; }

    // write_all to the temporary file.
    std::expected<void, int> write(std::string_view bytes);

    // Flushes the file to disk, closes it and renames it over the
    // destination. On failure the temporary file is removed and the
    // destination is as it was. Call at most once.
    std::expected<void, int> commit();

private:
    AtomicFileWriter(int fd, std::filesystem::path temporary, std::filesystem::path destination)
        : fd_(fd), temporary_(std::move(temporary)), destination_(std::move(destination)) {}
    void discard();

    int fd_ = -1;
    std::filesystem::path temporary_;
    std::filesystem::path destination_;
};

// Removes the partial files that writers of processes that have ended
// (killed while saving) left beside `destination`: only those named for it,
// only regular files of this user's, never one of a process that may still
// run. Creating a writer does this first; readers of documents do too.
// Returns how many were removed.
std::size_t remove_ended_partial_files(const std::filesystem::path& destination);

// The whole file in one step: create, write `bytes`, commit.
std::expected<void, int> replace_file(const std::filesystem::path& destination, std::string_view bytes,
                                      LinkAtDestination links);

}  // namespace tv::base
