/*
 * Finds the first gesture that accepts a raw pencil stroke, and runs a gesture with a rollback if
 * it fails. The stroke is reduced to lists of raw point indices, fine to coarse; for each pick
 * setting, each list becomes a GestureStroke that is put to the gestures in list order. What lies
 * under a raw point is cached by its index for the length of one search, so the model and view
 * must not change while it runs. Recognising and executing are separate calls, which lets a caller
 * open an undo step between them.
 */
#include "tools/stroke_gestures.h"

#include <algorithm>
#include <cmath>

#include "base/log.h"
#include "document/update/object_edits.h"
#include "tools/internal/picking.h"
#include "tools/internal/screen_queries.h"

namespace tv::tools {

namespace {

using base::Vec2;

constexpr float kDegenerateSquaredLength = 1.1920929e-7f;
// Simplification tolerances are kToleranceStep times a growing factor; the
// factor grows by one up to here and then by 5 % a step.
constexpr float kToleranceStep = 0.2f;
// The search stops before this factor, so the coarsest tolerance tried stays below 0.2 * 1000 =
// 200 pixels.
constexpr std::uint32_t kFactorLimit = 1000;

// Measures to the segment, not to the endless line: with a = (0, 0) and d = (10, 0), the point
// (13, 4) has t cut from 1.3 to 1 and gets distance 5, not 4. A chord too short to divide by, as
// in a closed stroke, leaves t at 0 and measures to a.
float distance_to_chord(Vec2 p, Vec2 a, Vec2 d, float d2) {
    float t = 0.0f;
    if (d2 > kDegenerateSquaredLength) t = std::clamp(((p.x - a.x) * d.x + (p.y - a.y) * d.y) / d2, 0.0f, 1.0f);
    const Vec2 off = p - (a + d * t);
    return std::sqrt(off.x * off.x + off.y * off.y);
}

// Appends the indices (into `points`, offset by `first`) that the
// simplification of points[first..=last] keeps.
void simplify_into(std::span<const Vec2> points, std::size_t first, std::size_t last, float tolerance,
                   std::vector<std::size_t>& out) {
    const Vec2 a = points[first];
    const Vec2 d = points[last] - a;
    const float d2 = d.x * d.x + d.y * d.y;
    float largest = 0.0f;
    std::size_t index = first;
    for (std::size_t i = first + 1; i <= last; ++i) {
        const float distance = distance_to_chord(points[i], a, d, d2);
        if (distance > largest) {
            largest = distance;
            index = i;
        }
    }
    // The index checks make both halves shorter than the range, so the recursion ends even at
    // tolerance 0 or when rounding makes the last point the farthest.
    if (largest >= tolerance && index > first && index < last) {
        simplify_into(points, first, index, tolerance, out);
        out.pop_back();  // the split point starts the second part
        simplify_into(points, index, last, tolerance, out);
        return;
    }
    out.push_back(first);
    out.push_back(last);
}

// A single point is answered here because simplify_into would push index 0 twice, as first and as
// last.
std::vector<std::size_t> simplified_indices(std::span<const Vec2> points, float tolerance) {
    if (points.size() <= 1) return points.empty() ? std::vector<std::size_t>{} : std::vector<std::size_t>{0};
    std::vector<std::size_t> out;
    simplify_into(points, 0, points.size() - 1, tolerance, out);
    return out;
}

// The + 1 keeps the search moving: at small factors the cast cuts the 5 % off, 10 giving 10.5 and
// then 10, so 11 is used instead. At 50 the growth has taken over: 52.5 is cut to 52.
std::uint32_t next_factor(std::uint32_t factor) {
    const auto grown = static_cast<std::uint32_t>(static_cast<float>(factor) * 1.05f);
    return std::max(factor + 1, grown);
}

std::optional<editmesh::VertexId> vertex_at(const document::Model& model, const view::ViewCache& view,
                                            std::uint64_t object, Vec2 p, const GestureSearchEntry& pick) {
    if (pick.boundary_only) return nearest_boundary_vertex(view, model, object, p.x, p.y, pick.pick_radius);
    return vertex_near_pointer_within(view, model, object, p.x, p.y, pick.pick_radius);
}

// The face and target under p, the same at every pick setting.
void surface_at(const document::Model& model, const view::ViewCache& view, std::uint64_t object, StrokePoint& point) {
    const Vec2 p = point.position;
    point.face = raycast_object_under_pointer(view, model, object, p.x, p.y);
    point.on_target = raycast_target_at_pointer(view, model.objects[object], p.x, p.y).has_value();
}

// For a stroke without points both all_ flags come out true and any_over_face false, so a gesture
// cannot take all_over_faces as proof that there is a point.
void set_stroke_flags(GestureStroke& stroke) {
    const auto has_face = [](const StrokePoint& p) { return p.face.has_value(); };
    stroke.all_over_faces = std::ranges::all_of(stroke.points, has_face);
    stroke.any_over_face = std::ranges::any_of(stroke.points, has_face);
    stroke.all_on_target = std::ranges::all_of(stroke.points, [](const StrokePoint& p) { return p.on_target; });
}

// An index beyond the object list counts as no active object, so callers index model.objects with
// the result without a further check.
std::optional<std::uint64_t> valid_active(const document::Model& model) {
    const auto i = model.active_object;
    return i && *i < model.objects.size() ? i : std::nullopt;
}

// The stroke points of the raw points, each resolved once however many
// simplifications keep it: the recogniser tries many, over the same few
// points.
class ResolvedPoints {
public:
    // Holds the model, the raw points and the view without owning them; they must outlive this
    // object.
    ResolvedPoints(const document::Model& model, std::span<const Vec2> raw, const view::ViewCache* view)
        : model_(model),
          raw_(raw),
          view_(view),
          active_(valid_active(model)),
          // The pick data's screen points are the projected vertex positions
          // in the 3D views only; in the UV views they are UV corners.
          shares_nearest_vertex_(view != nullptr &&
                                 view->key.stage == document::stage_byte(document::Stage::Retopology)),
          facts_(raw.size()) {}

