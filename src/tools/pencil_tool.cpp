#include "tools/internal/pencil_tool.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/log.h"
#include "base/mat4.h"
#include "document/update/camera_math.h"
#include "document/update/fill_preview.h"
#include "document/update/patch_accept.h"
#include "tools/edit_steps.h"
#include "tools/hover_display.h"
#include "tools/internal/pencil_hover.h"
#include "tools/internal/picking.h"
#include "tools/internal/poly_build_tool.h"
#include "tools/internal/screen_queries.h"
#include "tools/internal/tweak_tool.h"
#include "tools/tool_kinds.h"

namespace tv::tools {

namespace {

using base::Vec2;
using base::Vec3;

constexpr float kCoincident = 1.1920929e-7f;
// A stroke point is over the mesh when the mesh is under any pixel of a 3 x
// 3 pattern this far apart around it: thin gaps between faces still count.
constexpr float kCoverProbeSpacing = 7.0f;
constexpr std::uint32_t kPencilLineWidth = 2;
constexpr float kPointerMarkerSize = 6.0f;
constexpr float kVertexMarkerSize = 6.0f;
// A click on a predicted patch that would meet the mesh at a single vertex.
constexpr base::TranslatableText kPatchTouchesAtPoint{
    "tools.pencil.patch_touches_at_point",
    "The predicted patch was not added: it would meet the mesh at a single vertex instead of along its edges. Draw "
    "a guide along the edge it should join, or build it by hand."};

// A border the fill prediction could not fill: grey, unlike the hover.
constexpr std::uint32_t kUnfilledEdgeColour = view::pack_rgba(160, 160, 160, 255);
// Display flags: the predicted patches and their hover.
constexpr std::size_t kPredictionFlag = 17;
constexpr std::size_t kPredictedPatchFlag = 18;
// Tap kinds as the viewport forwards the toolkit's gestures. The tap that
// hands over to Tweak is the press that follows a tap: it comes right after
// that press, while the interaction it opened is still running, so Tweak
// takes the drag that follows. (The tap itself is told after its release,
// which has already ended the Pencil's interaction.)
constexpr std::uint32_t kPencilTapThenPress = 2;
constexpr std::uint32_t kTapLongPress = 4;

std::optional<std::uint64_t> pencil_valid_active(const document::Model& model) {
    const auto i = model.active_object;
    return i && *i < model.objects.size() ? i : std::nullopt;
}

float squared(Vec3 a) { return a.x * a.x + a.y * a.y + a.z * a.z; }

std::optional<Vec3> surface_at(const ToolContext& context, const document::Object& object, Vec2 pixel) {
    if (!context.view) return std::nullopt;
    const view::ViewCache& view = *context.view;
    const document::Ray ray = document::pixel_ray(view.key.camera, static_cast<std::int32_t>(view.key.width),
                                                  static_cast<std::int32_t>(view.key.height), pixel.x, pixel.y);
    const auto hit = pick_surface_point(object, view.key.stage, ray.origin, ray.direction);
    return hit ? std::optional<Vec3>(hit->point) : std::nullopt;
}

std::vector<Vec2> project_stroke(const view::ViewCache& view, std::span<const Vec3> stroke) {
    const auto width = static_cast<std::int32_t>(view.key.width), height = static_cast<std::int32_t>(view.key.height);
    const document::Mat4 vp = document::view_projection(view.key.camera, width, height);
    std::vector<Vec2> pixels;
    pixels.reserve(stroke.size());
    for (const Vec3 p : stroke) {
        const auto at = document::project_to_pixel(p, width, height, vp);
        pixels.push_back({at.x, at.y});
    }
    return pixels;
}

// Whether anything of the object or its target lies under the pointer.
bool anything_under(const view::ViewCache& view, const document::Model& model, std::uint64_t object, Vec2 p) {
    return pick_vertex_near_pointer(view, model, object, p.x, p.y) ||
           raycast_object_under_pointer(view, model, object, p.x, p.y) ||
           raycast_target_at_pointer(view, model.objects[object], p.x, p.y);
}

// A face under the pointer with no vertex or edge near enough to be what
// the pointer means.
std::optional<editmesh::FaceId> face_alone_under(const view::ViewCache& view, const document::Model& model,
                                                 std::uint64_t object, Vec2 p) {
    if (pick_vertex_near_pointer(view, model, object, p.x, p.y)) return std::nullopt;
    if (pick_nearest_edge(view, model, object, p.x, p.y, view.key.element_pick_radius)) return std::nullopt;
    return raycast_object_under_pointer(view, model, object, p.x, p.y);
}

}  // namespace

ToolResponse PencilTool::handle_pointer(ToolContext& context, document::Model& model, const PointerEvent& event) {
    const Vec2 pointer{event.x, event.y};
    switch (event.phase) {
        case kPhasePressed: return press(context, model);
        case kPhaseMoved: move(context, model, pointer); return ToolResponse::go_on();
        case 2: return ToolResponse::go_on();
        default: return release(context, model, pointer);
    }
}

ToolResponse PencilTool::press(ToolContext& context, document::Model& model) {
    const auto active = pencil_valid_active(model);
    if (!active) return ToolResponse::go_on();
    const auto hit = surface_at(context, model.objects[*active], context.pointer);
    if (!hit) return ToolResponse::go_on();
    stroke_ = std::vector<Vec3>{*hit};
    string_point_ = context.pointer;
    last_sample_ = context.pointer;
    at_surface_edge_ = false;
    return ToolResponse::go_on();
}

void PencilTool::move(ToolContext& context, document::Model& model, Vec2 pointer) {
    const auto active = pencil_valid_active(model);
    if (!stroke_ || !active) return;
    const Vec2 pull = pointer - string_point_;
    const float length = std::hypot(pull.x, pull.y);
    if (length > kStringLength) string_point_ = pointer - pull * (kStringLength / length);
    const Vec2 moved = string_point_ - last_sample_;
    if (moved.x * moved.x + moved.y * moved.y < 1.0f) return;
    const document::Object& object = model.objects[*active];
    const auto hit = surface_at(context, object, string_point_);
    if (!hit) {
        if (!at_surface_edge_) sample_surface_edge(context, object);
        return;
    }
    sample_between(context, object, last_sample_, string_point_);
    if (stroke_->empty() || squared(*hit - stroke_->back()) > kCoincident) stroke_->push_back(*hit);
    last_sample_ = string_point_;
    at_surface_edge_ = false;
}

// A fast stroke or a busy frame spaces the pointer samples widely: the
// stroke gets points along each long step too, so that a guide drawn in a
// few moves is as dense as one drawn slowly and is never taken for a click.
void PencilTool::sample_between(ToolContext& context, const document::Object& object, Vec2 from, Vec2 to) {
    const Vec2 step = to - from;
    const float length = std::hypot(step.x, step.y);
    if (!(length > kSampleSpacing)) return;
    const int pieces = static_cast<int>(std::ceil(length / kSampleSpacing));
    for (int i = 1; i < pieces; ++i) {
        const auto hit = surface_at(context, object, from + step * (static_cast<float>(i) / static_cast<float>(pieces)));
        if (hit && (stroke_->empty() || squared(*hit - stroke_->back()) > kCoincident)) stroke_->push_back(*hit);
    }
}

// A stroke that runs off the surface ends where the surface does, however
// far past it the next pointer sample lies: the edge is found by halving the
// step from the last sample (on the surface) to the string point (off it).
void PencilTool::sample_surface_edge(ToolContext& context, const document::Object& object) {
    at_surface_edge_ = true;
    Vec2 on = last_sample_, off = string_point_;
    std::optional<Vec3> edge;
    for (int i = 0; i < kEdgeSearchSteps; ++i) {
        const Vec2 middle = (on + off) * 0.5f;
        if (const auto hit = surface_at(context, object, middle)) {
            on = middle;
            edge = hit;
        } else {
            off = middle;
        }
    }
    if (edge && (stroke_->empty() || squared(*edge - stroke_->back()) > kCoincident)) stroke_->push_back(*edge);
}

bool PencilTool::open_step(ToolContext& context, const document::Model& model, std::string_view name, bool with_mesh) {
    pending_step_.reset();
    const auto active = pencil_valid_active(model);
    if (!active) return false;
    auto step = open_edit_step(std::string(name), context.snapshot_store);
    if ((with_mesh && !step->store_edit_mesh(model.objects, *active)) ||
        !step->store_inference_guides(model.objects, *active)) {
        refuse_unrecorded_edit(context, name);
        return false;
    }
    pending_step_ = std::move(step);
    return true;
}

ToolResponse PencilTool::release(ToolContext& context, document::Model& model, Vec2 pointer) {
    std::optional<std::vector<Vec3>> stroke = std::exchange(stroke_, std::nullopt);
    if (!stroke) return ToolResponse::finish(std::move(pending_step_));
    const auto active = pencil_valid_active(model);
    if (!active || !context.view) return ToolResponse::go_on();
    // Without its "before" copy the stroke changes nothing (the user is
    // told).
    if (!open_step(context, model, "Pencil Inference", true)) return ToolResponse::finish();
    const view::ViewCache& view = *context.view;

    const std::vector<Vec2> pixels = project_stroke(view, *stroke);
    if (auto won = recognise_gesture(model, pixels, pencil_gestures(), context.view, recogniser_)) {
        if (recogniser_.trace) base::log_info("Executing gesture: {}", won->gesture->name());
        const std::vector<EditMeshContents> before = edit_mesh_contents(model, context.viewport_kind);
        if (execute_gesture(model, *won->gesture, won->stroke)) {
            // A gesture that ran and changed nothing (a trace of the edge
            // that already holds its ring's mark) is no step.
            if (same_edit_mesh_contents(edit_mesh_contents(model, context.viewport_kind), before)) {
                pending_step_.reset();
                return ToolResponse::finish();
            }
            invalidate_inference_preview(model.objects[*active]);
            return ToolResponse::finish(std::move(pending_step_));
        }
    }
    std::optional<std::vector<Vec3>> beside = stroke_mostly_over_mesh(model, *active, view, std::move(*stroke));
    if (!beside) return ToolResponse::finish();
    if (beside->size() < kMinGuidePoints) return click(context, model, *active, pointer);
    if (!open_step(context, model, "Inference Guides", false)) return ToolResponse::finish();
    document::Object& object = model.objects[*active];
    add_inference_guide(object, *beside);
    prune_covered_guides(model, *active, view);
    invalidate_inference_preview(object);
    return ToolResponse::finish(std::move(pending_step_));
}

// A click accepts the predicted patch under it; a click on nothing leaves
// the interaction open for the tap that follows.
ToolResponse PencilTool::click(ToolContext& context, document::Model& model, std::uint64_t object, Vec2 pointer) {
    const view::ViewCache& view = *context.view;
    if (const auto patch = predicted_patch_under(model.objects[object], view, pointer)) {
        const auto accepted = document::accept_fill_patch(model.objects[object], *patch);
        if (!accepted) {
            if (accepted.error() == document::PatchRefusal::TouchesAtPoint) {
                context.failure_texts.push_back(kPatchTouchesAtPoint);
            }
            pending_step_.reset();
            return ToolResponse::go_on();
        }
        // The guides that steered the accepted faces now lie along or under
        // them: they have done their work and would otherwise ask for the
        // same fill again at the next view. The view must show the faces.
        auto fresh = std::make_shared<view::ViewCache>();
        fresh->key = view.key;
        fresh->pick = std::make_shared<const view::ViewPickData>(view::build_view_pick_data(model, view.key));
        prune_covered_guides(model, object, *fresh);
        context.view->stale = 1;
        return ToolResponse::finish(std::move(pending_step_));
    }
    // The tap that follows opens a step of its own.
    pending_step_.reset();
    if (!anything_under(view, model, object, pointer)) return ToolResponse::go_on();
    return ToolResponse::finish();
}

ToolResponse PencilTool::handle_event(ToolContext& context, document::Model& model, const ToolEvent& event) {
    if (event.kind == kTapLongPress) return long_press(context, model);
    if (event.kind != kPencilTapThenPress) return ToolResponse::go_on();
    auto tweak = std::make_unique<TweakTool>(std::make_unique<VertexTweakMode>());
    tweak->begin_drag(context, model);
    return ToolResponse::replace(std::move(tweak));
}

ToolResponse PencilTool::long_press(ToolContext& context, document::Model& model) {
    const auto active = pencil_valid_active(model);
    if (!active || !context.view) return ToolResponse::go_on();
    const auto face = face_alone_under(*context.view, model, *active, context.pointer);
    if (!face) return ToolResponse::go_on();
    // Without its undo step the face is not deleted (the user is told).
    std::unique_ptr<document::EditMeshRecorder> step = begin_edit_step(context, model, "Poly Build");
    if (!step) return ToolResponse::go_on();
    PolyBuildAction after = PolyBuildTool::apply_action(model, *active, poly_build::DeleteFace{face}, context);
    return ToolResponse::replace(std::make_unique<PolyBuildTool>(std::move(step), std::move(after)));
}

bool PencilTool::draw(view::CustomDraw& draw, const ToolContext& context, std::uint8_t phase,
                      const document::Model& model) {
    HoverDisplay* hover_display = context.services.hover_display;
    if (hover_display != nullptr) hover_display->set_hovered_patch(context.viewport, std::nullopt);
    if (phase == 2) return false;
    const std::uint32_t colour = viewport_accent_colour(context.viewport_kind);
    const auto marker = static_cast<std::uint32_t>(std::lround(kPointerMarkerSize * context.scale));
    draw.push_marker(context.pointer.x, context.pointer.y, marker, 0, colour);
    const auto active = pencil_valid_active(model);
    if (!active) return false;
    if (stroke_ && stroke_->size() > 1) {
        std::vector<std::array<float, 4>> line;
        line.reserve(stroke_->size());
        for (const Vec3 p : *stroke_) line.push_back({p.x, p.y, p.z, 1.0f});
        draw.push_lines(base::kIdentity4, line, kPencilLineWidth, 0, 0.0f, colour, false, false);
    }
    if (!context.view) return true;
    const PencilHover hover = pencil_hover_target(*context.view, model, *active, context.pointer);
    if (hover_display != nullptr && hover.kind == PencilHoverKind::PredictedPolygon && hover.patch) {
        hover_display->set_hovered_patch(context.viewport, *hover.patch);
    }
    return draw_hover(draw, context, model.objects[*active], hover);
}

// The element under the pointer in the hover colour; a predicted polygon
// is shown by the renderer (through the hover display), a face or the bare
// target not at all.
bool PencilTool::draw_hover(view::CustomDraw& draw, const ToolContext& context, const document::Object& object,
                            const PencilHover& hover) {
    const std::uint32_t colour = pencil_hover_colour(context.viewport_kind);
    const editmesh::Mesh& mesh = object.editmesh.source_mesh;
    switch (hover.kind) {
        case PencilHoverKind::Nothing: return true;
        case PencilHoverKind::Vertex: {
            if (hover.id >= mesh.vdata.positions.size()) return false;
            const Vec3 p = mesh.vdata.positions[hover.id];
            const std::array<std::array<float, 4>, 1> point = {{{p.x, p.y, p.z, 1.0f}}};
            const auto size = static_cast<std::uint32_t>(std::lround(kVertexMarkerSize * context.scale));
            draw.push_points(point, view::kIdentityModel, size, 0, kSurfaceLineDepthBias, colour);
            return true;
        }
        case PencilHoverKind::Face:
        case PencilHoverKind::PredictedPolygon:
        case PencilHoverKind::Target: return false;
        case PencilHoverKind::UnfilledEdge: return draw_edge_line(draw, object, hover.id, kUnfilledEdgeColour);
        default: return draw_edge_line(draw, object, hover.id, colour);
    }
}

DisplayFlags PencilTool::adjust_display_flags(const document::Model&, DisplayFlags flags) const {
    flags[kPredictionFlag] = true;
    flags[kPredictedPatchFlag] = true;
    return flags;
}

std::optional<std::uint8_t> predicted_patch_under(const document::Object& object, const view::ViewCache& view,
                                                  Vec2 pixel) {
    const auto hit = predicted_polygon_under(object, view, pixel);
    if (!hit || hit->patch >= document::kPickablePatchLimit) return std::nullopt;
    return static_cast<std::uint8_t>(hit->patch);
}

std::optional<std::vector<Vec3>> stroke_mostly_over_mesh(const document::Model& model, std::uint64_t object,
                                                         const view::ViewCache& view, std::vector<Vec3> points) {
    if (points.empty() || object >= model.objects.size()) return points;
    const auto width = static_cast<std::int32_t>(view.key.width), height = static_cast<std::int32_t>(view.key.height);
    const document::Mat4 vp = document::view_projection(view.key.camera, width, height);
    std::size_t covered = 0;
    for (const Vec3 p : points) {
        const auto at = document::project_to_pixel_clamped(p, width, height, vp);
        bool hit = false;
        for (int i = -1; i <= 1 && !hit; ++i) {
            for (int j = -1; j <= 1 && !hit; ++j) {
                const float x = at.x + kCoverProbeSpacing * static_cast<float>(i);
                const float y = at.y + kCoverProbeSpacing * static_cast<float>(j);
                hit = raycast_object_under_pointer(view, model, object, x, y).has_value();
            }
        }
        if (hit) ++covered;
    }
    if (static_cast<float>(covered) / static_cast<float>(points.size()) > 0.5f) return std::nullopt;
    return points;
}

void add_inference_guide(document::Object& object, std::span<const Vec3> points) {
    bool spans = false;
    for (std::size_t i = 1; i < points.size() && !spans; ++i) spans = squared(points[i] - points[i - 1]) > kCoincident;
    if (!spans) return;
    invalidate_inference_preview(object);
    document::Guide guide;
    for (const Vec3 p : points) guide.points.push_back({p});
    object.inference_guides.push_back(std::move(guide));
    object.inference.inputs_changed = 1;
}

void prune_covered_guides(document::Model& model, std::uint64_t object, const view::ViewCache& view) {
    if (object >= model.objects.size()) return;
    std::vector<document::Guide>& guides = model.objects[object].inference_guides;
    const auto before = guides.size();
    std::erase_if(guides, [&](const document::Guide& guide) {
        std::vector<Vec3> points;
        for (const document::GuidePoint& p : guide.points) points.push_back(p.position);
        return !stroke_mostly_over_mesh(model, object, view, std::move(points));
    });
    if (guides.size() != before) model.objects[object].inference.inputs_changed = 1;
}

void invalidate_inference_preview(document::Object& object) {
    document::ObjectInferenceState& inference = object.inference;
    inference.generation += 1;
    inference.preview = std::monostate{};
    inference.inputs_changed = 1;
    inference.result_changed = 1;
    for (auto& cache : inference.preview_draw_caches) {
        if (!cache.in_use) cache.data.reset();
    }
}

}  // namespace tv::tools
