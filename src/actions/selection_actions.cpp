// Whole-mesh selection of one object: select all, clear and invert for one
// element kind, and the keyboard forms that act on the active object with
// the element kind of the current tool.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "actions/current_tool.h"
#include "actions/internal/nav_actions.h"
#include "editmesh/mesh.h"
#include "tools/tool_choice.h"
#include "uv/unwrap_tasks/uv_distribute.h"

namespace tv::actions::internal {

namespace {

enum class Change : std::uint8_t { Clear, Fill, Invert };

// Writes one selection bit of every byte, leaving the other bits alone.
void change_bits(std::span<std::uint8_t> flags, std::uint8_t bit, Change change) {
    for (std::uint8_t& f : flags) {
        const bool selected = change == Change::Invert ? (f & bit) == 0 : change == Change::Fill;
        f = selected ? static_cast<std::uint8_t>(f | bit) : static_cast<std::uint8_t>(f & ~bit);
    }
}

// The bytes that hold the selection of `kind`.
std::vector<std::uint8_t>& selection_bytes(editmesh::Mesh& mesh, ElementKind kind) {
    switch (kind) {
        case ElementKind::Vertices: return mesh.vdata.flags;
        case ElementKind::Edges: return mesh.edata.flags;
        case ElementKind::Faces: return mesh.fdata.flags;
        case ElementKind::UvIslands: return mesh.fdata.islands;
        case ElementKind::UvCorners: return mesh.hdata.flags;
    }
    return mesh.vdata.flags;
}

void change_selection(editmesh::Mesh& mesh, ElementKind kind, Change change) {
    switch (kind) {
        case ElementKind::Vertices: change_bits(mesh.vdata.flags, editmesh::kVertexSelected, change); break;
        case ElementKind::Edges: change_bits(mesh.edata.flags, editmesh::kEdgeSelected, change); break;
        case ElementKind::Faces: change_bits(mesh.fdata.flags, editmesh::kFaceSelected, change); break;
        // One byte per island: any value other than 0 is selected.
        case ElementKind::UvIslands:
            for (std::uint8_t& island : mesh.fdata.islands) {
                island = change == Change::Invert ? (island == 0 ? 1 : 0) : (change == Change::Fill ? 1 : 0);
            }
            break;
        case ElementKind::UvCorners: change_bits(mesh.hdata.flags, editmesh::kCornerSelected, change); break;
    }
}

// Kinds from 4 on all name the UV corners.
ElementKind element_kind(std::uint8_t value) {
    return value >= 4 ? ElementKind::UvCorners : static_cast<ElementKind>(value);
}

void apply_selection_step(ActionContext& ctx, std::uint64_t index, ElementKind kind, Change change) {
    document::Object* object = object_at(ctx.state, index);
    if (!object) return;
    const char* name = change == Change::Invert ? "Invert Selection" : "Set Selection All";
    auto recorder = open_selection_step(ctx, name, index);
    if (!recorder) return;
    editmesh::Mesh& mesh = object->editmesh.source_mesh;
    const std::vector<std::uint8_t> before = selection_bytes(mesh, kind);
    change_selection(mesh, kind, change);
    // Selecting all of what is all selected already (or clearing nothing)
    // is no step.
    if (selection_bytes(mesh, kind) == before) return;
    mark_attributes_changed(*object);
    ctx.push(std::move(recorder));
}

// A UV Distribute preview that is running would otherwise write its layout
// over the islands whose selection changes.
void end_distribute_preview(ActionContext& ctx) {
    uv::cancel_uv_distribute(ctx.state.model, ctx.state.document_side.distribute);
}

CurrentToolSource& tool_source() {
    static CurrentToolSource source;
    return source;
}

// The active object and the current element kind, when both exist.
std::optional<std::pair<std::uint64_t, ElementKind>> active_target(const AppState& state) {
    const auto kind = current_element_kind(state);
    const auto object = state.model.active_object;
    if (!kind || !object || *object >= state.model.objects.size()) return std::nullopt;
    return std::pair{*object, *kind};
}


}  // namespace

}  // namespace tv::actions::internal

namespace tv::actions {

void set_current_tool_source(CurrentToolSource source) { internal::tool_source() = std::move(source); }

}  // namespace tv::actions

namespace tv::actions::internal {

std::optional<ElementKind> element_kind_of_tool(std::uint8_t tool_stage, std::uint8_t tool, std::uint8_t uv_pick_mode) {
    if (tool_stage >= document::kStageCount) return std::nullopt;
    switch (static_cast<document::Stage>(tool_stage)) {
        case document::Stage::Retopology:
            if (tool >= 11 && tool <= 13) return static_cast<ElementKind>(tool - 11);
            return std::nullopt;
        case document::Stage::Unwrap:
            if (tool == 6) return ElementKind::UvIslands;
            if (tool == 7) return ElementKind::UvCorners;
            return std::nullopt;
        case document::Stage::Pack:
            if (tool == 8) return uv_pick_mode == 1 ? ElementKind::UvIslands : ElementKind::UvCorners;
            if (tool == 9) return ElementKind::UvIslands;
            if (tool == 10) return ElementKind::UvCorners;
            return std::nullopt;
        case document::Stage::Bake: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<ElementKind> current_element_kind(const AppState& state) {
    const std::uint8_t viewport_stage = active_stage(state);
    const auto tool_stage = static_cast<std::uint8_t>(tools::tool_stage_of(viewport_stage));
    // Without an installed source the tool path's own choice answers.
    const auto& source = tool_source();
    const auto tool = source ? source(state, tool_stage)
                             : std::optional<CurrentTool>(CurrentTool{
                                   .tool = tools::choose_tool(state.tool_selection, viewport_stage, false).tool});
    if (!tool) return std::nullopt;
    return element_kind_of_tool(tool_stage, tool->tool, tool->uv_pick_mode);
}

void handle_action(ActionContext& ctx, const ClearSelection& m) {
    end_distribute_preview(ctx);
    apply_selection_step(ctx, m.object, element_kind(m.element_kind), Change::Clear);
}

void handle_action(ActionContext& ctx, const SelectAll& m) {
    end_distribute_preview(ctx);
    apply_selection_step(ctx, m.object, element_kind(m.element_kind), Change::Fill);
}

void handle_action(ActionContext& ctx, const InvertSelection& m) {
    end_distribute_preview(ctx);
    apply_selection_step(ctx, m.object, element_kind(m.element_kind), Change::Invert);
}

void handle_action(ActionContext& ctx, const SelectAllActive&) {
    end_distribute_preview(ctx);
    if (auto target = active_target(ctx.state)) apply_selection_step(ctx, target->first, target->second, Change::Fill);
}

void handle_action(ActionContext& ctx, const InvertSelectionActive&) {
    end_distribute_preview(ctx);
    if (auto target = active_target(ctx.state)) {
        apply_selection_step(ctx, target->first, target->second, Change::Invert);
    }
}

// The deletions themselves are the face, edge and vertex actions.
void handle_action(ActionContext& ctx, const DeleteSelectedActive&) {
    const auto target = active_target(ctx.state);
    if (!target) return;
    const std::uint64_t object = target->first;
    switch (target->second) {
        case ElementKind::Vertices: handle_document_message(ctx.state, DeleteVertices{{object}}, ctx.tasks); break;
        case ElementKind::Edges: handle_document_message(ctx.state, DeleteEdges{{object}}, ctx.tasks); break;
        case ElementKind::Faces: handle_document_message(ctx.state, DeleteFaces{{object}}, ctx.tasks); break;
        default: break;
    }
}

}  // namespace tv::actions::internal
