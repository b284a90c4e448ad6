// Fitting the viewport cameras to geometry: the whole scene in both
// viewports, or the active object as it is shown (visible faces and target
// triangles, each symmetry half clipped at its plane and mirrored).

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "actions/internal/nav_actions.h"
#include "base/small_vector.h"
#include "editmesh/mesh.h"
#include "editmesh/symmetry.h"
#include "view/framing.h"
#include "view/viewport_state.h"

namespace tv::actions::internal {

namespace {

using base::Vec3;
using Polygon = base::SmallVector<Vec3, 8>;


// The result is a reference, so symmetric_bounds can negate a coordinate through it as well as
// read one. An axis other than 0 or 1 selects z.
float& coordinate(Vec3& p, int axis) { return axis == 0 ? p.x : (axis == 1 ? p.y : p.z); }

// Keeps the part of `polygon` where coordinate `axis` is 0 or more, with
// crossing points interpolated linearly along the cut edges.
Polygon clip_to_positive(const Polygon& polygon, int axis) {
    // Walks the closed loop edge by edge, with the modulo joining the last corner to the first. A
    // triangle can gain one corner per clip, so three axes give at most six. A polygon wholly on
    // the negative side, or an empty one, comes back empty.
    Polygon out;
    const std::size_t n = polygon.size();
    for (std::size_t i = 0; i < n; ++i) {
        Vec3 a = polygon[i], b = polygon[(i + 1) % n];
        const float da = coordinate(a, axis), db = coordinate(b, axis);
        if (da >= 0.0f) out.push_back(a);
        // The two signs differ here, so da - db cannot be zero. With da = 2 and db = -1 the factor
        // is 2 / 3, which puts the new corner where the coordinate is 0. A corner exactly on the
        // plane counts as inside.
        if ((da >= 0.0f) != (db >= 0.0f)) out.push_back(a + (b - a) * (da / (da - db)));
    }
    return out;
}

// The first point becomes both corners of the box, so an empty box stays distinct from one at the
// origin.
void extend(std::optional<view::BoundingBox>& box, Vec3 p) {
    if (!box) {
        box = view::BoundingBox{p, p};
        return;
    }
    // fmin and fmax return the other operand when one is NaN, so a NaN coordinate does not spread
    // through the box.
    box->min = {std::fmin(box->min.x, p.x), std::fmin(box->min.y, p.y), std::fmin(box->min.z, p.z)};
    box->max = {std::fmax(box->max.x, p.x), std::fmax(box->max.y, p.y), std::fmax(box->max.z, p.z)};
}

// The shown triangles of an object, in object space.
std::vector<std::array<Vec3, 3>> shown_triangles(const document::Object& object) {
    std::vector<std::array<Vec3, 3>> triangles;
    // Reads the preview mesh, whereas uv_bounds reads the source mesh.
    const editmesh::Mesh& mesh = object.preview_mesh;
    const auto& topology = mesh.topology;
    const auto& positions = mesh.vdata.positions;
    for (std::uint32_t f = 0; f < topology.face_count(); ++f) {
        // A face beyond the end of the flags array counts as visible.
        if (f < mesh.fdata.flags.size() && (mesh.fdata.flags[f] & editmesh::kFaceHidden) != 0) continue;
        Polygon loop;
        editmesh::HalfEdgeId h = topology.fcon[f];
        // The step limit ends the walk if the next links never return to the face's first
        // half-edge, and a link outside the arrays ends it too. The corners gathered up to then
        // are still used.
        for (std::uint32_t steps = 0; topology.is_halfedge(h) && steps < topology.halfedge_count(); ++steps) {
            const editmesh::VertexId v = topology.hcon[h].vertex;
            if (v < positions.size()) loop.push_back(positions[v]);
            h = topology.hcon[h].next;
            if (h == topology.fcon[f]) break;
        }
        // Fans the loop out from its first corner: five corners give (0,1,2), (0,2,3) and (0,3,4).
        // Fewer than three corners give nothing.
        for (std::size_t i = 2; i < loop.size(); ++i) triangles.push_back({loop[0], loop[i - 1], loop[i]});
    }
    const auto* pieces = object.target ? object.target->pieces() : nullptr;
    if (!pieces) return triangles;
    for (const target::TargetGeometry& piece : *pieces) {
        const auto& idx = piece.indices;
        for (std::uint64_t t = 0; t < piece.triangle_count(); ++t) {
            if (t < piece.triangle_hidden.size && piece.triangle_hidden.get(t)) continue;
            std::array<Vec3, 3> triangle;
            bool valid = true;
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t v = idx[3 * t + k];
                // One index out of range drops the whole triangle; valid cannot become true again
                // for the later corners.
                valid = valid && v < piece.positions.size();
                if (valid) triangle[k] = piece.positions[v];
            }
            if (valid) triangles.push_back(triangle);
        }
    }
    return triangles;
}

// Every combination of the enabled axes mirrors the modelled half (positive
// side of each enabled plane) into its octant.
std::optional<view::BoundingBox> symmetric_bounds(const document::Object& object) {
    // Clipping and mirroring happen in the symmetry frame, where each plane is a coordinate plane;
    // local_space_inv leads into it and local_space back to object space.
    const editmesh::Symmetry& symmetry = object.editmesh.symmetry;
    std::vector<int> axes;
    for (int a = 0; a < 3; ++a) {
        if (symmetry.axis_enabled[a]) axes.push_back(a);
    }
    const auto triangles = shown_triangles(object);
    std::optional<view::BoundingBox> box;
    for (const auto& triangle : triangles) {
        Polygon local;
        for (const Vec3& p : triangle) local.push_back(editmesh::transform_point(symmetry.local_space_inv, p));
        for (int axis : axes) local = clip_to_positive(local, axis);
        // A triangle lying entirely on the mirrored side of an enabled plane adds nothing, since
        // that side is covered by the reflection of the modelled half.
        if (local.empty()) continue;
        // Bit i of the combination negates axes[i]. With x and z enabled, axes is {0, 2} and
        // combinations 0 to 3 run; 2 negates z alone. With no axis enabled the loop runs once and
        // leaves the points unmirrored.
        for (std::uint32_t combination = 0; combination < (1u << axes.size()); ++combination) {
            // Takes each point by value, because the next combination must start from the
            // unmirrored polygon.
            for (Vec3 p : local) {
                for (std::size_t i = 0; i < axes.size(); ++i) {
                    if (combination & (1u << i)) coordinate(p, axes[i]) = -coordinate(p, axes[i]);
                }
                extend(box, editmesh::transform_point(symmetry.local_space, p));
            }
        }
    }
    return box;
}

// The UV layout is treated as a flat box at z = 0. Boundary half-edges are left out, and a mesh
// without usable UV corners gives no box.
std::optional<view::BoundingBox> uv_bounds(const document::Object& object) {
    const editmesh::Mesh& mesh = object.editmesh.source_mesh;
    std::optional<view::BoundingBox> box;
    for (std::uint32_t h = 0; h < mesh.halfedge_count() && h < mesh.hdata.uvs.size(); ++h) {
        if (mesh.topology.halfedge_is_boundary(h)) continue;
        extend(box, {mesh.hdata.uvs[h].x, mesh.hdata.uvs[h].y, 0.0f});
    }
    return box;
}

// Stage groups: the two unwrap views share one.
document::StageGroup stage_group(std::uint8_t stage) { return document::stage_group(document::stage_of_byte(stage)); }

}  // namespace

