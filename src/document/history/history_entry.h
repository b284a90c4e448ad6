#pragma once

// One named undo step and its folder of "before" snapshots.
//
// An entry is made without touching the disk; its folder appears in the
// snapshot store (document/snapshot_store.h) with the first store into it
// and is removed when the entry is destroyed. Entries are move-only: the
// folder belongs to exactly one entry.
//
// Ids are "<ms>_<n>": milliseconds since the Unix epoch and a process-wide
// counter (starting at 0, taken before the increment), so no two entries of
// one process share an id.
//
// Thread safety: main thread only, except that the id counter is atomic.

#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"
#include "document/document_error.h"
#include "document/history/snapshot_store.h"

namespace tv::document {

class HistoryEntry {
public:
    // A new entry in the process's snapshot store.
    explicit HistoryEntry(std::string description);
    // A new entry in `store` (null: every store into it fails).
    HistoryEntry(std::string description, std::shared_ptr<SnapshotStore> store);

    HistoryEntry(HistoryEntry&& other) noexcept;
    HistoryEntry& operator=(HistoryEntry&& other) noexcept;
    HistoryEntry(const HistoryEntry&) = delete;
    HistoryEntry& operator=(const HistoryEntry&) = delete;
    // Removes the entry's folder (remove_history_directory).
    ~HistoryEntry();

    const std::string& description() const { return description_; }
    const std::string& id() const { return id_; }
    // Size of the folder's regular files when last measured; 0 when made.
    std::uint64_t size_bytes() const { return size_bytes_; }
    const std::shared_ptr<SnapshotStore>& store() const { return store_; }

    // Measures the folder into size_bytes. A missing folder sets 0 and
    // fails with FileWriteFailed.
    base::Status<DocumentError> update_size_on_disk();
    bool has_folder() const { return store_ && store_->has_folder(id_); }

private:
    std::string description_;
    std::string id_;
    std::uint64_t size_bytes_ = 0;
    std::shared_ptr<SnapshotStore> store_;
};

// Creates the entry's folder (an existing one of the entry is fine).
// FileSystemPermissionDenied on any failure.
base::Status<DocumentError> create_history_entry_directory(const HistoryEntry& entry);

// Removes the entry's folder with the files the store wrote into it;
// failures are ignored.
void remove_history_directory(const HistoryEntry& entry);

}  // namespace tv::document
