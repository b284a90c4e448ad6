// EditMeshRecorder: per-object edit meshes and inference guides.

#include <utility>

#include "codec/record.h"
#include "document/files/records_codec.h"
#include "document/history/internal/snapshot_records.h"
#include "document/history/recorders.h"
#include "document/history/snapshot_file.h"
#include "document/model.h"
#include "document/object.h"
#include "document/update/object_edits.h"
#include "document/validate.h"

namespace tv::document {

namespace {

// Writes single objects' edit meshes and inference guides as block snapshots into a history
// entry's folder, and swaps them back when the step is applied. Each store notes its position in a
// set, one set for meshes and one for guides, and apply walks just those sets. Apply decodes
// everything, then stores the current state into a new recorder built around the entry it was
// given, then moves the decoded data in. The recorder it returns therefore undoes the restore
// itself.
constexpr std::string_view kEditMeshPrefix = "emesh_";
constexpr std::string_view kGuidesPrefix = "inference_guides_";

// A restore replaces the inputs of the object's prediction: the result and
// its draw caches go, and the views are told.
void drop_inference_result(Object& object) {
    // seam_request_asked is left untouched here on purpose: the mesh restore sets it afterwards,
    // while the guides restore relies on it keeping its value.
    ObjectInferenceState& s = object.inference;
    s.generation += 1;
    s.preview = std::monostate{};
    for (PreviewDrawCache& cache : s.preview_draw_caches) cache.data.reset();
    s.seam_request_sent = 0;
    s.seam_unanswered = 0;
    s.result_changed = 1;
    s.inputs_changed = 1;
}

// Everything derived from the edit mesh is stale after the mesh was
// replaced.
void mark_edit_mesh_restored(Object& object) {
    drop_inference_result(object);
    object.inference.seam_request_asked = 1;
    // Resets the whole flag set to its defaults, so a flag that has to survive a mesh restore must
    // be set after this line.
    object.update_flags = ObjectUpdateFlags{};
    object.changes.topology_changed = true;
    object.changes.positions_changed = true;
    object.changes.attributes_changed = true;
    object.changes.preview_stale = true;
    mark_render_data_stale(object);
    // With the render cache in use the flag keeps whatever value it had; it is not cleared.
    if (!object.render_cache_in_use) object.changes.build_points_stale = true;
}

}  // namespace

// ---------------------------------------------------------------------------
// [EditMeshRecorder]

base::Status<DocumentError> EditMeshRecorder::store_edit_mesh(const std::vector<Object>& objects,
                                                              std::uint64_t position) {
    // The writer below indexes objects without a check of its own: store_item gets the object
    // count and skips the writer for a position past the end.
    const std::string name = item_file_name(kEditMeshPrefix, position);
    return store_item(entry_, stored_edit_meshes_, position, objects.size(), [&] {
        return write_snapshot(entry_, name, SnapshotForm::Block, [&](codec::Writer& w) {
            return codec::Record<EditMesh>::write(w, objects[position].editmesh);
        });
    });
}

base::Status<DocumentError> EditMeshRecorder::store_inference_guides(const std::vector<Object>& objects,
                                                                     std::uint64_t position) {
    const std::string name = item_file_name(kGuidesPrefix, position);
    return store_item(entry_, stored_guides_, position, objects.size(), [&] {
        return write_snapshot(entry_, name, SnapshotForm::Block, [&](codec::Writer& w) -> codec::WriteStatus {
            // InferenceGuides is one field around the list: the list is
            // written in place rather than copied into a record.
            TV_CODEC_CHECK(w.array_header(1));
            // Must match what apply decodes as codec::Record<InferenceGuides>: an outer array of
            // one element, the list itself. Two guides give an outer array of 1 around a list of
            // 2. Another field in that record would need a new header count here.
            return codec::Seq<codec::Record<Guide>>::write(w, objects[position].inference_guides);
        });
    });
}

std::unique_ptr<EditMeshRecorder> EditMeshRecorder::store_active_or_discard(std::unique_ptr<EditMeshRecorder> recorder,
                                                                            const Model& model) {
    // The recorder is owned by value, so returning null destroys it with its entry. The caller
    // cannot tell a missing active object from a failed write.
    if (!model.active_object) return nullptr;
    if (!recorder->store_edit_mesh(model.objects, *model.active_object)) return nullptr;
    return recorder;
}

std::expected<std::unique_ptr<Recorder>, DocumentError> EditMeshRecorder::apply(HistoryEntry entry, Model& model) {
    // From here on entry is moved from. Reads below go to entry_, this step's own folder, and
    // writes go to the inverse's.
    auto inverse = std::make_unique<EditMeshRecorder>(std::move(entry));

    // 1. Everything this step needs, read and decoded before any change.
    std::vector<std::pair<std::uint64_t, EditMesh>> meshes;
    for (const std::uint64_t i : stored_edit_meshes_) {
        const std::string name = item_file_name(kEditMeshPrefix, i);
        auto bytes = read_block_snapshot(entry_, name);
        if (!bytes) return std::unexpected(bytes.error());
        auto mesh = decode_snapshot<codec::Record<EditMesh>>(*bytes, name);
        if (!mesh) return std::unexpected(mesh.error());
        // A snapshot can decode cleanly and still hold an inconsistent mesh, so that is checked
        // before anything changes.
        if (auto valid = validate_mesh(mesh->source_mesh); !valid) {
            return std::unexpected(corrupt_snapshot(name, valid.error()));
        }
        // Tested after decoding, so an unreadable file fails the step even if its object is gone.
        // With positions 1 and 4 stored and 3 objects left, both files are read and only 1 is
        // kept.
        if (i < model.objects.size()) meshes.emplace_back(i, std::move(*mesh));
    }

    std::vector<std::pair<std::uint64_t, InferenceGuides>> guides;
    for (const std::uint64_t i : stored_guides_) {
        const std::string name = item_file_name(kGuidesPrefix, i);
        auto bytes = read_block_snapshot(entry_, name);
        if (!bytes) return std::unexpected(bytes.error());
        auto decoded = decode_snapshot<codec::Record<InferenceGuides>>(*bytes, name);
        if (!decoded) return std::unexpected(decoded.error());
        if (i < model.objects.size()) guides.emplace_back(i, std::move(*decoded));
    }

    // 2. The inverse step: what the restore is about to overwrite.
    for (const auto& [i, mesh] : meshes) {
        if (auto ok = inverse->store_edit_mesh(model.objects, i); !ok) return std::unexpected(ok.error());
    }
    for (const auto& [i, g] : guides) {
        if (auto ok = inverse->store_inference_guides(model.objects, i); !ok) return std::unexpected(ok.error());
    }

    // 3. The restore itself cannot fail: meshes first, then guides.
    for (auto& [i, mesh] : meshes) {
        Object& object = model.objects[i];
        object.editmesh = std::move(mesh);
        mark_edit_mesh_restored(object);
    }
    for (auto& [i, g] : guides) {
        Object& object = model.objects[i];
        object.inference_guides = std::move(g.guides);
        // An object restored in both loops comes through here a second time: its generation rises
        // by 2 in all, and the seam request asked for by the mesh loop stays set.
        drop_inference_result(object);  // seam request asked stays as it is
    }
    return inverse;
}

}  // namespace tv::document