// A hidden object has no bounds in any stage. Pack uses UV space and has no fallback, so an object
// without UVs gives nothing there; the other stages fall back to the general framing bounds when
// no shown triangle survives the clipping.
std::optional<view::BoundingBox> shown_object_bounds(const document::Object& object, std::uint8_t stage) {
    if (!object.effective_visibility) return std::nullopt;
    if (document::stage_of_byte(stage) == document::Stage::Pack) return uv_bounds(object);
    if (auto box = symmetric_bounds(object)) return box;
    return view::framing_bounds(object, stage);
}

// The index must be valid in viewports, view_runtimes and camera_controls alike, as the three are
// read in parallel without a check.
void frame_viewport(AppState& state, std::size_t viewport, const view::BoundingBox& box, bool front_view) {
    view::ViewportCameraContext context(state.model, state.viewports[viewport], state.view_runtimes[viewport],
                                        state.pointer_tracks);
    auto& control = state.camera_controls[viewport];
    if (front_view) {
        control.frame_scene(context, box);
    } else {
        control.frame_bounds(context, box);
    }
}

// Each viewport is fitted to the bounds for its own stage, and one without bounds keeps its
// camera.
void handle_action(ActionContext& ctx, const FrameScene&) {
    AppState& state = ctx.state;
    for (std::size_t i = 0; i < state.viewports.size(); ++i) {
        if (auto box = view::framing_bounds(state.model, state.viewports[i].stage))
            frame_viewport(state, i, *box, true);
    }
}

void handle_action(ActionContext& ctx, const FrameActiveObject&) {
    AppState& state = ctx.state;
    const auto active = state.model.active_object;
    if (!active || *active >= state.model.objects.size()) return;
    const document::Object& object = state.model.objects[*active];
    // The group starts empty, which compares unequal to every real group, so the first viewport
    // always computes a box.
    std::optional<document::StageGroup> group;
    std::optional<view::BoundingBox> box;
    for (std::size_t i = 0; i < state.viewports.size(); ++i) {
        const std::uint8_t stage = state.viewports[i].stage;
        // Neighbouring viewports of the same stage group reuse the box, which spares a second pass
        // over all the triangles. An empty result is reused too, and then neither camera moves.
        if (group != stage_group(stage)) box = shown_object_bounds(object, stage);
        group = stage_group(stage);
        if (box) frame_viewport(state, i, *box, false);
    }
}

}  // namespace tv::actions::internal
