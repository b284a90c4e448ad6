// ObjectRecorder: whole objects, edit mesh and target included, for the
// steps that change both (partial visibility).

#include <utility>

#include "document/history/recorders.h"
#include "document/history/snapshot_target.h"
#include "document/model.h"
#include "document/object.h"

namespace tv::document {

namespace {

constexpr std::string_view kObjectPrefix = "object_";

}  // namespace

base::Status<DocumentError> ObjectRecorder::store(const std::vector<Object>& objects, std::uint64_t position) {
    SharedArrayPool pool;
    return store_with_pool(objects, position, pool);
}

base::Status<DocumentError> ObjectRecorder::store_with_pool(const std::vector<Object>& objects, std::uint64_t position,
                                                            SharedArrayPool& pool) {
    if (stored_objects_.contains(position)) return {};
    if (auto ok = create_history_entry_directory(entry_); !ok) return ok;
    if (position >= objects.size()) return {};
    if (auto ok = write_object_snapshot(entry_, item_file_name(kObjectPrefix, position), objects[position], pool);
        !ok) {
        return ok;
    }
    stored_objects_.insert(position);
    return {};
}

std::unique_ptr<ObjectRecorder> ObjectRecorder::store_or_discard(std::unique_ptr<ObjectRecorder> recorder,
                                                                 const std::vector<Object>& objects,
                                                                 std::uint64_t position) {
    if (!recorder->store(objects, position)) return nullptr;
    return recorder;
}

std::expected<std::unique_ptr<Recorder>, DocumentError> ObjectRecorder::apply(HistoryEntry entry, Model& model) {
    auto inverse = std::make_unique<ObjectRecorder>(std::move(entry));

    // The inverse first: storing the current objects also collects their
    // target arrays, so that an object whose target did not change gets the
    // very same arrays back instead of a copy read from disk.
    SharedArrayPool pool;
    for (const std::uint64_t i : stored_objects_) {
        if (auto ok = inverse->store_with_pool(model.objects, i, pool); !ok) return std::unexpected(ok.error());
    }
    std::vector<std::pair<std::uint64_t, Object>> objects;
    for (const std::uint64_t i : stored_objects_) {
        auto object = read_object_snapshot(entry_, item_file_name(kObjectPrefix, i), pool);
        if (!object) return std::unexpected(object.error());
        if (i < model.objects.size()) objects.emplace_back(i, std::move(*object));
    }
    // Guides live only in memory, so the snapshot holds none: the restored
    // object keeps the ones it has.
    for (auto& [i, object] : objects) {
        object.inference_guides = std::move(model.objects[i].inference_guides);
        model.objects[i] = std::move(object);
    }
    return inverse;
}

}  // namespace tv::document
