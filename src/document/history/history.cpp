#include "document/history/history.h"

#include <fmt/format.h>

#include "base/log.h"
#include "codec/lz4.h"

namespace tv::document {

namespace {

DocumentError corrupted(std::string_view file_name, std::string_view why) {
    return DocumentError{DocumentErrorKind::FileCorrupted, {}, fmt::format("{}: {}", file_name, why)};
}

std::string_view reason(codec::Lz4ReadError e) {
    switch (e) {
        case codec::Lz4ReadError::TooShort: return "shorter than its length field";
        case codec::Lz4ReadError::BadLength: return "length the data cannot hold";
        case codec::Lz4ReadError::Corrupt: return "does not decompress";
        case codec::Lz4ReadError::TooLarge: return "decompresses beyond the limit";
        case codec::Lz4ReadError::OutOfMemory: return "out of memory";
    }
    return "unreadable";
}

}  // namespace

// ---------------------------------------------------------------------------
// [Recorder]

base::Status<DocumentError> Recorder::update_size_on_disk() {
    HistoryEntry* entry = history_entry();
    if (entry == nullptr) return std::unexpected(DocumentError{DocumentErrorKind::FileWriteFailed, {}, "no entry"});
    return entry->update_size_on_disk();
}

std::string Recorder::description() const {
    const HistoryEntry* entry = history_entry();
    return entry != nullptr ? entry->description() : std::string();
}

// ---------------------------------------------------------------------------
// [Store protocol]

base::Status<DocumentError> store_item(HistoryEntry& entry, StoredSet& stored, std::uint64_t position,
                                       std::uint64_t object_count,
                                       const std::function<base::Status<DocumentError>()>& write) {
    if (stored.contains(position)) return {};
    if (auto ok = create_history_entry_directory(entry); !ok) return ok;
    if (position >= object_count) return {};
    if (auto ok = write(); !ok) return ok;
    stored.insert(position);
    return {};
}

std::string item_file_name(std::string_view prefix, std::uint64_t position) {
    return fmt::format("{}{}", prefix, position);
}

std::expected<std::vector<std::uint8_t>, DocumentError> read_snapshot_file(const HistoryEntry& entry,
                                                                           std::string_view file_name) {
    if (entry.store()) {
        if (auto bytes = entry.store()->read_file(entry.id(), file_name)) return std::move(*bytes);
    }
    return std::unexpected(DocumentError{DocumentErrorKind::FileNotFound, {}, std::string(file_name)});
}

std::expected<std::vector<std::uint8_t>, DocumentError> read_block_snapshot(const HistoryEntry& entry,
                                                                            std::string_view file_name) {
    auto file = read_snapshot_file(entry, file_name);
    if (!file) return file;
    auto bytes = codec::decode_lz4_sized_block(*file);
    if (!bytes) return std::unexpected(corrupted(file_name, reason(bytes.error())));
    return std::move(*bytes);
}

std::expected<std::vector<std::uint8_t>, DocumentError> read_frame_snapshot(const HistoryEntry& entry,
                                                                            std::string_view file_name) {
    auto file = read_snapshot_file(entry, file_name);
    if (!file) return file;
    auto bytes = codec::decode_lz4_frames(*file, SnapshotStore::kDefaultReadLimit);
    if (!bytes) return std::unexpected(corrupted(file_name, reason(bytes.error())));
    return std::move(*bytes);
}

DocumentError corrupt_snapshot(std::string_view file_name, std::string detail) { return corrupted(file_name, detail); }

// ---------------------------------------------------------------------------
// [History]

std::function<void()> History::take_open_change() {
    open_change_owner_ = 0;
    return std::exchange(open_change_, nullptr);
}

void History::finish_open_change() {
    // Taken out first: finishing pushes a step, which must not finish again.
    std::function<void()> finish = take_open_change();
    if (finish) finish();
}

void History::push(std::unique_ptr<Recorder> recorder) {
    finish_open_change();
    (void)recorder->update_size_on_disk();
    if (max_undo_steps_ > 0) {
        while (undo_.size() >= max_undo_steps_) undo_.erase(undo_.begin());
    }
    undo_.push_back(std::move(recorder));
    redo_.clear();
}

base::Status<DocumentError> History::undo(Model& model, std::size_t steps) {
    finish_open_change();
    return replay(undo_, redo_, model, steps);
}

base::Status<DocumentError> History::redo(Model& model, std::size_t steps) {
    finish_open_change();
    return replay(redo_, undo_, model, steps);
}

base::Status<DocumentError> History::replay(std::vector<std::unique_ptr<Recorder>>& from,
                                            std::vector<std::unique_ptr<Recorder>>& to, Model& model,
                                            std::size_t steps) {
    base::Status<DocumentError> size_failure;
    for (std::size_t pass = 0; pass < steps; ++pass) {
        if (from.empty()) break;
        std::unique_ptr<Recorder> old = std::move(from.back());
        from.pop_back();
        const HistoryEntry* old_entry = old->history_entry();
        std::string description = old_entry != nullptr ? old_entry->description() : std::string("Unknown Step");
        // The inverse lives in the same store as the step it replays.
        HistoryEntry entry = old_entry != nullptr ? HistoryEntry(std::move(description), old_entry->store())
                                                  : HistoryEntry(std::move(description));
        auto inverse = old->apply(std::move(entry), model);
        if (!inverse) {
            // The model is as it was, and so is the step: a snapshot that
            // could not be read back or an inverse that could not be
            // written (a full temporary folder) must not cost the user the
            // step. The caller tells the user.
            base::log_error("History message error: {}", message(inverse.error()));
            from.push_back(std::move(old));
            return std::unexpected(inverse.error());
        }
        // The document now holds the state the step restored, and the
        // inverse can take it back: an unknown size on disk is reported but
        // must not cost the user that step.
        if (auto measured = (*inverse)->update_size_on_disk(); !measured) {
            base::log_error("History message error: {}", message(measured.error()));
            if (size_failure) size_failure = measured;
        }
        to.push_back(std::move(*inverse));
        old.reset();
    }
    return size_failure;
}

void History::clear() {
    open_change_ = nullptr;
    open_change_owner_ = 0;
    while (!undo_.empty()) undo_.erase(undo_.begin());
    while (!redo_.empty()) redo_.erase(redo_.begin());
}

std::string undo_not_recorded_text(std::string_view step_name, const base::TranslateKey& translate) {
    constexpr base::TranslatableText kNotRecorded{"document.history.not_recorded",
                                                  "%{name} was not done because undo could not be recorded."};
    const std::pair<std::string_view, std::string> name[] = {{"name", std::string(step_name)}};
    return base::translated_or_english(translate, kNotRecorded, name);
}

}  // namespace tv::document
