// Symmetry and subdivision actions: each records the edit mesh of the
// object it names, and the apply actions work on a copy that replaces the
// mesh only when it passes the count check.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "actions/internal/object_actions.h"
#include "document/history/recorders.h"
#include "document/update/constraints.h"
#include "document/update/object_edits.h"
#include "document/update/update_pass.h"
#include "editmesh/subdivision.h"
#include "editmesh/symmetry.h"

namespace tv::actions::internal {

namespace {

using document::EditMeshRecorder;
using document::Object;

constexpr base::TranslatableText kSymmetryInvalid{"actions.symmetry.invalid_result",
                                                  "Failed to apply symmetry: resulting mesh is not valid"};
// The %{count} placeholder is filled by name: SnapSymmetry passes a pair whose key is "count", so
// placeholder and key have to change together. The same holds for "reason" in the subdivision
// failure text.
constexpr base::TranslatableText kSnapped{"actions.symmetry.snapped", "Snapped %{count} vertices"};
constexpr base::TranslatableText kSubdivisionFailed{"actions.subdivision.failed",
                                                    "Failed to apply subdivision: %{reason}"};
constexpr base::TranslatableText kSubdivisionInvalid{"actions.subdivision.invalid_result",
                                                     "Failed to apply subdivision: resulting mesh is not valid"};

// The edit-mesh step of `name` with object `index`'s edit mesh stored. Null
// when the index is past the end (nothing to do) or when the store failed
// (the user is told and the action is refused).
std::unique_ptr<EditMeshRecorder> open_edit_mesh_step(ActionContext& ctx, const char* name, std::uint64_t index) {
    // The caller owns the step and must push it once its change has succeeded. Dropping it on an
    // early return is how the handlers below leave no undo entry.
    auto recorder = std::make_unique<EditMeshRecorder>(ctx.entry(name));
    if (index >= ctx.state.model.objects.size()) return nullptr;
    // The mesh has to be stored before the caller edits it, since the step is what undo goes back
    // to. That is why each handler opens its step ahead of its first write.
    if (!recorder->store_edit_mesh(ctx.state.model.objects, index)) {
        ctx.refuse_without_undo(name);
        return nullptr;
    }
    return recorder;
}

// Does no range check. Call it only after open_edit_mesh_step has returned a step for the same
// index, which proves the index is in range.
Object& object_at(ActionContext& ctx, std::uint64_t index) { return ctx.state.model.objects[index]; }

const Object* find_object(const ActionContext& ctx, std::uint64_t index) {
    const auto& objects = ctx.state.model.objects;
    return index < objects.size() ? &objects[index] : nullptr;
}

// Any axis other than 0 and 1 yields z, so the caller has to rule out values above 2 first.
float& coordinate(base::Vec3& p, std::uint8_t axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

void transform_positions(editmesh::Mesh& mesh, const editmesh::Mat4Columns& matrix) {
    for (auto& p : mesh.vdata.positions) p = editmesh::transform_point(matrix, p);
}

}  // namespace

// Returns the first disagreement between the connectivity and the per-element arrays, or nullopt
// for a mesh that may be stored. The cheap size comparisons come before the topology's own
// validation.
std::optional<std::string> mesh_count_error(const editmesh::Mesh& mesh) {
    const auto& t = mesh.topology;
    if (t.vcon.size() != mesh.vdata.positions.size())
        return fmt::format("Mesh vertex count mismatch: topological={} vs vdata={}", t.vcon.size(),
                           mesh.vdata.positions.size());
    // Two halfedges make one edge, so a closed cube with 24 halfedges needs 12 edge flags, while
    // the halfedge check below compares against all 24.
    if (t.hcon.size() / 2 != mesh.edata.flags.size())
        return fmt::format("Mesh edge count mismatch: topological={} vs edata={}", t.hcon.size() / 2,
                           mesh.edata.flags.size());
    if (t.fcon.size() != mesh.fdata.flags.size())
        return fmt::format("Mesh face count mismatch: topological={} vs fdata={}", t.fcon.size(),
                           mesh.fdata.flags.size());
    if (t.hcon.size() != mesh.hdata.flags.size())
        return fmt::format("Mesh halfedge count mismatch: topological={} vs hdata={}", t.hcon.size(),
                           mesh.hdata.flags.size());
    if (auto valid = t.validate(); !valid) return valid.error();
    return std::nullopt;
}

void handle_action(ActionContext& ctx, const UpdateSymmetry& m) {
    const Object* object = find_object(ctx, m.object);
    // The axis is tested before it indexes the array. Any nonzero value counts as on, and a
    // request for the state already set ends here, before a step is opened, so it leaves no undo
    // entry.
    if (!object || m.axis > 2 || object->editmesh.symmetry.axis_enabled[m.axis] == (m.enabled != 0)) return;
    auto step = open_edit_mesh_step(ctx, "Update Symmetry", m.object);
    if (!step) return;
    Object& changed = object_at(ctx, m.object);
    changed.editmesh.symmetry.axis_enabled[m.axis] = m.enabled != 0;
    mark_changed(changed, MeshChange::Topology);
    ctx.push(std::move(step));
}

void handle_action(ActionContext& ctx, const UpdateUvSymmetry& m) {
    const Object* object = find_object(ctx, m.object);
    // A policy the document cannot name would make the file unreadable.
    if (!object || m.axis > 2 || m.policy > static_cast<std::uint8_t>(editmesh::SymmetryUVPolicy::ShiftSpace)) return;
    // The range test above makes this cast yield a named policy.
    const auto policy = static_cast<editmesh::SymmetryUVPolicy>(m.policy);
    if (object->editmesh.symmetry.uv_policy[m.axis] == policy) return;
    auto step = open_edit_mesh_step(ctx, "Update UV Symmetry", m.object);
    if (!step) return;
    Object& changed = object_at(ctx, m.object);
    changed.editmesh.symmetry.uv_policy[m.axis] = policy;
    mark_changed(changed, MeshChange::Topology);
    ctx.push(std::move(step));
}

void handle_action(ActionContext& ctx, const ApplySymmetry& m) {
    const Object* enabled = find_object(ctx, m.object);
    // A missing object reads as three disabled axes, so the one test below covers both a bad index
    // and an object with nothing to apply.
    const auto axes = enabled ? enabled->editmesh.symmetry.axis_enabled : std::array<bool, 3>{};
    if (!axes[0] && !axes[1] && !axes[2]) return;
    auto step = open_edit_mesh_step(ctx, "Apply Symmetry", m.object);
    if (!step) return;
    Object& object = object_at(ctx, m.object);
    editmesh::Mesh copy = object.editmesh.source_mesh.clone();
    const bool applied = copy.apply_symmetry(object.editmesh.symmetry, true).has_value();
    // The counts are checked only when the apply succeeded. On either failure the copy and the
    // unpushed step are dropped, and the object keeps its mesh and its enabled axes.
    if (!applied || mesh_count_error(copy)) {
        notify_failure(ctx.state, kSymmetryInvalid);
        return;
    }
    object.editmesh.source_mesh = std::move(copy);
    // The symmetry is now part of the mesh itself. With the axes left on, a second request would
    // pass the test at the top and apply it again.
    object.editmesh.symmetry.axis_enabled = {false, false, false};
    mark_changed(object, MeshChange::Topology);
    ctx.push(std::move(step));
}

void handle_action(ActionContext& ctx, const SnapSymmetry& m) {
    auto step = open_edit_mesh_step(ctx, "Snap Symmetry", m.object);
    if (!step) return;
    Object& object = object_at(ctx, m.object);
    const auto& symmetry = object.editmesh.symmetry;
    // With a threshold of 0.25 the band is 1: a vertex 0.75 from the plane snaps, one at exactly 1
    // does not. A threshold of 0 snaps nothing, not even vertices already on the plane.
    const float band = 4.0f * symmetry.snap_threshold;
    std::uint64_t count = 0;
    bool moved = false;
    if (m.value < 3) {
        auto& positions = object.editmesh.source_mesh.vdata.positions;
        // The smaller of the two counts keeps the loop inside both arrays if they ever disagree.
        const std::size_t n = std::min<std::size_t>(object.editmesh.source_mesh.topology.vcon.size(), positions.size());
        for (std::size_t v = 0; v < n; ++v) {
            base::Vec3 local = editmesh::transform_point(symmetry.local_space_inv, positions[v]);
            float& along = coordinate(local, m.value);
            // Written as a negated less-than so that a NaN coordinate is skipped as well.
            if (!(std::fabs(along) < band)) continue;
            // This writes into local through the reference, so the transform back picks up the
            // zeroed coordinate.
            along = 0.0f;
            const base::Vec3 before = positions[v];
            positions[v] = editmesh::transform_point(symmetry.local_space, local);
            ++count;
            // Runs after the snap and before the comparison, so a vertex counts as moved by where
            // the constraints leave it, not by where the snap put it.
            document::apply_vertex_constraints(object, document::kConstrainVertex, static_cast<std::uint32_t>(v));
            // Compared bit for bit: -0 becoming +0 changes the saved document.
            moved |= std::memcmp(&before, &positions[v], sizeof(base::Vec3)) != 0;
        }
    }
    const std::pair<std::string_view, std::string> snapped[] = {{"count", std::to_string(count)}};
    notify_info(ctx.state, kSnapped, snapped);
    // Vertices already on the plane are counted but leave nothing to undo.
    if (!moved) return;
    mark_changed(object, MeshChange::Topology);
    ctx.push(std::move(step));
}

void handle_action(ActionContext& ctx, const FlipSymmetry& m) {
    auto step = open_edit_mesh_step(ctx, "Flip Symmetry", m.object);
    if (!step) return;
    Object& object = object_at(ctx, m.object);
    const auto& symmetry = object.editmesh.symmetry;
    // With an identity frame both transforms are skipped, which spares the positions needless
    // matrix arithmetic.
    const bool framed = symmetry.local_space_inv != editmesh::kIdentityColumns;
    // Mirrored on a copy, so that a refused reflection leaves the mesh whole.
    editmesh::Mesh copy = object.editmesh.source_mesh.clone();
    // The reflection works along the coordinate axes, so the mesh goes into the symmetry's frame
    // first and back afterwards. For a plane at x = 2, a vertex at x = 5 becomes 3, mirrors to -3
    // and returns as -1.
    if (framed) transform_positions(copy, symmetry.local_space_inv);
    // The axis and the vertex count are tested before mirror is called. A return here discards
    // only the copy and the unpushed step, without a message.
    if (m.value > 2 || copy.vertex_count() == 0 || !copy.mirror(m.value)) return;
    if (framed) transform_positions(copy, symmetry.local_space);
    object.editmesh.source_mesh = std::move(copy);
    mark_changed(object, MeshChange::Topology);
    ctx.push(std::move(step));
}

void handle_action(ActionContext& ctx, const ApplySubdivision& m) {
    auto step = open_edit_mesh_step(ctx, "Apply Subdivision", m.object);
    if (!step) return;
    Object& object = object_at(ctx, m.object);
    const auto& settings = object.editmesh.settings;
    editmesh::Mesh copy = object.editmesh.source_mesh.clone();
    if (auto done = copy.subdivide(settings.rt_subdiv_scheme.value, settings.rt_subdiv_count.value); !done) {
        const std::pair<std::string_view, std::string> reason[] = {{"reason", editmesh::message(done.error())}};
        notify_failure(ctx.state, kSubdivisionFailed, reason);
        return;
    }
    // Snapping comes before the count check, so the check sees the mesh exactly as it would be
    // stored.
    if (settings.rt_subdiv_target_snap.value && object.target) {
        const auto parts = document::built_target_parts(object);
        document::snap_to_targets(copy, parts);
    }
    if (mesh_count_error(copy)) {
        notify_failure(ctx.state, kSubdivisionInvalid);
        return;
    }
    object.editmesh.source_mesh = std::move(copy);
    // Clears the ring mark and keeps the other bits of each edge. It happens only after the new
    // mesh is in place, so a refused subdivision leaves the old marks and loop tags alone.
    for (auto& flags : object.editmesh.source_mesh.edata.flags)
        flags &= static_cast<std::uint8_t>(~editmesh::kEdgeRingMark);
    for (auto& tag : object.editmesh.source_mesh.fdata.loop_tags) tag = 0;
    // The subdivided faces are now the mesh itself, so the setting is switched off along with the
    // change.
    object.editmesh.settings.rt_subdiv_enabled.value = false;
    mark_changed(object, MeshChange::Topology);
    ctx.push(std::move(step));
}

}  // namespace tv::actions::internal
