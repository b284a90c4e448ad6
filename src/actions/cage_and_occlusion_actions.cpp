// Per-object bake and occlusion settings the panels edit interactively: the
// occlusion-depth adjustment and estimate, the cage offsets (set all, drag,
// smooth) and the sharp-edge marks.
//
// A cage-offset drag is three messages: begin (the offsets are saved), any
// number of updates (saved value + delta, shown at once, no step) and the
// end, which records one "Set Cage Offset" step whose snapshot holds the
// offsets from before the drag. A drag that something else interrupts
// before its end (a new drag, another document change, an undo or redo) is
// recorded the same way first: it is the history's open change, so its
// values are never left in the document without a step, and undo never
// passes over them.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "actions/cage_offset_drag.h"
#include "actions/internal/nav_actions.h"
#include "editmesh/mesh.h"
#include "view/viewport_state.h"

namespace tv::actions::internal {

namespace {

// Depth threshold the estimate describes its view with, and the largest
// threshold it stores.
constexpr float kEstimateViewThreshold = 0.01f;
constexpr float kMaxDepthThreshold = 0.2f;
constexpr float kDefaultSharpThreshold = 0.5f;
constexpr int kSmoothPasses = 4;

using appstate::CageOffsetDrag;
using appstate::DepthChange;

// Ends the running drag when `belongs` accepts its object.
template <class Pred>
std::optional<CageOffsetDrag> take_drag(appstate::AppState& state, Pred belongs) {
    std::optional<CageOffsetDrag>& drag = state.document_side.open_changes.cage_offset_drag;
    if (!drag || !belongs(drag->object)) return std::nullopt;
    return std::exchange(drag, std::nullopt);
}
std::optional<CageOffsetDrag> take_drag(appstate::AppState& state) {
    return take_drag(state, [](std::uint64_t) { return true; });
}

std::vector<float>& resized_cage_offsets(editmesh::Mesh& mesh) {
    auto& offsets = mesh.vdata.cage_offsets;
    if (offsets.size() != mesh.vdata.positions.size()) offsets.resize(mesh.vdata.positions.size(), 0.0f);
    return offsets;
}

void write_offsets(std::vector<float>& offsets, const std::vector<float>& saved, float delta) {
    const std::size_t n = std::min(offsets.size(), saved.size());
    for (std::size_t i = 0; i < n; ++i) offsets[i] = saved[i] + delta;
}

// Records an ended drag: the snapshot is taken with the offsets from before
// the drag, then the dragged values go back in. When the object is gone or
// its offsets no longer match the saved ones the drag's values stay as they
// are, and so no step is made that would restore nothing.
// The object a drag began on, if it is still where it was.
document::Object* dragged_object(appstate::AppState& state, std::uint64_t index,
                                 const std::shared_ptr<const document::ObjectToken>& token) {
    document::Object* object = object_at(state, index);
    return object && object->token == token ? object : nullptr;
}

void record_drag(ActionContext& ctx, const CageOffsetDrag& drag) {
    document::Object* object = dragged_object(ctx.state, drag.object, drag.token);
    if (!object) return;
    auto& offsets = object->editmesh.source_mesh.vdata.cage_offsets;
    if (offsets.size() != drag.saved.size()) return;
    offsets = drag.saved;
    auto recorder = open_edit_mesh_step(ctx, "Set Cage Offset", drag.object);
    // Refused: the offsets stay as they were before the drag.
    if (!recorder) {
        mark_attributes_changed(*object);
        return;
    }
    write_offsets(offsets, drag.saved, drag.delta);
    mark_attributes_changed(*object);
    ctx.push(std::move(recorder));
}

// The offsets of the next pass: each vertex with an outgoing half-edge moves
// half way to the mean of its one-ring neighbours of the previous pass.
std::vector<float> smoothed(const editmesh::Mesh& mesh, const std::vector<float>& previous) {
    const auto& topology = mesh.topology;
    std::vector<float> next = previous;
    for (std::uint32_t v = 0; v < topology.vertex_count() && v < previous.size(); ++v) {
        const editmesh::HalfEdgeId start = topology.vcon[v];
        if (!topology.is_halfedge(start)) continue;
        float sum = 0.0f;
        std::uint32_t count = 0;
        editmesh::HalfEdgeId h = start;
        // Bounded: a broken ring ends the walk instead of looping.
        for (std::uint32_t steps = 0; steps < topology.halfedge_count(); ++steps) {
            const editmesh::VertexId far = topology.hcon[h].vertex;
            if (far < previous.size()) {
                sum += previous[far];
                ++count;
            }
            const editmesh::HalfEdgeId back = editmesh::twin(h);
            if (!topology.is_halfedge(back)) break;
            h = topology.hcon[back].next;
            if (h == start || !topology.is_halfedge(h)) break;
        }
        if (count > 0) next[v] = 0.5f * (sum / static_cast<float>(count)) + 0.5f * previous[v];
    }
    return next;
}

float sharp_threshold(const AppState& state, const document::Object& object) {
    const auto set = object.texture_set_index;
    if (!set || *set >= state.model.texture_sets.size()) return kDefaultSharpThreshold;
    return state.model.texture_sets[*set].bake_settings.sharp_edge_threshold.value;
}

// The edge flag bits after the threshold: sharp where the faces on both
// sides turn further than the threshold's cosine; boundary edges keep
// theirs.
void mark_sharp_by_threshold(editmesh::Mesh& mesh, float threshold) {
    const auto& topology = mesh.topology;
    std::vector<base::Vec3> normals(topology.face_count());
    for (std::uint32_t f = 0; f < topology.face_count(); ++f) {
        if (auto n = mesh.face_normal(f)) normals[f] = *n;
    }
    auto& flags = mesh.edata.flags;
    for (std::uint32_t e = 0; e < topology.edge_count() && e < flags.size(); ++e) {
        const auto a = topology.hcon[2 * e].face, b = topology.hcon[2 * e + 1].face;
        if (a >= normals.size() || b >= normals.size()) continue;
        const bool sharp = base::dot(normals[a], normals[b]) < threshold;
        flags[e] = sharp ? static_cast<std::uint8_t>(flags[e] | editmesh::kEdgeSharp)
                         : static_cast<std::uint8_t>(flags[e] & ~editmesh::kEdgeSharp);
    }
}

}  // namespace

// --- Occlusion -----------------------------------------------------------------------

// The two texts make one line: the end text follows the dots.
void handle_action(ActionContext& ctx, const BeginOcclusionTweak& m) {
    if (!object_at(ctx.state, m.object)) return;
    fmt::print("Beginning occlusion tweak for object {}...", m.object);
    std::fflush(stdout);
    ctx.state.document_side.open_changes.occlusion_tweak = true;
}

void handle_action(ActionContext& ctx, const EndOcclusionTweak& m) {
    if (!object_at(ctx.state, m.object)) return;
    ctx.state.document_side.open_changes.occlusion_tweak = false;
    fmt::print("End occlusion tweak for object {}.\n", m.object);
    std::fflush(stdout);
}

// --- Depth threshold --------------------------------------------------------------------
// The occlusion slider sends a value per movement: the first one opens a
// change of the history, the later ones for the same object update it, and
// it becomes one "Change Occlusion Depth" step when the tweak ends or
// anything else happens first (the history's open change).

namespace {

void record_depth_change(ActionContext& ctx, const DepthChange& change) {
    document::Object* object = dragged_object(ctx.state, change.object, change.token);
    if (!object) return;
    auto& threshold = object->editmesh.settings.rt_depth_threshold;
    const float value = threshold.value;
    if (value == change.before) return;
    threshold = change.before;
    auto recorder = open_edit_mesh_step(ctx, "Change Occlusion Depth", change.object);
    if (!recorder) return;
    threshold = value;
    ctx.push(std::move(recorder));
}

}  // namespace

void handle_action(ActionContext& ctx, const SetDepthThreshold& m) {
    document::Object* object = object_at(ctx.state, m.object);
    if (!object || !(m.value >= 0.0f)) return;
    const float value = std::min(m.value, kMaxDepthThreshold);
    auto& threshold = object->editmesh.settings.rt_depth_threshold;
    std::optional<DepthChange>& open = ctx.state.document_side.open_changes.depth_change;
    const bool continues =
        ctx.state.history.has_open_change() && open && open->object == m.object && open->token == object->token;
    if (!continues) {
        ctx.state.history.finish_open_change();
        open = DepthChange{m.object, object->token, threshold.value};
        appstate::AppState& state = ctx.state;
        state.history.set_open_change([&state] {
            std::optional<DepthChange> change =
                std::exchange(state.document_side.open_changes.depth_change, std::nullopt);
            if (!change) return;
            ActionContext finishing{state};
            record_depth_change(finishing, *change);
        });
    }
    if (threshold.value != value) threshold = value;
}

void handle_action(ActionContext& ctx, const EstimateDepthThreshold& m) {
    document::Object* object = object_at(ctx.state, m.object);
    if (!object || ctx.state.active_viewport > 1) return;
    const view::ViewportState& viewport = ctx.state.viewports[ctx.state.active_viewport];
    view::ViewKey view;
    view.width = viewport.width;
    view.height = viewport.height;
    view.camera = viewport.frame_camera;
    view.depth_threshold = kEstimateViewThreshold;
    view.stage = viewport.stage;
    view.key = view::view_cache_key(view.camera, view.width, view.height, view.stage, kEstimateViewThreshold);
    const auto thickness = view::estimate_target_thickness(*object, view);
    if (!thickness) return;
    const float value = std::fmin(std::fmax(*thickness, 0.0f), kMaxDepthThreshold);
    auto& threshold = object->editmesh.settings.rt_depth_threshold;
    if (threshold.value == value) return;
    auto recorder = open_edit_mesh_step(ctx, "Estimate Occlusion Depth", m.object);
    if (!recorder) return;
    threshold = value;
    ctx.push(std::move(recorder));
}

void handle_action(ActionContext& ctx, const DeleteBuildPoints& m) {
    document::Object* object = object_at(ctx.state, m.object);
    if (!object || object->editmesh.build_points.empty()) return;
    auto recorder = open_edit_mesh_step(ctx, "Delete Build Points", m.object);
    if (!recorder) return;
    object->editmesh.build_points.clear();
    if (!object->render_cache_in_use) object->changes.build_points_stale = true;
    ctx.push(std::move(recorder));
}

// --- Cage offsets ------------------------------------------------------------------------

void handle_action(ActionContext& ctx, const BeginCageOffsetDrag& m) {
    ctx.state.history.finish_open_change();
    if (auto running = take_drag(ctx.state)) record_drag(ctx, *running);
    document::Object* object = object_at(ctx.state, m.object);
    if (!object) return;
    std::vector<float> saved = resized_cage_offsets(object->editmesh.source_mesh);
    ctx.state.document_side.open_changes.cage_offset_drag = CageOffsetDrag{std::move(saved), m.object, object->token};
    appstate::AppState& state = ctx.state;
    state.history.set_open_change([&state] {
        if (auto running = take_drag(state)) {
            ActionContext finishing{state};
            record_drag(finishing, *running);
        }
    });
}

void handle_action(ActionContext& ctx, const UpdateCageOffsetDrag& m) {
    // The history forgot the drag (it was cleared): the drag is over.
    if (!ctx.state.history.has_open_change()) {
        (void)take_drag(ctx.state);
        return;
    }
    std::optional<CageOffsetDrag>& drag = ctx.state.document_side.open_changes.cage_offset_drag;
    if (!drag || drag->object != m.object) return;
    drag->delta = m.value;
    document::Object* object = dragged_object(ctx.state, m.object, drag->token);
    if (!object) return;
    write_offsets(object->editmesh.source_mesh.vdata.cage_offsets, drag->saved, m.value);
    mark_attributes_changed(*object);
}

void handle_action(ActionContext& ctx, const SetCageOffset& m) {
    auto drag = take_drag(ctx.state, [&](std::uint64_t object) { return object == m.object; });
    if (!drag) return;
    ctx.state.history.set_open_change(nullptr);
    record_drag(ctx, *drag);
}

void handle_action(ActionContext& ctx, const SetAllCageOffsets& m) {
    document::Object* object = object_at(ctx.state, m.object);
    if (!object) return;
    auto recorder = open_edit_mesh_step(ctx, "Set All Cage Offsets", m.object);
    if (!recorder) return;
    auto& offsets = resized_cage_offsets(object->editmesh.source_mesh);
    std::fill(offsets.begin(), offsets.end(), m.value);
    mark_attributes_changed(*object);
    ctx.push(std::move(recorder));
}

void handle_action(ActionContext& ctx, const SmoothCageOffsets& m) {
    document::Object* object = object_at(ctx.state, m.object);
    if (!object) return;
    auto recorder = open_edit_mesh_step(ctx, "Smooth Cage Offsets", m.object);
    if (!recorder) return;
    editmesh::Mesh& mesh = object->editmesh.source_mesh;
    auto& offsets = resized_cage_offsets(mesh);
    if (mesh.vertex_count() > 0) {
        for (int pass = 0; pass < kSmoothPasses; ++pass) offsets = smoothed(mesh, offsets);
    }
    mark_attributes_changed(*object);
    ctx.push(std::move(recorder));
}

// --- Sharp edges ----------------------------------------------------------------------------

void handle_action(ActionContext& ctx, const SetAllSharpEdges& m) {
    document::Object* object = object_at(ctx.state, m.object);
    if (!object) return;
    auto recorder = open_edit_mesh_step(ctx, "Set All Sharp Edges", m.object);
    if (!recorder) return;
    for (std::uint8_t& f : object->editmesh.source_mesh.edata.flags) {
        f = m.value != 0 ? static_cast<std::uint8_t>(f | editmesh::kEdgeSharp)
                         : static_cast<std::uint8_t>(f & ~editmesh::kEdgeSharp);
    }
    mark_changed(*object, MeshChange::Topology);
    ctx.push(std::move(recorder));
}

void handle_action(ActionContext& ctx, const SetSharpByThreshold& m) {
    document::Object* object = object_at(ctx.state, m.object);
    if (!object) return;
    const float threshold = sharp_threshold(ctx.state, *object);
    auto recorder = open_edit_mesh_step(ctx, "Set Sharp by Threshold", m.object);
    if (!recorder) return;
    mark_sharp_by_threshold(object->editmesh.source_mesh, threshold);
    mark_changed(*object, MeshChange::Topology);
    ctx.push(std::move(recorder));
}

}  // namespace tv::actions::internal

namespace tv::actions {

bool occlusion_tweak_active(const appstate::AppState& state) {
    return state.document_side.open_changes.occlusion_tweak;
}

std::optional<std::uint64_t> cage_offset_drag_object(const appstate::AppState& state) {
    const std::optional<appstate::CageOffsetDrag>& drag = state.document_side.open_changes.cage_offset_drag;
    if (!drag) return std::nullopt;
    return drag->object;
}

std::optional<float> cage_offset_drag_start_mean(const appstate::AppState& state, std::uint64_t object) {
    const std::optional<appstate::CageOffsetDrag>& drag = state.document_side.open_changes.cage_offset_drag;
    if (!drag || drag->object != object) return std::nullopt;
    const std::vector<float>& saved = drag->saved;
    if (saved.empty()) return 0.0f;
    return std::accumulate(saved.begin(), saved.end(), 0.0f) / static_cast<float>(saved.size());
}

}  // namespace tv::actions