    StrokePoint at(std::size_t i, std::size_t entry) {
        Facts& facts = facts_[i];
        StrokePoint point = facts.point;
        point.position = raw_[i];
        if (!active_ || view_ == nullptr) return point;
        if (!facts.surface_done) {
            surface_at(model_, *view_, *active_, point);
            // Stored before a vertex is set, so the cached point never carries one. Otherwise a
            // vertex found at one pick setting would show up at another that found none.
            facts.point = point;
            facts.surface_done = true;
        }
        const GestureSearchEntry& pick = kGestureSearchTable[entry];
        if (!shares_nearest_vertex_) {
            point.vertex = vertex_at(model_, *view_, *active_, raw_[i], pick);
            return point;
        }
        // The nearest vertex within the widest radius of its kind, cut to
        // this entry's radius: which vertex is nearest does not depend on
        // the radius.
        auto& nearest = pick.boundary_only ? facts.nearest_boundary : facts.nearest_any;
        if (!nearest) nearest = nearest_vertex(raw_[i], pick.boundary_only);
        // A vertex 120 pixels away is refused at radius 50 and taken at 150 and 400, all from one
        // search.
        if (*nearest && (*nearest)->second <= pick.pick_radius) point.vertex = (*nearest)->first;
        return point;
    }

private:
    using VertexAtDistance = std::optional<std::pair<editmesh::VertexId, float>>;

    VertexAtDistance nearest_vertex(Vec2 p, bool boundary_only) const {
        float widest = 0.0f;
        for (const GestureSearchEntry& e : kGestureSearchTable) {
            if (e.boundary_only == boundary_only) widest = std::max(widest, e.pick_radius);
        }
        // Searching at the widest radius in the table for this kind lets one result serve each of
        // its entries, and an entry added with a larger radius is covered too.
        const auto v = vertex_at(model_, *view_, *active_, p, {widest, boundary_only});
        if (!v) return std::nullopt;
        const auto at = vertex_screen_position(*view_, model_.objects[*active_], *v);
        if (!at) return std::nullopt;
        return std::pair{*v, std::hypot(at->x - p.x, at->y - p.y)};
    }

