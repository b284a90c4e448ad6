#include "tools/edit_steps.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "document/update/object_edits.h"
#include "document/history/history.h"
#include "view/framing.h"

namespace tv::tools {

base::SmallVector<std::uint64_t, 4> editing_object_indices(const document::Model& model,
                                                           std::uint8_t viewport_kind) {
    // Every view of the texture-set stages draws and picks the grouped
    // objects as edited (and unwrap, pack and bake act on them all), so its
    // tools edit them all too; retopology is one object's work.
    const bool group = document::stage_of_byte(viewport_kind) != document::Stage::Retopology;
    base::SmallVector<std::uint64_t, 4> indices;
    for (const std::uint64_t i : view::editing_object_indices(model, group)) {
        if (i < model.objects.size()) indices.push_back(i);
    }
    return indices;
}

std::unique_ptr<document::EditMeshRecorder> open_edit_step(std::string name,
                                                           std::shared_ptr<document::SnapshotStore> store) {
    if (!store) return std::make_unique<document::EditMeshRecorder>(document::HistoryEntry(std::move(name)));
    return std::make_unique<document::EditMeshRecorder>(document::HistoryEntry(std::move(name), std::move(store)));
}

std::unique_ptr<document::EditMeshRecorder> store_editing_objects(std::unique_ptr<document::EditMeshRecorder> step,
                                                                  const document::Model& model,
                                                                  std::uint8_t viewport_kind) {
    if (!step) return nullptr;
    for (const std::uint64_t i : editing_object_indices(model, viewport_kind)) {
        if (!step->store_edit_mesh(model.objects, i)) return nullptr;  // drops the step and its folder
    }
    return step;
}

std::unique_ptr<document::EditMeshRecorder> begin_edit_step(ToolContext& context, const document::Model& model,
                                                            std::string_view name) {
    auto step = store_editing_objects(open_edit_step(std::string(name), context.snapshot_store), model,
                                      context.viewport_kind);
    if (!step) refuse_unrecorded_edit(context, name);
    return step;
}

namespace {

// Stores the editing objects the held step lacks (the first store of an
// object in a step wins, so the ones it has keep their older copies).
bool extend_held_step(ToolContext& context, const document::Model& model, std::string_view name,
                      document::EditMeshRecorder& held) {
    for (const std::uint64_t i : editing_object_indices(model, context.viewport_kind)) {
        if (held.store_edit_mesh(model.objects, i)) continue;
        refuse_unrecorded_edit(context, name);
        return false;
    }
    return true;
}

}  // namespace

bool begin_edit_step(ToolContext& context, const document::Model& model, std::string_view name,
                     std::unique_ptr<document::EditMeshRecorder>& held) {
    if (held) return extend_held_step(context, model, name, *held);
    held = begin_edit_step(context, model, name);
    return held != nullptr;
}

bool begin_edit_step(ToolContext& context, const document::Model& model, std::string_view name,
                     std::unique_ptr<document::Recorder>& held) {
    if (!held) {
        held = begin_edit_step(context, model, name);
        return held != nullptr;
    }
    // A held step of another kind records what its tool changes on its own.
    auto* edit_mesh = dynamic_cast<document::EditMeshRecorder*>(held.get());
    return edit_mesh == nullptr || extend_held_step(context, model, name, *edit_mesh);
}

bool begin_selection_step(ToolContext& context, const document::Model& model, std::string_view name,
                          std::unique_ptr<document::Recorder>& held) {
    if (held && dynamic_cast<document::SelectionRecorder*>(held.get()) == nullptr) {
        return begin_edit_step(context, model, name, held);
    }
    auto opened = held ? nullptr
                       : std::make_unique<document::SelectionRecorder>(
                             context.snapshot_store ? document::HistoryEntry(std::string(name), context.snapshot_store)
                                                    : document::HistoryEntry(std::string(name)));
    auto& step = held ? static_cast<document::SelectionRecorder&>(*held) : *opened;
    for (const std::uint64_t i : editing_object_indices(model, context.viewport_kind)) {
        if (step.store_selection(model.objects, i)) continue;
        refuse_unrecorded_edit(context, name);
        return false;  // a step opened here goes with its folder
    }
    if (opened) held = std::move(opened);
    return true;
}

void refuse_unrecorded_edit(ToolContext& context, std::string_view name) {
    context.failures.push_back(document::undo_not_recorded_text(name, context.translate));
}

base::SmallVector<base::Mat4, 8> mirror_transforms(const editmesh::Symmetry& symmetry) {
    base::SmallVector<base::Mat4, 8> transforms;
    transforms.push_back(base::kIdentity4);
    for (std::size_t axis = 0; axis < 3; ++axis) {
        if (!symmetry.axis_enabled[axis]) continue;
        base::Mat4 flip = base::kIdentity4;
        flip[axis][axis] = -1.0f;
        const base::Mat4 reflection =
            base::multiply(base::multiply(symmetry.local_space, flip), symmetry.local_space_inv);
        const std::size_t count = transforms.size();
        for (std::size_t i = 0; i < count; ++i) transforms.push_back(base::multiply(reflection, transforms[i]));
    }
    return transforms;
}

void mark_elements_moved(document::Object& object, bool uv) {
    // Moved positions alone let the update pass replay the preview's last
    // build instead of rebuilding it as after an edit of the mesh.
    if (uv) {
        object.changes.attributes_changed = true;
        object.changes.preview_stale = true;
    } else {
        object.changes.positions_changed = true;
    }
    document::mark_render_data_stale(object);
    object.update_flags.geometry_dirty = true;
}

std::vector<MovableValues> movable_values(const document::Model& model, std::uint8_t viewport_kind) {
    std::vector<MovableValues> values;
    for (const std::uint64_t index : editing_object_indices(model, viewport_kind)) {
        const editmesh::Mesh& mesh = model.objects[index].editmesh.source_mesh;
        values.push_back({mesh.vdata.positions, mesh.hdata.uvs, mesh.vdata.cage_offsets});
    }
    return values;
}

bool same_movable_values(const std::vector<MovableValues>& a, const std::vector<MovableValues>& b) {
    const auto same = [](const auto& x, const auto& y) {
        return x.size() == y.size() && (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(x[0])) == 0);
    };
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same(a[i].positions, b[i].positions) || !same(a[i].uvs, b[i].uvs) ||
            !same(a[i].cage_offsets, b[i].cage_offsets)) {
            return false;
        }
    }
    return true;
}

