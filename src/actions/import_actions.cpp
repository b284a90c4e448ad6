// Replacing one part of an existing object from another source: its target
// from its own edit mesh or from a mesh file, its edit mesh from a mesh
// file. Loading and building run before the document changes, so a failure
// leaves the object as it was and records no step. A file's meshes take the
// object's import frame, so that they land where its other half did.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "actions/internal/object_actions.h"
#include "formatio/import/load_scene.h"
#include "formatio/import/mesh_arrays_ops.h"
#include "formatio/import/mesh_build.h"
#include "formatio/import/mesh_placement.h"

namespace tv::actions::internal {

namespace {

using base::TranslatableText;
using document::Object;

constexpr TranslatableText kTargetObjectGone{"actions.import.target_object_gone",
                                             "Could not import target mesh: the selected object no longer exists"};
constexpr TranslatableText kTargetFromFile{"actions.import.target_from_file",
                                           "Could not import target mesh from '%{file}': %{details}"};
constexpr TranslatableText kTargetFailed{"actions.import.target_failed", "Could not import target mesh: %{details}"};
constexpr TranslatableText kEditMeshObjectGone{"actions.import.edit_mesh_object_gone",
                                               "Could not import edit mesh: the selected object no longer exists"};
constexpr TranslatableText kEditMeshFromFile{"actions.import.edit_mesh_from_file",
                                             "Could not import edit mesh from '%{file}': %{details}"};
constexpr TranslatableText kEditMeshFailed{"actions.import.edit_mesh_failed",
                                           "Could not import edit mesh: %{details}"};
constexpr TranslatableText kUnsupportedFormat{"scene_io.unsupported_format", "Unsupported file format"};

// The file's last path component when it is an ordinary name; empty for
// "..", "." or a path ending in a separator.
std::string shown_file_name(const appstate::PersistentFile& file) {
    const auto* path = file.path();
    if (!path) return file.file_name();
    const auto name = path->filename();
    if (name.empty() || name == "." || name == "..") return {};
    return name.string();
}

formatio::TextLookup text_lookup(const appstate::AppState& state) {
    return [&translate = state.controller.translate](std::string_view key) -> std::optional<std::string> {
        if (!translate) return std::nullopt;
        std::string text = translate(key);
        if (text == key) return std::nullopt;
        return text;
    };
}

using formatio::LoadFailure;

// The file's meshes, moved into the object's space the way the import that
// made the object moved its own (Normalize Scale), so that edit mesh and
// target meet whichever came first. `far_out` receives their far-out
// vertex count.
std::expected<std::vector<target::MeshArrays>, LoadFailure> load_meshes(const ActionContext& ctx,
                                                                        const appstate::PersistentFile& file,
                                                                        const Object& object, std::size_t& far_out) {
    const auto* path = file.path();
    if (!path) {
        return std::unexpected(
            LoadFailure{base::translated_or_english(ctx.state.controller.translate, kUnsupportedFormat), {}, {}});
    }
    auto meshes = formatio::load_scene_file(*path, text_lookup(ctx.state));
    if (!meshes) return meshes;
    far_out = formatio::far_out_vertex_count(*meshes);
    if (object.import_frame && formatio::usable_frame(*object.import_frame))
        formatio::apply_frame(*meshes, *object.import_frame);
    return meshes;
}

void tell_far_out(ActionContext& ctx, std::size_t far_out) {
    if (far_out > 0)
        ctx.state.notifications.add_info(formatio::far_out_notice(far_out, ctx.state.controller.translate));
}

// The load failure's text inside `text`, after the file's name; its
// detail line stays.
LoadFailure from_file(const ActionContext& ctx, TranslatableText text, const appstate::PersistentFile& file,
                      LoadFailure failure) {
    const std::pair<std::string_view, std::string> values[] = {
        {"file", formatio::valid_utf8(shown_file_name(file))}, {"details", std::move(failure.text)}};
    failure.text = base::translated_or_english(ctx.state.controller.translate, text, values);
    return failure;
}

// A failure after the file was read: the reason inside `text`.
LoadFailure built_failure(const ActionContext& ctx, TranslatableText text, std::string reason) {
    const std::pair<std::string_view, std::string> values[] = {{"details", std::move(reason)}};
    return LoadFailure{base::translated_or_english(ctx.state.controller.translate, text, values), {}, {}};
}

// A target of every mesh in the file, merged in file order.
std::expected<target::Target, LoadFailure> target_from_file(const ActionContext& ctx,
                                                            const appstate::PersistentFile& file, const Object& object,
                                                            std::size_t& far_out) {
    const std::string name = shown_file_name(file);
    auto meshes = load_meshes(ctx, file, object, far_out);
    if (!meshes) return std::unexpected(from_file(ctx, kTargetFromFile, file, std::move(meshes.error())));
    auto merged = formatio::merge_all(std::move(*meshes), name);
    if (!merged) return std::unexpected(built_failure(ctx, kTargetFailed, merged.error().message()));
    auto made = target::Target::from_mesh_arrays(std::move(*merged));
    if (!made) return std::unexpected(built_failure(ctx, kTargetFailed, made.error().message()));
    return std::move(*made);
}

std::expected<editmesh::Mesh, LoadFailure> edit_mesh_from_file(const ActionContext& ctx,
                                                               const appstate::PersistentFile& file,
                                                               const Object& object, std::size_t& far_out) {
    auto meshes = load_meshes(ctx, file, object, far_out);
    if (!meshes) return std::unexpected(from_file(ctx, kEditMeshFromFile, file, std::move(meshes.error())));
    auto mesh = formatio::mesh_from_mesh_arrays(std::move(*meshes));
    if (!mesh) return std::unexpected(built_failure(ctx, kEditMeshFailed, formatio::display_text(mesh.error())));
    return std::move(*mesh);
}

void replace_target(Object& object, target::Target target) {
    object.target = std::move(target);
    object.target_bvhs.clear();
}

}  // namespace

void handle_action(ActionContext& ctx, const SetTargetFromEditMesh& m) {
    auto& objects = ctx.state.model.objects;
    if (m.object >= objects.size() || objects[m.object].editmesh.source_mesh.face_count() == 0) return;
    auto made = target::Target::from_mesh_arrays(formatio::from_edit_mesh(objects[m.object].editmesh.source_mesh));
    if (!made) return;
    auto step = open_model_step(ctx, "Set Target from EditMesh");
    if (!step) return;
    replace_target(objects[m.object], std::move(*made));
    ctx.push(std::move(step));
}

void handle_action(ActionContext& ctx, const ImportTargetMesh& m) {
    if (m.object >= ctx.state.model.objects.size() || !m.file) {
        notify_failure(ctx.state, kTargetObjectGone);
        return;
    }
    std::size_t far_out = 0;
    auto made = target_from_file(ctx, *m.file, ctx.state.model.objects[m.object], far_out);
    if (!made) {
        ctx.state.notifications.add_failure(std::move(made.error().text), std::move(made.error().detail));
        return;
    }
    auto step = open_model_step(ctx, "Import Target Mesh");
    if (!step) return;
    replace_target(ctx.state.model.objects[m.object], std::move(*made));
    ctx.push(std::move(step));
    tell_far_out(ctx, far_out);
}

void handle_action(ActionContext& ctx, const ImportEditMesh& m) {
    if (m.object >= ctx.state.model.objects.size() || !m.file) {
        notify_failure(ctx.state, kEditMeshObjectGone);
        return;
    }
    std::size_t far_out = 0;
    auto mesh = edit_mesh_from_file(ctx, *m.file, ctx.state.model.objects[m.object], far_out);
    if (!mesh) {
        ctx.state.notifications.add_failure(std::move(mesh.error().text), std::move(mesh.error().detail));
        return;
    }
    auto step = std::make_unique<document::EditMeshRecorder>(ctx.entry("Import EditMesh"));
    if (!step->store_edit_mesh(ctx.state.model.objects, m.object)) {
        ctx.refuse_without_undo("Import EditMesh");
        return;
    }
    Object& object = ctx.state.model.objects[m.object];
    object.editmesh.source_mesh = std::move(*mesh);
    object.update_flags = document::ObjectUpdateFlags{};
    mark_changed(object, MeshChange::Topology);
    ctx.push(std::move(step));
    tell_far_out(ctx, far_out);
}

}  // namespace tv::actions::internal
