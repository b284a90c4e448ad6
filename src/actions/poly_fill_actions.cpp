#include "actions/internal/poly_fill_actions.h"

#include <optional>

#include "actions/internal/mesh_edit_actions.h"
#include "editmesh/preview_patch.h"
#include "tools/poly_fill.h"

namespace tv::actions::internal {
namespace {

constexpr std::string_view kStep = "Poly Fill";
constexpr base::TranslatableText kPreviewRefused{"actions.poly_fill.preview_refused",
                                                 "Failed to apply the current Poly Fill preview."};

std::optional<std::uint64_t> active_object_index(const appstate::AppState& state) {
    const auto& active = state.model.active_object;
    if (!active || *active >= state.model.objects.size()) return std::nullopt;
    return active;
}

// Adds the preview to the active object's mesh as one step; a preview built
// on an earlier state of the mesh is refused like a patch the mesh rejects.
// The preview ends here whatever happens: a failed apply leaves a preview
// that no longer fits the mesh.
void apply_preview(ActionContext& ctx) {
    auto& preview = ctx.state.document_side.poly_fill_preview;
    if (!preview) return;
    const editmesh::PreviewPatch patch = preview->patch;
    const auto index = active_object_index(ctx.state);
    if (!index) {
        clear_poly_fill_preview(ctx.state);
        return;
    }
    bool refused = !preview->fits(ctx.state.model.objects[*index].editmesh.source_mesh);
    if (!refused) run_mesh_edit(ctx, *index, kStep, MeshChange::Topology, [&](const document::Object&, editmesh::Mesh& mesh) {
        refused = !editmesh::add_patch_faces(mesh, patch);
        return !refused;
    });
    if (refused) notify_failure(ctx.state, kPreviewRefused);
    clear_poly_fill_preview(ctx.state);
}

// The stored control vertices filled again in the new mode; a mode that
// cannot fill the loop drops the preview.
void regenerate_preview(appstate::AppState& state, tools::PolyFillMode mode) {
    const auto index = active_object_index(state);
    if (!index) {
        clear_poly_fill_preview(state);
        return;
    }
    if (state.active_viewport > 1) return;
    auto& viewport = state.viewports[state.active_viewport];
    const auto view = view::view_cache(viewport, state.model, state.view_runtimes[state.active_viewport].objects, {});
    if (!view) return;
    auto& preview = state.document_side.poly_fill_preview;
    if (!preview) return;
    const document::Object& object = state.model.objects[*index];
    const auto state_now =
        tools::PolyFillTopologyState::generate(object.editmesh.source_mesh, mode, preview->control_vertices);
    if (state_now) {
        preview = state_now->build_preview(object, view->key);
    } else {
        preview.reset();
    }
}

}  // namespace

void clear_poly_fill_preview(appstate::AppState& state) {
    state.active_tool.reset();
    state.document_side.poly_fill_preview.reset();
}

void handle_action(ActionContext& ctx, const PolyFill& m) {
    switch (m.value) {
        case kPolyFillClear: clear_poly_fill_preview(ctx.state); return;
        case kPolyFillApply: apply_preview(ctx); return;
        default: break;
    }
    const auto mode = static_cast<tools::PolyFillMode>(m.value);
    ctx.state.document_side.poly_fill_mode = mode;
    regenerate_preview(ctx.state, mode);
}

}  // namespace tv::actions::internal
