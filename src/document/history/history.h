#pragma once

// Undo and redo: the recorder interface, the store-once protocol shared by
// the recorders, and the two lists with their driver.
//
// Call flow of one undoable change (the document actions, tools, tasks):
//   HistoryEntry entry("Delete Faces");       // no disk access yet
//   auto rec = std::make_unique<EditMeshRecorder>(std::move(entry));
//   rec->store_edit_mesh(model.objects, i);   // "before" copy, once per item
//   ... change the model ...
//   history.push(std::move(rec));             // trims at the maximum, clears redo
// Undo/redo (History::undo, History::redo) applies the newest recorder into a
// fresh entry, which becomes the inverse step on the other list; the replayed
// step's folder is removed.
//
// A restore is all or nothing: a recorder reads and decodes every snapshot
// it needs before it changes the model, and a missing or damaged snapshot
// makes the whole step fail with the model untouched; so does an inverse
// step that cannot be written. The driver then keeps the step where it was,
// logs "History message error: <error>" and returns the error, for the
// caller to tell the user.
//
// Thread safety: main thread only.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "base/translatable_text.h"
#include <vector>

#include "base/error.h"
#include "codec/record.h"
#include "document/document_error.h"
#include "document/history/history_entry.h"
#include "document/history/snapshot_file.h"

namespace tv::document {

struct Model;

class Recorder {
public:
    virtual ~Recorder() = default;

    // Restores the step into `model` and returns the inverse step, a new
    // recorder of the same kind that owns `entry` and holds what the restore
    // overwrote. On failure the model is unchanged (and `entry` destroyed).
    virtual std::expected<std::unique_ptr<Recorder>, DocumentError> apply(HistoryEntry entry, Model& model) = 0;

    virtual const HistoryEntry* history_entry() const = 0;
    virtual HistoryEntry* history_entry() = 0;

    base::Status<DocumentError> update_size_on_disk();
    std::string description() const;
};

// Object positions whose snapshot of one kind is already in an entry.
using StoredSet = std::unordered_set<std::uint64_t>;

// The store-once protocol for an item at object position `position`:
// already in `stored`: success, nothing written (the first store of a step
// wins); otherwise the entry folder is created (FileSystemPermissionDenied);
// a position at or beyond `object_count` succeeds without writing; else
// `write` writes the item's file with write_snapshot (FileWriteFailed) and
// the position joins `stored`.
base::Status<DocumentError> store_item(HistoryEntry& entry, StoredSet& stored, std::uint64_t position,
                                       std::uint64_t object_count,
                                       const std::function<base::Status<DocumentError>()>& write);

// "<prefix><position>", the per-object snapshot file names.
std::string item_file_name(std::string_view prefix, std::uint64_t position);

// Reads a snapshot file of the entry whole, or fails with FileNotFound.
std::expected<std::vector<std::uint8_t>, DocumentError> read_snapshot_file(const HistoryEntry& entry,
                                                                           std::string_view file_name);

// The MessagePack of a block or frame file, or FileCorrupted.
std::expected<std::vector<std::uint8_t>, DocumentError> read_block_snapshot(const HistoryEntry& entry,
                                                                            std::string_view file_name);
std::expected<std::vector<std::uint8_t>, DocumentError> read_frame_snapshot(const HistoryEntry& entry,
                                                                            std::string_view file_name);

// A decode failure of a snapshot's MessagePack.
DocumentError corrupt_snapshot(std::string_view file_name, std::string detail);

// Decodes the snapshot file `file_name` (already read into `bytes`) as the
// codec value class `Value`, strictly; a damaged file, or one that asks for
// more memory than its size allows, is a corrupt snapshot.
template <class Value>
std::expected<typename Value::Value, DocumentError> decode_snapshot(std::span<const std::uint8_t> bytes,
                                                                    std::string_view file_name) {
    auto decoded = codec::decode<Value>(bytes, {.scalar_form_allowed = false,
                                                .memory_budget = codec::memory_budget_for(bytes.size())});
    if (!decoded) return std::unexpected(corrupt_snapshot(file_name, codec::message(decoded.error())));
    return std::move(*decoded);
}

// The refusal shown when a step's "before" snapshot could not be stored, so
// the step was not made; in the language of `translate` (English without
// one). The step keeps the name the history shows.
std::string undo_not_recorded_text(std::string_view step_name, const base::TranslateKey& translate = nullptr);

class History {
public:
    static constexpr std::size_t kDefaultMaxUndoSteps = 100;

    explicit History(std::size_t max_undo_steps = kDefaultMaxUndoSteps) : max_undo_steps_(max_undo_steps) {}

    // Measures the recorder (a failure is ignored), drops the oldest undo
    // step when the list is full, appends the recorder and destroys every
    // redo step.
    void push(std::unique_ptr<Recorder> recorder);

    // Replays up to `steps` steps (undo: newest undo step onto the redo
    // list; redo: the other way). An empty list ends the passes quietly. A
    // step that cannot be applied stays on its list, the model unchanged;
    // that logs "History message error: <error>", skips the remaining
    // passes and returns the error. An
    // inverse whose size on disk cannot be measured is kept (the error is
    // logged the same way and returned after the remaining passes).
    base::Status<DocumentError> undo(Model& model, std::size_t steps = 1);
    base::Status<DocumentError> redo(Model& model, std::size_t steps = 1);

    // Destroys every undo step, oldest first, then every redo step. An open
    // change is forgotten, not finished.
    void clear();

    // A change that runs over several messages and records its step when it
    // ends (a cage-offset drag): `finish` ends it and pushes its step. It is
    // finished before any other step is pushed or replayed, so it is always
    // one step of its own and undo never passes over it. Null: none.
    // `owner` is a nonzero token of the code that set it, when that code
    // must later tell its own open change from another one; 0: no owner.
    void set_open_change(std::function<void()> finish, std::uint64_t owner = 0) {
        open_change_ = std::move(finish);
        open_change_owner_ = open_change_ ? owner : 0;
    }
    // Takes the open change out without finishing it (for the caller to
    // finish or put back later); empty when there is none.
    std::function<void()> take_open_change();
    // Ends the open change now, if there is one.
    void finish_open_change();
    bool has_open_change() const { return static_cast<bool>(open_change_); }
    // The owner token of the open change; 0 when none or unowned.
    std::uint64_t open_change_owner() const { return open_change_owner_; }

    const std::vector<std::unique_ptr<Recorder>>& undo_steps() const { return undo_; }
    const std::vector<std::unique_ptr<Recorder>>& redo_steps() const { return redo_; }
    std::size_t max_undo_steps() const { return max_undo_steps_; }

    bool is_modified() const { return modified_; }
    void set_modified(bool modified) { modified_ = modified; }

private:
    base::Status<DocumentError> replay(std::vector<std::unique_ptr<Recorder>>& from,
                                       std::vector<std::unique_ptr<Recorder>>& to, Model& model, std::size_t steps);

    std::vector<std::unique_ptr<Recorder>> undo_;
    std::vector<std::unique_ptr<Recorder>> redo_;
    std::size_t max_undo_steps_;
    bool modified_ = false;
    std::function<void()> open_change_;
    std::uint64_t open_change_owner_ = 0;
};

}  // namespace tv::document