std::vector<EditMeshContents> edit_mesh_contents(const document::Model& model, std::uint8_t viewport_kind) {
    std::vector<EditMeshContents> contents;
    for (const std::uint64_t index : editing_object_indices(model, viewport_kind)) {
        const document::EditMesh& edit_mesh = model.objects[index].editmesh;
        contents.push_back({edit_mesh.source_mesh.clone(), edit_mesh.build_points});
    }
    return contents;
}

namespace {

// The mesh as the user made it, without what the update pass derives from
// it (the UV vertices, the UV island ids and the per-island selection sized
// to the island count): a drag that ends as it began may have been shown
// for a few frames with the islands of what it built on the way.
bool same_made_mesh(const editmesh::Mesh& a, const editmesh::Mesh& b) {
    return a.topology == b.topology && a.vdata.positions == b.vdata.positions &&
           a.vdata.cage_offsets == b.vdata.cage_offsets && a.vdata.flags == b.vdata.flags && a.edata == b.edata &&
           a.fdata.loop_tags == b.fdata.loop_tags && a.fdata.flags == b.fdata.flags && a.hdata == b.hdata;
}

}  // namespace

bool same_edit_mesh_contents(const std::vector<EditMeshContents>& a, const std::vector<EditMeshContents>& b) {
    return std::ranges::equal(a, b, [](const EditMeshContents& x, const EditMeshContents& y) {
        return same_made_mesh(x.mesh, y.mesh) && x.build_points == y.build_points;
    });
}

}  // namespace tv::tools
