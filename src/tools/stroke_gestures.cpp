#include "tools/stroke_gestures.h"

#include <algorithm>
#include <cmath>

#include "base/log.h"
#include "document/update/object_edits.h"
#include "tools/picking.h"
#include "tools/screen_queries.h"

namespace tv::tools {

namespace {

using base::Vec2;

constexpr float kDegenerateSquaredLength = 1.1920929e-7f;
// Simplification tolerances are kToleranceStep times a growing factor; the
// factor grows by one up to here and then by 5 % a step.
constexpr float kToleranceStep = 0.2f;
constexpr std::uint32_t kFactorLimit = 1000;

float distance_to_chord(Vec2 p, Vec2 a, Vec2 d, float d2) {
    float t = 0.0f;
    if (d2 > kDegenerateSquaredLength) t = std::clamp(((p.x - a.x) * d.x + (p.y - a.y) * d.y) / d2, 0.0f, 1.0f);
    const Vec2 off = p - (a + d * t);
    return std::sqrt(off.x * off.x + off.y * off.y);
}

void simplify_into(std::span<const Vec2> points, float tolerance, std::vector<Vec2>& out) {
    const Vec2 a = points.front();
    const Vec2 d = points.back() - a;
    const float d2 = d.x * d.x + d.y * d.y;
    float largest = 0.0f;
    std::size_t index = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const float distance = distance_to_chord(points[i], a, d, d2);
        if (distance > largest) {
            largest = distance;
            index = i;
        }
    }
    if (largest >= tolerance && index > 0 && index + 1 < points.size()) {
        simplify_into(points.first(index + 1), tolerance, out);
        out.pop_back();  // the split point starts the second part
        simplify_into(points.subspan(index), tolerance, out);
        return;
    }
    out.push_back(a);
    out.push_back(points.back());
}

std::uint32_t next_factor(std::uint32_t factor) {
    const auto grown = static_cast<std::uint32_t>(static_cast<float>(factor) * 1.05f);
    return std::max(factor + 1, grown);
}

bool ray_hits_target(const view::ViewCache& view, const document::Object& object, Vec2 p) {
    return raycast_target_at_pointer(view, object, p.x, p.y).has_value();
}

}  // namespace

std::vector<Vec2> simplify_stroke(std::span<const Vec2> points, float tolerance) {
    if (points.size() <= 1) return {points.begin(), points.end()};
    std::vector<Vec2> out;
    simplify_into(points, tolerance, out);
    return out;
}

GestureStroke resolve_stroke(const document::Model& model, std::span<const Vec2> raw_points,
                             std::span<const Vec2> simplified, std::shared_ptr<const view::ViewCache> view,
                             const GestureSearchEntry& pick) {
    GestureStroke stroke;
    stroke.raw_points.assign(raw_points.begin(), raw_points.end());
    const std::optional<std::uint64_t> active = model.active_object;
    const bool valid = active && *active < model.objects.size() && view;
    for (const Vec2 p : simplified) {
        StrokePoint point;
        point.position = p;
        if (valid) {
            const document::Object& object = model.objects[*active];
            if (pick.boundary_only) {
                point.vertex = nearest_boundary_vertex(*view, model, *active, p.x, p.y, pick.pick_radius);
            } else {
                point.vertex = vertex_near_pointer_within(*view, model, *active, p.x, p.y, pick.pick_radius);
            }
            point.face = raycast_object_under_pointer(*view, model, *active, p.x, p.y);
            point.on_target = ray_hits_target(*view, object, p);
        }
        stroke.points.push_back(point);
    }
    stroke.all_over_faces = std::ranges::all_of(stroke.points, [](const StrokePoint& p) { return p.face.has_value(); });
    stroke.any_over_face = std::ranges::any_of(stroke.points, [](const StrokePoint& p) { return p.face.has_value(); });
    stroke.all_on_target = std::ranges::all_of(stroke.points, [](const StrokePoint& p) { return p.on_target; });
    stroke.view = std::move(view);
    return stroke;
}

std::optional<RecognisedGesture> recognise_gesture(const document::Model& model, std::span<const Vec2> raw_points,
                                                   const GestureList& gestures,
                                                   std::shared_ptr<const view::ViewCache> view,
                                                   const RecogniserOptions& options) {
    for (const GestureSearchEntry& pick : kGestureSearchTable) {
        std::uint32_t factor = 1;
        std::size_t previous_count = 0;
        while (factor < kFactorLimit) {
            const std::vector<Vec2> simplified =
                simplify_stroke(raw_points, kToleranceStep * static_cast<float>(factor));
            if (simplified.size() != previous_count) {
                GestureStroke stroke = resolve_stroke(model, raw_points, simplified, view, pick);
                for (const std::unique_ptr<Gesture>& candidate : gestures) {
                    std::unique_ptr<Gesture> clone = candidate->clone_box();
                    if (options.trace) base::log_info("Testing gesture: {} -> {}", simplified.size(), clone->name());
                    if (clone->test(model, stroke)) return RecognisedGesture{std::move(clone), std::move(stroke)};
                }
                if (simplified.size() == 2) break;
            }
            previous_count = simplified.size();
            factor = next_factor(factor);
        }
    }
    return std::nullopt;
}

bool execute_gesture(document::Model& model, Gesture& gesture, const GestureStroke& stroke) {
    const std::optional<std::uint64_t> active = model.active_object;
    if (!active || *active >= model.objects.size()) return gesture.execute(model, stroke);
    editmesh::Mesh before = model.objects[*active].editmesh.source_mesh.clone();
    if (gesture.execute(model, stroke)) return true;
    document::Object& object = model.objects[*active];
    if (!(object.editmesh.source_mesh == before)) {
        object.editmesh.source_mesh = std::move(before);
        object.changes.topology_changed = true;
        object.changes.positions_changed = true;
        document::mark_render_data_stale(object);
    }
    return false;
}

}  // namespace tv::tools
