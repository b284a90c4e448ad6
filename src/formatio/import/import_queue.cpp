// The queue's lock is held only to append, take or drop an entry: loading
// runs before the request appends and building runs after the confirmation
// has taken its entry, so the dialog reading the queue never waits for them.

#include "formatio/import/import_queue.h"

#include <algorithm>
#include <cfloat>

#include <tbb/parallel_invoke.h>

#include "document/property.h"
#include "document/update/update_pass.h"
#include "formatio/import/load_scene.h"
#include "formatio/import/mesh_placement.h"
#include "target/mesh_validation.h"
#include "target/target.h"
#include "target/target_creation.h"
#include "target/target_lod.h"

namespace tv::formatio {
namespace {

// The names inside %{...} must match the keys of the value pairs given to looked_up_text, here
// "file" and "details".
constexpr base::TranslatableText kFileNotImported{"import.failed_file", "Could not import '%{file}': %{details}"};
constexpr base::TranslatableText kMeshNotBuilt{"import.failed_mesh", "Could not import mesh: %{details}"};

// A path ending in ".." names no file and gives an empty string, while "parts/wheel.obj" gives
// "wheel.obj". The result serves both as message text and as the entry's name.
std::string file_name_of(const std::filesystem::path& path) {
    return path.filename() == ".." ? std::string() : valid_utf8(path.filename().string());
}

// Only the name is set; the caller then fills either the edit mesh source or the target.
document::Object object_named(std::string name) {
    document::Object object;
    object.name = std::move(name);
    return object;
}

// Merged and per-mesh targets are both built here, so progress and cancel reach create_target the
// same way; the other creation options keep their defaults.
std::expected<target::Target, target::FaceRepairError> build_target(MeshArrays mesh,
                                                                    const base::WorkProgress& progress) {
    target::TargetCreationOptions options;
    options.progress = progress;
    return target::create_target(std::move(mesh), options);
}

// A cancel leaves the objects built so far to be freed with the failure.
std::expected<std::vector<document::Object>, MeshBuildError> build_objects(PendingImport& entry,
                                                                           const base::WorkProgress& progress) {
    std::vector<document::Object> objects;
    const bool as_edit_mesh = entry.options.as_edit_mesh.value;
    // Merging consumes the whole mesh list at once. The entry's name and options are only read,
    // because the name is needed again for the object and build_import still reads the options
    // after this returns.
    if (entry.options.merge.value) {
        if (as_edit_mesh) {
            auto mesh = mesh_from_mesh_arrays(std::move(entry.meshes));
            if (!mesh) return std::unexpected(std::move(mesh.error()));
            objects.push_back(object_named(entry.name));
            objects.back().editmesh.source_mesh = std::move(*mesh);
        } else {
            auto merged = merge_all(std::move(entry.meshes), entry.name);
            if (!merged) return std::unexpected(std::move(merged.error()));
            auto target = build_target(std::move(*merged), progress);
            if (!target) return std::unexpected(std::move(target.error()));
            objects.push_back(object_named(entry.name));
            objects.back().target = std::move(*target);
        }
        // The edit mesh branch reports nothing on its own, so this is what brings its progress to
        // the end.
        progress.report(1.0f);
        return objects;
    }
    const std::size_t count = entry.meshes.size();
    for (std::size_t m = 0; m < count; ++m) {
        // Each mesh gets an equal slice of the progress whatever its size: with 4 meshes, m = 1
        // covers 0.25 to 0.5. With no meshes the loop is skipped, so there is no division by zero
        // and the result is an empty list.
        const auto part = progress.part(static_cast<float>(m) / static_cast<float>(count),
                                        static_cast<float>(m + 1) / static_cast<float>(count));
        // Checked before the move below, while the mesh still has its name for the error. An edit
        // mesh build is not given the progress, so between such meshes this is the only place a
        // cancel is noticed.
        if (progress.cancelled())
            return std::unexpected(target::FaceRepairError{entry.meshes[m].name, {}, target::BuildCancelled{}});
        auto object = import_objects_next(std::move(entry.meshes[m]), as_edit_mesh, entry.name, part);
        if (!object) return std::unexpected(std::move(object.error()));
        objects.push_back(std::move(*object));
        part.report(1.0f);
    }
    return objects;
}

}  // namespace

std::optional<PendingImport> take_oldest(const PendingImports& queue) {
    // The lock is held until the return, so the empty check, the move and the erase act as one
    // step and two callers cannot take the same entry.
    auto entries = queue->write_ignoring_poison();
    if (entries->empty()) return std::nullopt;
    // The entry is moved out first because erase destroys its slot. Taking from the front matches
    // the push_back in queue_import, which keeps the list oldest first.
    PendingImport entry = std::move(entries->front());
    entries->erase(entries->begin());
    return entry;
}

ImportOptions ImportOptions::defaults() {
    // Each toggle draws its own id, and the defaulted comparison covers ids too, so two sets of
    // defaults compare unequal even though their values agree.
    auto toggle = [](bool value) { return ImportToggle{document::next_property_id(), value}; };
    ImportOptions options;
    options.as_edit_mesh = toggle(false);
    options.new_document = toggle(false);
    options.merge = toggle(false);
    options.strip_uvs = toggle(false);
    options.normalize_scale = toggle(true);
    return options;
}

std::expected<PendingImport, ImportFailure> load_pending_import(const std::filesystem::path& path,
                                                                std::optional<ImportOptions> options,
                                                                const TextLookup& lookup,
                                                                const base::WorkProgress& progress) {
    auto meshes = load_scene_file(path, lookup, progress);
    if (!meshes) {
        // Only the error's text goes into the sentence; its detail stays untouched here and is
        // moved into the failure's own field below.
        const std::pair<std::string_view, std::string> values[] = {{"file", file_name_of(path)},
                                                                   {"details", std::move(meshes.error().text)}};
        return std::unexpected(
            ImportFailure{looked_up_text(lookup, kFileNotImported, values), std::move(meshes.error().detail)});
    }
    // The file name stored here later names a merged object and any mesh without a name.
    // defaults() runs only when no options were given, so otherwise no ids are drawn.
    return PendingImport{file_name_of(path), std::move(*meshes), options ? *options : ImportOptions::defaults()};
}

void queue_import(const PendingImports& queue, PendingImport entry) {
    // Entries are only ever appended or removed whole, so the list stays
    // consistent even after a holder failed: a poisoned lock must not lose
    // the user's import.
    auto entries = queue->write_ignoring_poison();
    entries->push_back(std::move(entry));
}

void request_import(const PendingImports& queue, base::Notifications& notifications, const std::filesystem::path& path,
                    std::optional<ImportOptions> options, const TextLookup& lookup) {
    auto entry = load_pending_import(path, std::move(options), lookup);
    if (!entry) {
        notifications.add_failure(std::move(entry.error().text), std::move(entry.error().detail));
        return;
    }
    queue_import(queue, std::move(*entry));
}

std::expected<document::Object, MeshBuildError> import_objects_next(MeshArrays mesh, bool as_edit_mesh,
                                                                    std::string_view fallback_name,
                                                                    const base::WorkProgress& progress) {
    // The name is copied before either branch moves the mesh away.
    document::Object object = object_named(mesh.name.empty() ? std::string(fallback_name) : mesh.name);
    if (as_edit_mesh) {
        std::vector<MeshArrays> one;
        one.push_back(std::move(mesh));
        auto built = mesh_from_mesh_arrays(std::move(one));
        if (!built) return std::unexpected(std::move(built.error()));
        object.editmesh.source_mesh = std::move(*built);
        return object;
    }
    // Runs before the mesh is handed to build_target, so an invalid one is refused before any
    // build work starts.
    if (auto valid = target::validate(mesh); !valid) return std::unexpected(std::move(valid.error()));
    // An unnamed mesh takes the fallback name as well, so the target is built under the same name
    // as its object.
    mesh.name = object.name;
    auto target = build_target(std::move(mesh), progress);
    if (!target) return std::unexpected(std::move(target.error()));
    object.target = std::move(*target);
    // The draw levels, the ray hierarchies and the inner voxels, here on the
    // import's thread: built by the first frame after the import, they would
    // stop the window for as long as they take. The two write different
    // fields of the pieces, so they run side by side.
    tbb::parallel_invoke([&] { target::prepare_piece_levels(*object.target); },
                         [&] { document::build_target_bvhs(object); });
    return object;
}

std::expected<ConfirmedImport, std::string> build_import(PendingImport entry, const base::WorkProgress& progress,
                                                         const TextLookup& lookup) {
    if (entry.options.strip_uvs.value) strip_uvs(entry.meshes);
    // Counted before normalize_scale rewrites the positions, so the number describes the
    // coordinates as loaded.
    const std::size_t far_out = far_out_vertex_count(entry.meshes);
    std::optional<document::ImportFrame> frame;
    // One frame is applied to all meshes before they are split into objects, which keeps the parts
    // in place relative to each other. It stays empty when the toggle is off or the meshes were
    // left unchanged.
    if (entry.options.normalize_scale.value) frame = normalize_scale(entry.meshes);
    auto objects = build_objects(entry, progress);
    if (!objects) {
        const std::pair<std::string_view, std::string> reason[] = {{"details", display_text(objects.error())}};
        return std::unexpected(looked_up_text(lookup, kMeshNotBuilt, reason));
    }
    // Every object keeps the frame, so that a later import of its other
    // half lands where this one did.
    for (document::Object& object : *objects) object.import_frame = frame;
    return ConfirmedImport{std::move(*objects), entry.options.new_document.value, far_out};
}

std::optional<ConfirmedImport> confirm_import(const PendingImports& queue, base::Notifications& notifications) {
    std::optional<PendingImport> entry = take_oldest(queue);
    if (!entry) return std::nullopt;
    // The entry has already left the queue, so a failed build is not offered for confirmation
    // again. No progress or lookup is passed, so the defaults of build_import apply.
    auto confirmed = build_import(std::move(*entry));
    if (!confirmed) {
        notifications.add_failure(std::move(confirmed.error()));
        return std::nullopt;
    }
    if (confirmed->objects.empty()) return std::nullopt;
    return std::move(*confirmed);
}

void add_imported_objects(document::Model& model, std::vector<document::Object> objects) {
    for (document::Object& object : objects) model.objects.push_back(std::move(object));
}

// take_oldest gives up the lock before the discarded entry is destroyed, so freeing large meshes
// does not hold up other users of the queue.
void cancel_import(const PendingImports& queue) { take_oldest(queue); }

// Tangents go with the UVs because they follow the UV directions over the surface and have no
// meaning without them.
void strip_uvs(std::vector<MeshArrays>& meshes) {
    for (MeshArrays& mesh : meshes) {
        mesh.uvs.reset();
        mesh.tangents.reset();
    }
}

// The frame is computed over all meshes first and only then applied. For a common box from (0, 0,
// 0) to (4, 2, 1) the centre is (2, 1, 0.5) and the extent 4, so the corner (4, 2, 1) lands at
// (0.5, 0.25, 0.125).
std::optional<document::ImportFrame> normalize_scale(std::vector<MeshArrays>& meshes) {
    std::optional<document::ImportFrame> frame = normalization_frame(meshes);
    if (frame) apply_frame(meshes, *frame);
    return frame;
}

}  // namespace tv::formatio
