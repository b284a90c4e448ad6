// Requests that pick the object under the pointer: focus the camera on the
// surface point (or select the object hit), and toggle an object's solo.

#include <cmath>
#include <cstdint>
#include <optional>

#include "actions/internal/nav_actions.h"
#include "base/normalize.h"
#include "base/vec_length.h"
#include "target/raycast.h"
#include "view/camera_control.h"
#include "view/viewport_state.h"

namespace tv::actions::internal {

namespace {

using base::Vec3;

struct Pick {
    std::uint64_t object = 0;
    Vec3 point;
    Vec3 normal;
    float distance = 0.0f;
};



void keep_nearer(std::optional<Pick>& best, Pick candidate) {
    if (!best || candidate.distance < best->distance) best = candidate;
}

// The nearest surface point of a shown object along the view ray through
// the pointer: its displayed mesh and its visible target triangles.
std::optional<Pick> pick_object(AppState& state, const PointerPosition& at) {
    const std::size_t index = at.viewport;
    view::ViewportCameraContext context(state.model, state.viewports[index], state.view_runtimes[index],
                                        state.pointer_tracks);
    const auto& camera = context.active_camera().camera();
    const auto size = context.viewport_size();
    const auto width = static_cast<std::int32_t>(size.width), height = static_cast<std::int32_t>(size.height);
    const Vec3 origin = camera.ray_origin(width, height, at.x, at.y);
    const Vec3 direction = camera.ray_direction(width, height, at.x, at.y);
    std::optional<Pick> best;
    for (std::uint64_t i = 0; i < state.model.objects.size(); ++i) {
        const document::Object& object = state.model.objects[i];
        if (!object.effective_visibility) continue;
        if (auto hit = editmesh::MeshBvh::raycast(object.preview_triangles, origin, direction)) {
            keep_nearer(best, {i, hit->point, hit->normal, base::vector_length(hit->point - origin)});
        }
        if (!object.target) continue;
        const target::TargetRayHit hit = target::raycast(object.target->data, origin, direction);
        if (hit.hit != 0) keep_nearer(best, {i, hit.point, hit.normal, base::vector_length(hit.point - origin)});
    }
    return best;
}

bool is_viewport(const PointerPosition& at) { return at.viewport <= 1; }

bool tap_navigates(const AppState& state) {
    auto settings = state.settings.settings().try_borrow();
    return settings && (**settings).interface.tap_active_object_to_navigate.value;
}

// Looks at the hit point from a quarter of the object's size in front of
// the surface; the camera travels there.
void focus_on(AppState& state, std::size_t viewport, const Pick& pick) {
    const document::Object& object = state.model.objects[pick.object];
    const auto bounds = view::framing_bounds(object, state.viewports[viewport].stage);
    const float distance = bounds ? 0.25f * base::vector_length(bounds->max - bounds->min) : 1.0f;
    const Vec3 normal = base::normalize_or_self(pick.normal);
    // A degenerate triangle has no normal to look along.
    if (base::dot(normal, normal) == 0.0f) return;
    const Vec3 eye = pick.point + normal * distance;
    const Vec3 up = std::fabs(normal.y) >= 0.99f ? Vec3{1.0f, 0.0f, 0.0f} : Vec3{0.0f, 1.0f, 0.0f};
    view::ViewportCameraContext context(state.model, state.viewports[viewport], state.view_runtimes[viewport],
                                        state.pointer_tracks);
    state.camera_controls[viewport].travel_to(context, view::look_at_pose(eye, pick.point, up), pick.point);
}

}  // namespace

void handle_action(ActionContext& ctx, const FocusAtPointer& m) {
    AppState& state = ctx.state;
    // Without a location (a shortcut) the focus goes where the pointer was last.
    std::optional<PointerPosition> location = m.location;
    if (!location) {
        if (const auto& last = state.tool_selection.last_pointer) {
            location = PointerPosition{last->viewport, last->position.x, last->position.y};
        }
    }
    if (!location || !is_viewport(*location)) return;
    const PointerPosition at = *location;
    const auto pick = pick_object(state, at);
    if (!pick) {
        if (auto box = view::framing_bounds(state.model, state.viewports[at.viewport].stage)) {
            frame_viewport(state, at.viewport, *box, false);
        }
        return;
    }
    if (state.model.active_object != pick->object) {
        handle_document_message(state, SelectObject{{pick->object}}, ctx.tasks);
        return;
    }
    if (m.location && !tap_navigates(state)) return;
    focus_on(state, at.viewport, *pick);
}

void handle_action(ActionContext& ctx, const ToggleSoloAtPointer& m) {
    AppState& state = ctx.state;
    std::optional<std::uint64_t> object;
    if (m.location && is_viewport(*m.location)) {
        if (auto pick = pick_object(state, *m.location)) object = pick->object;
    } else if (!m.location) {
        object = state.model.active_object;
    }
    if (object && *object < state.model.objects.size()) {
        handle_document_message(state, ToggleObjectSolo{{*object}}, ctx.tasks);
    }
}

}  // namespace tv::actions::internal
