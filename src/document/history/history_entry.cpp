#include "document/history/history_entry.h"

#include <atomic>
#include <ctime>
#include <utility>

#include <fmt/format.h>

#include "base/assert.h"
#include "base/log.h"

namespace tv::document {

namespace {

std::atomic<std::uint64_t> g_entry_counter{0};

std::string make_id() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec < 0) tv::base::panic("Time went backwards");
    // Whole seconds * 1000 + ns / 1e6 fits in 64 bits for any time_t a
    // clock returns today; unsigned arithmetic cannot overflow into UB.
    const std::uint64_t ms =
        static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000u;
    const std::uint64_t n = g_entry_counter.fetch_add(1, std::memory_order_relaxed);
    return fmt::format("{}_{}", ms, n);
}

}  // namespace

HistoryEntry::HistoryEntry(std::string description)
    : HistoryEntry(std::move(description), SnapshotStore::process_store()) {}

HistoryEntry::HistoryEntry(std::string description, std::shared_ptr<SnapshotStore> store)
    : description_(std::move(description)), id_(make_id()), store_(std::move(store)) {}

HistoryEntry::HistoryEntry(HistoryEntry&& other) noexcept
    : description_(std::move(other.description_)),
      id_(std::exchange(other.id_, {})),
      size_bytes_(other.size_bytes_),
      store_(std::move(other.store_)) {}

HistoryEntry& HistoryEntry::operator=(HistoryEntry&& other) noexcept {
    if (this != &other) {
        remove_history_directory(*this);
        description_ = std::move(other.description_);
        id_ = std::exchange(other.id_, {});
        size_bytes_ = other.size_bytes_;
        store_ = std::move(other.store_);
    }
    return *this;
}

HistoryEntry::~HistoryEntry() { remove_history_directory(*this); }

base::Status<DocumentError> HistoryEntry::update_size_on_disk() {
    if (!store_) {
        size_bytes_ = 0;
        return std::unexpected(DocumentError{DocumentErrorKind::FileWriteFailed, {}, "no snapshot store"});
    }
    auto size = store_->measure_folder(id_);
    if (!size) {
        size_bytes_ = 0;
        return std::unexpected(size.error());
    }
    size_bytes_ = *size;
    return {};
}

base::Status<DocumentError> create_history_entry_directory(const HistoryEntry& entry) {
    if (!entry.store()) {
        return std::unexpected(SnapshotStore::process_store_error());
    }
    return entry.store()->create_folder(entry.id());
}

void remove_history_directory(const HistoryEntry& entry) {
    if (entry.store() && !entry.id().empty()) entry.store()->remove_folder(entry.id());
}

}  // namespace tv::document
