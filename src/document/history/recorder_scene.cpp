// SceneRecorder: the small "scene.bin" summary behind name, visibility,
// assignment, symmetry and packing-setting steps.

#include <utility>

#include "codec/record.h"
#include "document/history/internal/snapshot_records.h"
#include "document/history/recorders.h"
#include "document/history/snapshot_file.h"
#include "document/model.h"
#include "document/object.h"

namespace tv::document {

namespace {

// Saves and restores the light settings of a model, those of its objects and texture sets, without
// writing any mesh data. The same summary is built for a new step and for the inverse that apply
// writes. Apply decodes the old summary, stores the current one, and only then copies values into
// the existing objects and texture sets, matched by position. It never adds, removes or reorders
// them.
constexpr std::string_view kSceneFile = "scene.bin";

// List order is the only link back to the model: no identifier is saved, and the names are values
// to restore, not keys.
SceneRecorderData scene_of(const Model& model) {
    SceneRecorderData data;
    data.active_object = model.active_object;
    data.objects.reserve(model.objects.size());
    for (const Object& o : model.objects) {
        data.objects.push_back({.name = o.name,
                                .visibility_mute = o.visibility_mute,
                                .visibility_solo = o.visibility_solo,
                                .texture_set_index = o.texture_set_index,
                                .editmesh_symmetry = o.editmesh.symmetry});
    }
    data.texture_sets.reserve(model.texture_sets.size());
    for (const TextureSet& t : model.texture_sets) {
        data.texture_sets.push_back({.name = t.name,
                                     .pack_rect = t.pack_rect,
                                     .pack_settings = t.pack_settings,
                                     .resolution = t.resolution,
                                     .padding = t.padding});
    }
    return data;
}

}  // namespace

base::Status<DocumentError> SceneRecorder::store(HistoryEntry& entry, const Model& model) {
    const SceneRecorderData data = scene_of(model);
    if (auto ok = create_history_entry_directory(entry); !ok) return ok;
    return write_snapshot(entry, kSceneFile, SnapshotForm::Plain,
                          [&](codec::Writer& w) { return codec::Record<SceneRecorderData>::write(w, data); });
}

std::unique_ptr<SceneRecorder> SceneRecorder::store_or_discard(HistoryEntry entry, const Model& model) {
    // The error is dropped here; callers learn only that no step was made.
    if (!store(entry, model)) return nullptr;
    return std::make_unique<SceneRecorder>(std::move(entry));
}

std::expected<std::unique_ptr<Recorder>, DocumentError> SceneRecorder::apply(HistoryEntry entry, Model& model) {
    auto bytes = read_snapshot_file(entry_, kSceneFile);
    if (!bytes) return std::unexpected(bytes.error());
    auto decoded = decode_snapshot<codec::Record<SceneRecorderData>>(*bytes, kSceneFile);
    if (!decoded) return std::unexpected(decoded.error());
    SceneRecorderData scene = std::move(*decoded);
    // The last step that can fail, and it must run before the first assignment below, or the
    // inverse would record values that are already restored.
    if (auto ok = store(entry, model); !ok) return std::unexpected(ok.error());

    model.active_object = scene.active_object;
    // Stops at the shorter list. With 4 saved objects and 3 in the model, the first three are
    // restored; with 3 saved and 4 present, the fourth keeps its settings.
    for (std::size_t k = 0; k < scene.objects.size() && k < model.objects.size(); ++k) {
        SceneRecorderObjectData& from = scene.objects[k];
        Object& o = model.objects[k];
        o.name = std::move(from.name);
        o.visibility_mute = from.visibility_mute;
        o.visibility_solo = from.visibility_solo;
        // The preview and texture tiles are marked only when the assignment really differs, so
        // undoing a rename does not mark them. Flags that were already set stay set.
        if (o.texture_set_index != from.texture_set_index) {
            o.texture_set_index = from.texture_set_index;
            o.changes.preview_stale = true;
            o.update_flags.preview_dirty = true;
            o.update_flags.texture_tiles_dirty = true;
        }
        // Replaces just this field of the edit mesh; its geometry and selection stay as they are.
        o.editmesh.symmetry = from.editmesh_symmetry;
    }
    // Same pairing as for objects: with 2 saved sets and 3 in the model, the third keeps its name
    // and packing values.
    for (std::size_t k = 0; k < scene.texture_sets.size() && k < model.texture_sets.size(); ++k) {
        SceneRecorderTextureSetData& from = scene.texture_sets[k];
        TextureSet& t = model.texture_sets[k];
        t.name = std::move(from.name);
        t.pack_rect = from.pack_rect;
        t.pack_settings = from.pack_settings;
        t.resolution = from.resolution;
        t.padding = from.padding;
    }
    // The entry now holds the summary written above, so the returned recorder brings back the
    // values just replaced.
    return std::make_unique<SceneRecorder>(std::move(entry));
}

}  // namespace tv::document