    struct Facts {
        bool surface_done = false;
        StrokePoint point;
        // The outer optional says whether the search has run, the inner one whether it found a
        // vertex. A point with no vertex in reach is therefore not searched again.
        std::optional<VertexAtDistance> nearest_any;
        std::optional<VertexAtDistance> nearest_boundary;
    };
    const document::Model& model_;
    std::span<const Vec2> raw_;
    const view::ViewCache* view_;
    std::optional<std::uint64_t> active_;
    bool shares_nearest_vertex_;
    std::vector<Facts> facts_;
};

// The simplifications the search tests, finest first: each changes the
// point count, and the last has two points (or the factor ran out).
std::vector<std::vector<std::size_t>> simplification_levels(std::span<const Vec2> raw_points) {
    std::vector<std::vector<std::size_t>> levels;
    // Starting at 0 gives an empty stroke no levels, so the recogniser returns none without
    // running a test. A single point gives one level of one point.
    std::size_t previous_count = 0;
    for (std::uint32_t factor = 1; factor < kFactorLimit; factor = next_factor(factor)) {
        std::vector<std::size_t> kept = simplified_indices(raw_points, kToleranceStep * static_cast<float>(factor));
        // Only the count is compared: a simplification that keeps equally many but different
        // points is skipped as well.
        if (kept.size() == previous_count) continue;
        previous_count = kept.size();
        const bool last = kept.size() == 2;
        levels.push_back(std::move(kept));
        if (last) break;
    }
    return levels;
}

}  // namespace

std::vector<Vec2> simplify_stroke(std::span<const Vec2> points, float tolerance) {
    std::vector<Vec2> out;
    for (const std::size_t i : simplified_indices(points, tolerance)) out.push_back(points[i]);
    return out;
}

// Picks afresh for each point, without the cache of the search. With no active object or no view,
// the points carry only their positions.
GestureStroke resolve_stroke(const document::Model& model, std::span<const Vec2> raw_points,
                             std::span<const Vec2> simplified, std::shared_ptr<const view::ViewCache> view,
                             const GestureSearchEntry& pick) {
    GestureStroke stroke;
    stroke.raw_points.assign(raw_points.begin(), raw_points.end());
    const std::optional<std::uint64_t> active = valid_active(model);
    for (const Vec2 p : simplified) {
        StrokePoint point;
        point.position = p;
        if (active && view) {
            point.vertex = vertex_at(model, *view, *active, p, pick);
            surface_at(model, *view, *active, point);
        }
        stroke.points.push_back(point);
    }
    set_stroke_flags(stroke);
    // Moved only here, because the loop above still picks through the view.
    stroke.view = std::move(view);
    return stroke;
}

std::optional<RecognisedGesture> recognise_gesture(const document::Model& model, std::span<const Vec2> raw_points,
                                                   const GestureList& gestures,
                                                   std::shared_ptr<const view::ViewCache> view,
                                                   const RecogniserOptions& options) {
    // The simplifications do not depend on the pick setting: every setting
    // tries the same levels.
    const std::vector<std::vector<std::size_t>> levels = simplification_levels(raw_points);
    ResolvedPoints resolved(model, raw_points, view.get());
    // The pick setting is the outer loop, so it outranks the simplification: a two-point version
    // accepted at radius 50 wins over the finest version at radius 150.
    for (std::size_t entry = 0; entry < kGestureSearchTable.size(); ++entry) {
        for (const std::vector<std::size_t>& kept : levels) {
            GestureStroke stroke;
            stroke.raw_points.assign(raw_points.begin(), raw_points.end());
            for (const std::size_t i : kept) stroke.points.push_back(resolved.at(i, entry));
            set_stroke_flags(stroke);
            stroke.view = view;
            for (const std::unique_ptr<Gesture>& candidate : gestures) {
                // A test may keep what it found, so it runs on a clone. The list stays fresh for
                // the next attempt, and the winning clone carries its findings into execute.
                std::unique_ptr<Gesture> clone = candidate->clone_box();
                if (options.trace) base::log_info("Testing gesture: {} -> {}", kept.size(), clone->name());
                if (clone->test(model, stroke)) return RecognisedGesture{std::move(clone), std::move(stroke)};
            }
        }
    }
    return std::nullopt;
}

bool execute_gesture(document::Model& model, Gesture& gesture, const GestureStroke& stroke) {
    const std::optional<std::uint64_t> active = valid_active(model);
    if (!active) return gesture.execute(model, stroke);
    // The copy covers the source mesh of the active object and nothing else, so other changes a
    // failing gesture makes to the model are not undone here.
    editmesh::Mesh before = model.objects[*active].editmesh.source_mesh.clone();
    if (gesture.execute(model, stroke)) return true;
    document::Object& object = model.objects[*active];
    // A gesture that failed before touching the mesh skips the restore and does not cause a
    // needless rebuild through the change flags.
    if (!(object.editmesh.source_mesh == before)) {
        object.editmesh.source_mesh = std::move(before);
        object.changes.topology_changed = true;
        object.changes.positions_changed = true;
        document::mark_render_data_stale(object);
    }
    return false;
}

}  // namespace tv::tools
