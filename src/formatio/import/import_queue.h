#pragma once

// Importing a mesh file is a two-step exchange: a request reads the file at
// once and parks its meshes with the user's options in a queue; the user
// then confirms the oldest entry (its meshes become document objects) or
// cancels it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/locks.h"
#include "base/notifications.h"
#include "base/work_progress.h"
#include "document/model.h"
#include "formatio/import/mesh_build.h"
#include "formatio/import/scene.h"

namespace tv::formatio {

// One toggle of the import dialog: the widget's id and its state.
struct ImportToggle {
    std::uint64_t id = 0;
    bool value = false;
    friend bool operator==(const ImportToggle&, const ImportToggle&) = default;
};

struct ImportOptions {
    ImportToggle as_edit_mesh;     // edit meshes instead of targets
    ImportToggle new_document;     // into a fresh document
    ImportToggle merge;            // one object of all meshes
    ImportToggle strip_uvs;        // drop UVs and tangents first
    ImportToggle normalize_scale;  // centre and fit all meshes into a unit box

    // All off but normalize scale, with fresh ids from the property counter.
    static ImportOptions defaults();
    friend bool operator==(const ImportOptions&, const ImportOptions&) = default;
};

struct PendingImport {
    std::string name;  // the file's final path component
    std::vector<MeshArrays> meshes;
    ImportOptions options;
};

// Shared between the application state and the import dialog; oldest first.
using PendingImports = std::shared_ptr<base::RwLock<std::vector<PendingImport>>>;

// A file that could not be read: the notification's text and detail line.
struct ImportFailure {
    std::string text;
    std::string detail;
};

// Reads the file into an entry with `options` (the defaults when none);
// the failure reads "Could not import '<file>': <reason>". Reports and
// stops as load_scene_file does through `progress`.
std::expected<PendingImport, ImportFailure> load_pending_import(const std::filesystem::path& path,
                                                                std::optional<ImportOptions> options,
                                                                const TextLookup& lookup,
                                                                const base::WorkProgress& progress = {});

// Appends an entry to the queue, even a poisoned one.
void queue_import(const PendingImports& queue, PendingImport entry);

// Takes the oldest entry out of the queue; nothing when it is empty.
std::optional<PendingImport> take_oldest(const PendingImports& queue);

// Reads the file and queues its meshes with `options` (the defaults when
// none). A file that cannot be loaded is notified as "Could not import
// '<file>': <reason>" and nothing is queued; a poisoned queue drops the
// meshes silently.
void request_import(const PendingImports& queue, base::Notifications& notifications, const std::filesystem::path& path,
                    std::optional<ImportOptions> options, const TextLookup& lookup);

// The object made of one imported mesh: named after it (`fallback_name`
// when its name is empty), holding an edit mesh built from it, or a target
// and an empty edit mesh. A target's build reports through `progress` and
// stops at its cancel (see TargetCreationOptions).
std::expected<document::Object, MeshBuildError> import_objects_next(MeshArrays mesh, bool as_edit_mesh,
                                                                    std::string_view fallback_name,
                                                                    const base::WorkProgress& progress = {});

// What a confirmation built: the objects, in mesh order, and whether they
// belong in a new document rather than the current one.
struct ConfirmedImport {
    std::vector<document::Object> objects;
    bool new_document = false;
    std::size_t far_out_vertices = 0;  // far_out_vertex_count of the meshes
};

// Applies an entry's options (strip UVs, normalize scale) and builds its
// objects; the failure reads "Could not import mesh: <reason>" in the
// language of `lookup`. Progress runs from 0 to 1 over the objects, per
// target build phase; a cancel stops at the next such point and fails,
// keeping no object.
std::expected<ConfirmedImport, std::string> build_import(PendingImport entry, const base::WorkProgress& progress = {},
                                                         const TextLookup& lookup = {});

// Takes the oldest entry, applies its options (strip UVs, normalize scale)
// and builds its objects: one merged object or one per mesh. Nothing for an
// empty or poisoned queue, or when the entry's meshes made no object; a
// build failure is notified as "Could not import mesh: <reason>" and the
// entry is consumed without objects. Far-out vertices are counted in the
// result, for the caller to tell (far_out_notice).
std::optional<ConfirmedImport> confirm_import(const PendingImports& queue, base::Notifications& notifications);

// Adds confirmed objects to the end of the model's objects.
void add_imported_objects(document::Model& model, std::vector<document::Object> objects);

// Drops the oldest entry; nothing for an empty or poisoned queue.
void cancel_import(const PendingImports& queue);

// The two option steps of a confirmation, in place.
void strip_uvs(std::vector<MeshArrays>& meshes);
// Maps all positions together by (p - centre) / extent, the extent being the
// largest side of their common box; unchanged when that is below 2^-23.
// Gives the frame it mapped by (mesh_placement.h), none when unchanged.
std::optional<document::ImportFrame> normalize_scale(std::vector<MeshArrays>& meshes);

}  // namespace tv::formatio
