/*
 * Collects pointer positions into a lasso while the pointer moves and, at the release, hides what
 * the outline encloses on the active object. The release handler stores the object for undo first,
 * then builds one LassoTest from the outline and the view matrices and passes it to the face pass
 * and, for viewport kinds from 2 up, to the target pass. Both passes report whether they hid
 * anything, and that decides whether an undo step is handed back.
 */
#include "tools/internal/visibility_lasso_tool.h"

#include <span>

#include "document/history/recorders.h"
#include "document/update/camera_math.h"
#include "document/update/object_edits.h"
#include "editmesh/mesh.h"
#include "target/visibility.h"
#include "tools/edit_steps.h"
#include "tools/internal/element_selection.h"
#include "tools/tool_kinds.h"
#include "document/history/history.h"

namespace tv::tools {

namespace {

using base::Vec2;
using base::Vec3;

constexpr const char* kLassoStepName = "Visibility Lasso Change";

// Projects points through each of the matrices and tests them against the
// lasso.
class LassoTest {
public:
    LassoTest(std::span<const Vec2> lasso, const view::ViewKey& key, base::SmallVector<base::Mat4, 8> matrices)
        : lasso_(lasso), width_(static_cast<std::int32_t>(key.width)), height_(static_cast<std::int32_t>(key.height)),
          matrices_(std::move(matrices)) {}

