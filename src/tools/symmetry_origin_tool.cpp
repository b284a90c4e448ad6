#include "tools/internal/symmetry_origin_tool.h"

#include <array>
#include <cmath>
#include <string_view>
#include <utility>

#include "document/update/camera_math.h"
#include "document/update/object_edits.h"
#include "editmesh/symmetry.h"
#include "tools/edit_steps.h"
#include "tools/hover_display.h"
#include "tools/internal/gizmo_views.h"
#include "tools/internal/picking.h"
#include "tools/tool_context.h"

namespace tv::tools {

namespace {

using base::Mat4;
using base::Vec2;
using base::Vec3;

constexpr std::string_view kStep = "Modify Symmetry Origin";
constexpr float kPreciseFactor = 0.1f;
constexpr float kSmallestStep = 1.1920929e-7f;
// Pick mode of pick_surface_point: the target first, then the edit mesh.
constexpr std::uint8_t kTargetSurface = 2;

Vec3 column(const Mat4& m, std::size_t c) { return {m[c][0], m[c][1], m[c][2]}; }

std::optional<Vec3> target_point_under(const document::Object& object, const view::ViewCache& view, float x, float y) {
    const std::int32_t w = static_cast<std::int32_t>(view.key.width), h = static_cast<std::int32_t>(view.key.height);
    const document::Ray ray = document::pixel_ray(view.key.camera, w, h, x, y);
    const auto hit = pick_surface_point(object, kTargetSurface, ray.origin, ray.direction);
    if (!hit) return std::nullopt;
    return hit->point;
}

// The larger of two steps, a NaN one ignored.
float larger_step(float a, float b) { return std::fmax(std::fabs(a), std::fabs(b)); }

}  // namespace

std::array<std::uint32_t, 3> gizmo_axis_colours() {
    return {view::pack_rgba(230, 60, 60, 255), view::pack_rgba(100, 200, 60, 255), view::pack_rgba(60, 120, 235, 255)};
}

std::optional<Mat4> invertible_frame_inverse(const Mat4& frame) {
    for (const auto& c : frame) {
        for (const float v : c) {
            if (!std::isfinite(v)) return std::nullopt;
        }
    }
    const Mat4 inverse = base::inverse(frame);
    for (const auto& c : inverse) {
        for (const float v : c) {
            if (!std::isfinite(v)) return std::nullopt;
        }
    }
    return inverse;
}

std::optional<std::uint8_t> symmetry_plane_under_pointer(const document::Object& object, const view::ViewCache& view,
                                                         float x, float y) {
    if (!object.target) return std::nullopt;
    // How far one pixel moves the surface point, in the symmetry frame,
    // tells how many pixels away each plane is.
    const auto p0 = target_point_under(object, view, x, y);
    const auto p1 = target_point_under(object, view, x + 1.0f, y);
    const auto p2 = target_point_under(object, view, x, y + 1.0f);
    if (!p0 || !p1 || !p2) return std::nullopt;
    const editmesh::Symmetry& symmetry = object.editmesh.symmetry;
    const Vec3 q0 = base::transform_point(symmetry.local_space_inv, *p0);
    const Vec3 dx = base::transform_point(symmetry.local_space_inv, *p1) - q0;
    const Vec3 dy = base::transform_point(symmetry.local_space_inv, *p2) - q0;
    const std::array<float, 3> q{q0.x, q0.y, q0.z}, ax{dx.x, dx.y, dx.z}, ay{dy.x, dy.y, dy.z};
    for (std::uint8_t axis = 0; axis < 3; ++axis) {
        if (!symmetry.axis_enabled[axis]) continue;
        const float step = larger_step(ax[axis], ay[axis]);
        if (step >= kSmallestStep && std::fabs(q[axis]) / step < kSymmetryPlaneGrabPixels) return axis;
    }
    return std::nullopt;
}

view::SymmetryGizmo& SymmetryOriginTool::gizmo_for(const ToolContext& context) {
    if (!gizmo_) {
        const bool rotate = option_or<std::uint8_t>(context, ToolOptionSlot::SymmetryGizmoMode, 0) == 1;
        gizmo_.emplace(!rotate, rotate, gizmo_axis_colours());
    }
    return *gizmo_;
}

ToolResponse SymmetryOriginTool::press(ToolContext& context, document::Model& model, Vec2 pointer) {
    // A press while a handle or plane is held (its release was lost): the
    // drag goes on from its own press, its step with it.
    if (grab_ != Grab::Nothing) return ToolResponse::go_on();
    document::Object* object = active_object(model);
    if (!object || !context.view) return ToolResponse::go_on();
    const Mat4 frame = object->editmesh.symmetry.local_space;
    // A singular frame has no mirror to move: it is refused, not dragged.
    if (!invertible_frame_inverse(frame)) return ToolResponse::go_on();
    if (gizmo_for(context).pick_handle(gizmo_view_of(context, pointer), frame, pointer)) {
        grab_ = Grab::Gizmo;
    } else if (const auto axis = symmetry_plane_under_pointer(*object, *context.view, pointer.x, pointer.y)) {
        grab_ = Grab::Plane;
        plane_axis_ = *axis;
    } else {
        return ToolResponse::go_on();
    }
    start_frame_ = frame;
    if (!pending_) step_frame_ = frame;
    // A drag already made in this interaction (another button pressed
    // before the release) keeps its step.
    if (!begin_edit_step(context, model, kStep, pending_)) {
        gizmo_->release();
        grab_ = Grab::Nothing;
        std::unique_ptr<document::EditMeshRecorder> step = std::exchange(pending_, nullptr);
        return ToolResponse::finish(std::exchange(changed_, false) ? std::move(step) : nullptr);
    }
    return ToolResponse::go_on();
}

void SymmetryOriginTool::drag(ToolContext& context, document::Model& model, Vec2 pointer) {
    document::Object* object = active_object(model);
    if (!object) return;
    Mat4 frame = start_frame_;
    if (pointer == context.start_pointer) {
        // Back at the press: exactly the frame of the press, so that a
        // click leaves no step for a rounding difference.
    } else if (grab_ == Grab::Gizmo) {
        const bool precise = option_or<bool>(context, ToolOptionSlot::SymmetryPrecise, false);
        gizmo_->set_precision(precise ? std::optional<float>(kPreciseFactor) : std::nullopt);
        gizmo_->drag(gizmo_view_of(context, pointer), context.start_pointer, pointer, frame);
    } else {
        const auto hit = target_point_under(*object, *context.view, pointer.x, pointer.y);
        const auto at_press = cast_surface_at_press(context, *object);
        if (!hit || !at_press) return;
        const Vec3 axis = column(start_frame_, plane_axis_);
        const Vec3 origin = column(start_frame_, 3) + axis * base::dot(*hit - *at_press, axis);
        frame[3] = {origin.x, origin.y, origin.z, start_frame_[3][3]};
    }
    const auto inverse = invertible_frame_inverse(frame);
    if (!inverse) return;  // the frame stays where the last event left it
    editmesh::Symmetry& symmetry = object->editmesh.symmetry;
    if (frame == symmetry.local_space) return;
    symmetry.local_space = frame;
    symmetry.local_space_inv = *inverse;
    object->changes.topology_changed = true;
    object->changes.preview_stale = true;
    document::mark_render_data_stale(*object);
    changed_ = true;
}

ToolResponse SymmetryOriginTool::handle_pointer(ToolContext& context, document::Model& model,
                                                const PointerEvent& event) {
    const Vec2 pointer{event.x, event.y};
    if (event.phase == kPhasePressed) return press(context, model, pointer);
    // The release position is the drag's last move (paced-out moves may
    // not have reached the tool).
    if ((event.phase == kPhaseMoved || event.phase >= kPhaseReleased) && grab_ != Grab::Nothing) {
        drag(context, model, pointer);
    }
    if (event.phase < kPhaseReleased) return ToolResponse::go_on();
    if (gizmo_) gizmo_->release();
    grab_ = Grab::Nothing;
    // A drag that brought the frame back where the step found it changed
    // nothing.
    const document::Object* object = active_object(model);
    const bool back = object != nullptr && object->editmesh.symmetry.local_space == step_frame_;
    std::unique_ptr<document::EditMeshRecorder> step = std::exchange(pending_, nullptr);
    return ToolResponse::finish(std::exchange(changed_, false) && !back ? std::move(step) : nullptr);
}

bool SymmetryOriginTool::draw(view::CustomDraw& draw, const ToolContext& context, std::uint8_t phase,
                              const document::Model& model) {
    const document::Object* object = active_object(model);
    if (!object || !context.view) return false;
    // The renderer draws the plane near the pointer wider on the target.
    if (HoverDisplay* hover = context.services.hover_display) {
        const Vec2 at = context.pointer;
        hover->set_hovered_symmetry_plane(context.viewport,
                                          symmetry_plane_under_pointer(*object, *context.view, at.x, at.y));
    }
    const Mat4& frame = object->editmesh.symmetry.local_space;
    const view::GizmoView view = gizmo_view_of(context, context.pointer);
    if (phase == static_cast<std::uint8_t>(ToolContext::Phase::New)) {
        gizmo_for(context).build_shapes(view, draw, frame);
    } else if (phase == static_cast<std::uint8_t>(ToolContext::Phase::Receiving)) {
        // While dragging, short axis lines show the frame without hiding
        // what lies under the gizmo.
        const Vec3 origin = column(frame, 3);
        const float length = view.pixel_size_at(origin, kSymmetryAxisPixels);
        const auto colours = gizmo_axis_colours();
        for (std::size_t axis = 0; axis < 3; ++axis) {
            const Vec3 end = origin + column(frame, axis) * length;
            const std::array<std::array<float, 4>, 2> line = {
                {{origin.x, origin.y, origin.z, 1.0f}, {end.x, end.y, end.z, 1.0f}}};
            draw.push_lines(view::kIdentityModel, line, 2, 0, 0.0f, colours[axis], false, false);
        }
    }
    return true;
}

DisplayFlags SymmetryOriginTool::adjust_display_flags(const document::Model&, DisplayFlags flags) const {
    flags[14] = true;
    return flags;
}

}  // namespace tv::tools
