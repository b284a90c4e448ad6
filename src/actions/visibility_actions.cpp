// Partial visibility of one whole object: show everything, or swap hidden
// and shown, over the faces of its edit mesh and the triangles of its
// target, as one undo step that restores the whole object.

#include <algorithm>
#include <cstdint>

#include "actions/internal/nav_actions.h"
#include "editmesh/mesh.h"
#include "target/visibility.h"

namespace tv::actions::internal {

namespace {

enum class Visibility : std::uint8_t { ShowAll, Invert };

bool hidden_after(bool hidden, Visibility change) { return change == Visibility::Invert ? !hidden : false; }

void change_faces(editmesh::Mesh& mesh, Visibility change) {
    for (std::uint8_t& f : mesh.fdata.flags) {
        const bool hidden = hidden_after((f & editmesh::kFaceHidden) != 0, change);
        f = hidden ? static_cast<std::uint8_t>(f | editmesh::kFaceHidden)
                   : static_cast<std::uint8_t>(f & ~editmesh::kFaceHidden);
    }
}

// Every bit of every piece changes before any piece is refreshed.
void change_target(target::Target& target, Visibility change) {
    auto* pieces = target.pieces();
    if (!pieces) return;
    for (target::TargetGeometry& piece : *pieces) {
        auto& bits = piece.triangle_hidden;
        const std::uint64_t count = std::min(piece.triangle_count(), bits.size);
        if (!bits.is_consistent()) continue;
        for (std::uint64_t t = 0; t < count; ++t) bits.set(t, hidden_after(bits.get(t), change));
    }
    for (target::TargetGeometry& piece : *pieces) target::refresh_visibility(piece);
}

void change_visibility(ActionContext& ctx, std::uint64_t index, Visibility change) {
    document::Object* object = object_at(ctx.state, index);
    if (!object) return;
    const char* name = change == Visibility::ShowAll ? "Show All Partial Visibility" : "Invert Partial Visibility";
    auto recorder = std::make_unique<document::ObjectRecorder>(ctx.entry(name));
    if (!recorder->store(ctx.state.model.objects, index)) {
        ctx.refuse_without_undo(name);
        return;
    }
    change_faces(object->editmesh.source_mesh, change);
    mark_changed(*object, MeshChange::Topology);
    if (object->target) change_target(*object->target, change);
    ctx.push(std::move(recorder));
}

}  // namespace

void handle_action(ActionContext& ctx, const ShowAllPartialVisibility& m) {
    change_visibility(ctx, m.object, Visibility::ShowAll);
}

void handle_action(ActionContext& ctx, const InvertPartialVisibility& m) {
    change_visibility(ctx, m.object, Visibility::Invert);
}

}  // namespace tv::actions::internal