    // One matrix that puts the point inside is enough, so with symmetry a lasso drawn round a
    // mirror image hides the element it mirrors.
    bool inside(Vec3 p) const {
        // Without a pixel area there is nothing to project onto, so no point counts as inside.
        if (width_ < 1 || height_ < 1) return false;
        for (const base::Mat4& m : matrices_) {
            const document::PixelPoint pixel = document::project_to_pixel_clamped(p, width_, height_, m);
            if (point_in_lasso(lasso_, {pixel.x, pixel.y})) return true;
        }
        return false;
    }

private:
    // Only a view of the caller's points: they must stay unchanged for as long as the test is in
    // use.
    std::span<const Vec2> lasso_;
    std::int32_t width_;
    std::int32_t height_;
    base::SmallVector<base::Mat4, 8> matrices_;
};

// The view-projection, and with symmetry (outside the flat UV view) the
// view-projection of every mirror image as well.
base::SmallVector<base::Mat4, 8> lasso_matrices(const view::ViewKey& key, const document::Object& object,
                                                std::uint8_t viewport_kind) {
    const base::Mat4 vp = document::view_projection(key.camera, static_cast<std::int32_t>(key.width),
                                                    static_cast<std::int32_t>(key.height));
    base::SmallVector<base::Mat4, 8> matrices;
    if (viewport_kind == 1) {
        matrices.push_back(vp);
        return matrices;
    }
    // The mirror is combined with the view-projection once here, so each test needs a single
    // projection per matrix.
    for (const base::Mat4& mirror : mirror_transforms(object.working_symmetry)) {
        matrices.push_back(base::multiply(vp, mirror));
    }
    return matrices;
}

// A face's corner positions: UVs (z = 0) in the flat UV view, else vertices.
bool face_inside(const editmesh::Mesh& mesh, editmesh::FaceId f, bool uv, const LassoTest& test) {
    for (const editmesh::HalfEdgeId h : mesh.topology.face_halfedges_vec(mesh.topology.fcon[f])) {
        if (!mesh.topology.is_halfedge(h)) break;
        Vec3 p;
        if (uv) {
            // A corner without a stored UV is passed over; the face's other corners can still
            // decide.
            if (h >= mesh.hdata.uvs.size()) continue;
            p = {mesh.hdata.uvs[h].x, mesh.hdata.uvs[h].y, 0.0f};
        } else {
            const editmesh::VertexId v = mesh.topology.hcon[h].vertex;
            if (v >= mesh.vdata.positions.size()) continue;
            p = mesh.vdata.positions[v];
        }
        if (test.inside(p)) return true;
    }
    return false;
}

// Hides the visible faces inside the lasso; true when there was one.
bool hide_faces(document::Object& object, bool uv, const LassoTest& test) {
    editmesh::Mesh& mesh = object.editmesh.source_mesh;
    bool any = false;
    for (editmesh::FaceId f = 0; f < mesh.face_count() && f < mesh.fdata.flags.size(); ++f) {
        // Faces already hidden are skipped before the costlier corner test, and so that they don't
        // count as a change.
        if ((mesh.fdata.flags[f] & editmesh::kFaceHidden) != 0 || !face_inside(mesh, f, uv, test)) continue;
        mesh.fdata.flags[f] |= editmesh::kFaceHidden;
        any = true;
    }
    // Leaves the change marks alone when no flag was set, so an empty lasso triggers no rebuild.
    if (!any) return false;
    object.changes.topology_changed = true;
    object.changes.preview_stale = true;
    document::mark_render_data_stale(object);
    object.update_flags.triangles_dirty = true;
    object.update_flags.stats_dirty = true;
    mesh.note_change();
    return true;
}

// Hides the visible target triangles whose centre lies inside the lasso;
// true when there was one.
bool hide_target_triangles(target::Target& target, const LassoTest& test) {
    auto* pieces = target.pieces();
    if (pieces == nullptr) return false;
    bool changed = false;
    for (target::TargetGeometry& piece : *pieces) {
        auto& bits = piece.triangle_hidden;
        // A piece whose hidden bits are inconsistent is left as it is, since the loop below reads
        // and writes them by triangle number.
        if (!bits.is_consistent()) continue;
        const auto& indices = piece.indices;
        const auto& positions = piece.positions;
        bool any = false;
        for (std::uint64_t t = 0; t < piece.triangle_count() && t < bits.size; ++t) {
            if (bits.get(t)) continue;
            Vec3 sum{};
            bool valid = true;
            // Triangle t owns indices 3t to 3t + 2. One index past the positions rules out the
            // whole triangle, as its centre would be wrong.
            for (std::uint64_t k = 0; k < 3; ++k) {
                const std::uint32_t i = indices[3 * t + k];
                if (i >= positions.size()) valid = false;
                else sum = sum + positions[i];
            }
            // The centre is the mean of the corners: x values 0, 3 and 6 sum to 9 and give 3.
            // Unlike a mesh face, a triangle with just one corner inside the lasso can stay
            // visible.
            if (!valid || !test.inside(sum * (1.0f / 3.0f))) continue;
            bits.set(t, true);
            any = true;
        }
        // Runs once per piece, after all its bits are set, and not at all for a piece that didn't
        // change.
        if (any) target::refresh_visibility(piece);
        changed = changed || any;
    }
    return changed;
}

}  // namespace

ToolResponse VisibilityLassoTool::handle_pointer(ToolContext& context, document::Model& model,
                                                 const PointerEvent& event) {
    if (event.phase == kPhaseMoved) append_lasso_point(lasso_, context.pointer);
    // Phases before the release end here; from the release on, the lasso is applied.
    if (event.phase < kPhaseReleased) return ToolResponse::go_on();

    const auto active = document::valid_active_object(model);
    if (!active || !context.view) return ToolResponse::finish();
    // The whole object is stored, so undo brings back the target's hidden
    // triangles along with the face flags.
    auto recorder = std::make_unique<document::ObjectRecorder>(
        context.snapshot_store ? document::HistoryEntry(kLassoStepName, context.snapshot_store)
                               : document::HistoryEntry(kLassoStepName));
    // Must come before any edit, so that the stored state still has the old visibility. If storing
    // fails, the user gets a message and nothing is hidden, as the change could not be undone.
    if (!recorder->store(model.objects, *active)) {
        context.failures.push_back(document::undo_not_recorded_text(kLassoStepName, context.translate));
        return ToolResponse::finish();
    }
    document::Object& object = model.objects[*active];
    const LassoTest test(lasso_, context.view->key, lasso_matrices(context.view->key, object, context.viewport_kind));
    bool changed = hide_faces(object, context.viewport_kind == 1, test);
    // The call stands left of the || on purpose: with `changed` first, hidden faces would
    // short-circuit it and the target would keep its triangles.
    if (context.viewport_kind >= 2 && object.target) changed = hide_target_triangles(*object.target, test) || changed;
    // Only now, because `test` still reads these points during both passes.
    lasso_.clear();
    // A lasso around what is hidden already (or around nothing) leaves no
    // step that undo would take back without a visible effect.
    return ToolResponse::finish(changed ? std::move(recorder) : nullptr);
}

bool VisibilityLassoTool::draw(view::CustomDraw& draw, const ToolContext& context, std::uint8_t phase,
                               const document::Model&) {
    // A line needs two points, so nothing is drawn until the second move has been recorded.
    if (phase == 1 && lasso_.size() >= 2) {
        draw.push_screen_shape(lasso_, 2, 0, viewport_accent_colour(context.viewport_kind), false, false);
    }
    return true;
}

}  // namespace tv::tools
