// ModelRecorder (the whole model) and RegionRecorder (target region lists).

#include <utility>

#include "base/assert.h"
#include "base/locks.h"
#include "base/log.h"
#include "codec/record.h"
#include "codec/values.h"
#include "document/files/records_codec.h"
#include "document/history/recorders.h"
#include "document/history/snapshot_file.h"
#include "document/history/snapshot_target.h"
#include "document/model.h"
#include "document/object.h"

namespace tv::document {

namespace {

// Records undo steps at two scales: the whole model in one snapshot, or just the region lists of
// chosen objects. A whole-model restore writes the current model out first and reads the old one
// back through the same array pool, so that order matters. A region restore works by object
// position and piece index, decodes all its lists before storing the inverse, and takes a piece's
// lock only while copying or replacing that piece's list.
constexpr std::string_view kModelFile = "model";
constexpr std::string_view kRegionPrefix = "region_";

// One list per target piece, in piece order.
using RegionListsValue = codec::Seq<records::RegionsValue>;

base::Status<DocumentError> store_model(HistoryEntry& entry, const Model& model, SharedArrayPool& pool) {
    // The folder has to exist before the snapshot is written into it.
    if (auto ok = create_history_entry_directory(entry); !ok) return ok;
    return write_model_snapshot(entry, kModelFile, model, pool);
}

// Copies of the region lists of an object's target pieces, each taken
// under its piece's read lock.
std::vector<target::Regions> copy_regions(const Object& object, std::string_view operation) {
    std::vector<target::Regions> lists;
    // An object without a target, or without pieces, yields an empty result. It is still stored as
    // a file of zero lists, which later restores nothing.
    if (!object.target) return lists;
    const target::TargetMeshPieces* pieces = object.target->pieces();
    if (pieces == nullptr) return lists;
    lists.reserve(pieces->size());
    for (const target::TargetGeometry& piece : *pieces) {
        // The guard lasts for one pass of the loop, so two piece locks are never held together. A
        // poisoned lock ends in a panic, not in an error for the caller.
        auto guard = piece.regions_lock().read();
        if (!guard) base::panic(base::poisoned_message("Region RwLock", operation));
        lists.push_back(**guard);
    }
    return lists;
}

}  // namespace

// ---------------------------------------------------------------------------
// [ModelRecorder]

base::Status<DocumentError> ModelRecorder::store(HistoryEntry& entry, const Model& model) {
    // The pool is needed by the writer but dropped on return; only apply goes on to read with the
    // pool it filled.
    SharedArrayPool pool;
    return store_model(entry, model, pool);
}

std::expected<std::unique_ptr<ModelRecorder>, DocumentError> ModelRecorder::store_or_discard(HistoryEntry entry,
                                                                                             const Model& model) {
    // store takes the entry by reference, so after a failure its description can still be logged.
    // It is moved only once the store has succeeded.
    if (auto ok = store(entry, model); !ok) {
        base::log_error("Failed to record the undo step \"{}\": {}", entry.description(), message(ok.error()));
        return std::unexpected(ok.error());
    }
    return std::make_unique<ModelRecorder>(std::move(entry));
}

std::expected<std::unique_ptr<Recorder>, DocumentError> ModelRecorder::apply(HistoryEntry entry, Model& model) {
    // The current model goes into the inverse first; the arrays it collects
    // let unchanged targets be shared instead of read back.
    SharedArrayPool pool;
    if (auto ok = store_model(entry, model, pool); !ok) return std::unexpected(ok.error());
    auto restored = read_model_snapshot(entry_, kModelFile, pool);
    if (!restored) return std::unexpected(restored.error());
    // Both failure returns lie above this line, so a failed write or read leaves the model as it
    // was. References into the old objects should not be kept across this call.
    model = std::move(*restored);
    return std::make_unique<ModelRecorder>(std::move(entry));
}

// ---------------------------------------------------------------------------
// [RegionRecorder]

base::Status<DocumentError> RegionRecorder::store(const std::vector<Object>& objects, std::uint64_t position) {
    const std::string name = item_file_name(kRegionPrefix, position);
    return store_item(entry_, stored_regions_, position, objects.size(), [&] {
        // Copied inside the writer, so a repeated store of the same position copies nothing. The
        // file is written from the copies, with no region lock held.
        const std::vector<target::Regions> lists = copy_regions(objects[position], "RegionRecorder::store");
        return write_snapshot(entry_, name, SnapshotForm::Block,
                              [&](codec::Writer& w) { return RegionListsValue::write(w, lists); });
    });
}

std::expected<std::unique_ptr<Recorder>, DocumentError> RegionRecorder::apply(HistoryEntry entry, Model& model) {
    auto inverse = std::make_unique<RegionRecorder>(std::move(entry));

    std::vector<std::pair<std::uint64_t, std::vector<target::Regions>>> restores;
    for (const std::uint64_t i : stored_regions_) {
        // Skipped before its file is read, unlike in EditMeshRecorder::apply: a damaged snapshot
        // of an object that is gone does not fail this step.
        if (i >= model.objects.size()) continue;
        const std::string name = item_file_name(kRegionPrefix, i);
        auto bytes = read_block_snapshot(entry_, name);
        if (!bytes) return std::unexpected(bytes.error());
        auto lists = decode_snapshot<RegionListsValue>(*bytes, name);
        if (!lists) return std::unexpected(lists.error());
        restores.emplace_back(i, std::move(*lists));
    }
    for (const auto& [i, lists] : restores) {
        if (auto ok = inverse->store(model.objects, i); !ok) return std::unexpected(ok.error());
    }
    for (auto& [i, lists] : restores) {
        Object& object = model.objects[i];
        target::TargetMeshPieces* pieces = object.target ? object.target->pieces() : nullptr;
        if (pieces == nullptr) continue;
        // Lists and pieces pair up by index as far as both reach: with 3 lists and 2 pieces, the
        // third list is ignored.
        for (std::size_t j = 0; j < pieces->size() && j < lists.size(); ++j) {
            target::TargetGeometry& piece = (*pieces)[j];
            auto guard = piece.regions_lock().write();
            if (!guard) base::panic(base::poisoned_message("Region RwLock", "RegionRecorder::apply"));
            // A list of another length is taken when it fits the piece (one
            // region per triangle, or none): that is how an undone "Clear
            // Regions" gets its regions back.
            const std::size_t n = lists[j].size();
            // For a piece of 500 triangles whose regions were cleared, the current size is 0 and a
            // stored list of 500 is taken through the triangle count. A stored list of 300 matches
            // nothing, so the piece keeps its list and is not marked dirty.
            if (n == (*guard)->size() || n == piece.triangle_count() || n == 0) {
                **guard = std::move(lists[j]);
                // Set after the list is in place: a thread that reads true with acquire order also
                // sees the new list.
                piece.regions_dirty.store(true, std::memory_order_release);
            }
        }
    }
    return inverse;
}

}  // namespace tv::document
