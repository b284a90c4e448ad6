/*
 * Implements two tools that drag a rectangle gizmo: one moves the UV vertices of selected islands
 * or corners, the other changes the pack rectangle of the active object's texture set. Both open
 * an undo step at the press, change the model while dragging, and at the release hand the step on
 * only if something changed. The UV tool collects its vertices with their start UVs at the press
 * and computes each drag event from those, so rounding does not pile up. A lone UV vertex has no
 * rectangle and follows the surface drag vector instead. A press that hits neither gizmo nor
 * vertex turns the UV tool into a selection tool.
 */
#include "tools/internal/uv_transform_tool.h"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <utility>

#include "base/vec_length.h"
#include "document/stage.h"
#include "document/update/object_edits.h"
#include "tools/edit_steps.h"
#include "tools/internal/element_edit_tool.h"
#include "tools/internal/gizmo_views.h"
#include "tools/internal/picking.h"
#include "tools/tool_context.h"
#include "tools/tool_kinds.h"
#include "document/history/history.h"

namespace tv::tools {

namespace {

using base::Vec2;
using base::Vec3;
using document::Rect;
using editmesh::HalfEdgeId;
using editmesh::Mesh;

constexpr std::string_view kUvTransformStep = "UV Transform";
constexpr std::string_view kPackAreaStep = "Modify Pack Area";
// Sides no longer than this count as having no extent in map_between_rects(), which would
// otherwise divide by almost zero.
constexpr float kDegenerateSide = 1.1920929e-7f;
constexpr float kMarkerPixels = 6.0f;
constexpr CursorKind kArrow = 0, kPointingHand = 1;

// Orange lines over a faint premultiplied fill, apart from the blue and
// green of selections and seams.
constexpr std::uint32_t kGizmoLine = view::pack_rgba(255, 170, 40, 255);
// Premultiplied means the line colour scaled by alpha 40/255: 255 becomes 40, 170 becomes 27 and
// 40 becomes 6. A new line colour or alpha needs these recomputed.
constexpr std::uint32_t kGizmoFill = view::pack_rgba(40, 27, 6, 40);

const Mesh& mesh_of(const document::Object& object) { return object.editmesh.source_mesh; }

// Follows corner to face to island number to that island's selection flag. An index out of range
// at any step counts as not selected.
bool in_selected_island(const Mesh& mesh, HalfEdgeId corner) {
    if (!mesh.topology.is_halfedge(corner)) return false;
    const editmesh::FaceId face = mesh.topology.hcon[corner].face;
    if (face >= mesh.fdata.uv_islands.size()) return false;
    const std::uint16_t island = mesh.fdata.uv_islands[face];
    return island < mesh.fdata.islands.size() && mesh.fdata.islands[island] != 0;
}

bool corner_selected(const Mesh& mesh, HalfEdgeId corner) {
    return corner < mesh.hdata.flags.size() && (mesh.hdata.flags[corner] & editmesh::kCornerSelected) != 0;
}

// Every corner of UV vertex `vertex` gets `uv`.
void write_uv_vertex(Mesh& mesh, editmesh::UvVertexId vertex, Vec2 uv) {
    const auto& list = mesh.vdata.uv_vertices.uv_vertices;
    if (vertex >= list.size()) return;
    HalfEdgeId h = list[vertex].first_corner;
    // UVs are stored per corner, so a corner left out would tear the vertex apart. Taking the twin
    // of the next half-edge turns round the mesh vertex one corner at a time; corner_count stops
    // the walk before corners that belong to another UV vertex at the same mesh vertex, as at a
    // seam.
    for (std::uint32_t i = 0; i < list[vertex].corner_count && mesh.topology.is_halfedge(h); ++i) {
        if (h < mesh.hdata.uvs.size()) mesh.hdata.uvs[h] = uv;
        h = editmesh::twin(mesh.topology.hcon[h].next);
    }
}

// Needed after writing UVs directly, since the write itself tells nobody; once per object is
// enough, however many vertices moved.
void mark_uvs_moved(document::Object& object) {
    object.changes.attributes_changed = true;
    object.changes.preview_stale = true;
    document::mark_render_data_stale(object);
    object.update_flags.geometry_dirty = true;
}

bool uv_view(std::uint8_t viewport_kind) {
    const document::Stage stage = document::stage_of_byte(viewport_kind);
    return stage == document::Stage::Unwrap || stage == document::Stage::Pack;
}

// Where the single vertex lies in the view: its UV in the UV views, the
// 3D position of its mesh vertex elsewhere.
std::optional<Vec3> single_position(const document::Model& model, const MovedUv& single, std::uint8_t viewport_kind) {
    if (single.object >= model.objects.size()) return std::nullopt;
    const Mesh& mesh = mesh_of(model.objects[single.object]);
    // This is the UV noted when the element was collected, not the one now in the mesh, so the
    // answer is as fresh as the target.
    if (uv_view(viewport_kind)) return Vec3{single.start.x, single.start.y, 0.0f};
    const auto& list = mesh.vdata.uv_vertices.uv_vertices;
    if (single.vertex >= list.size() || !mesh.topology.is_halfedge(list[single.vertex].first_corner)) {
        return std::nullopt;
    }
    const editmesh::VertexId v = mesh.topology.hcon[list[single.vertex].first_corner].vertex;
    if (v >= mesh.vdata.positions.size()) return std::nullopt;
    return mesh.vdata.positions[v];
}

bool affects_islands(const ToolContext& context) {
    // Without a stored option the tool works on whole islands; 0 selects single UV vertices.
    return option_or<std::uint8_t>(context, ToolOptionSlot::UvTransformElement, 1) != 0;
}

// The texture set of the active object, for either constness of model.
template <class M>
auto* active_texture_set(M& model) {
    using Set = std::conditional_t<std::is_const_v<M>, const document::TextureSet, document::TextureSet>;
    const document::Object* active = document::active_object(model);
    if (!active) return static_cast<Set*>(nullptr);
    const auto& index = active->texture_set_index;
    // An index past the end is treated like no set at all, so callers have one null test to make.
    if (!index || *index >= model.texture_sets.size()) return static_cast<Set*>(nullptr);
    return static_cast<Set*>(&model.texture_sets[*index]);
}

}  // namespace

// Lists the chosen UV vertices with their current UVs. The first corner speaks for the whole
// vertex, because its corners share one UV; this gives one entry per UV vertex rather than one per
// corner, and no vertex is moved twice.
std::vector<MovedUv> collect_uv_transform_elements(const document::Model& model, bool islands,
                                                   std::uint8_t viewport_kind) {
    std::vector<MovedUv> moved;
    for (const std::uint64_t index : editing_object_indices(model, viewport_kind)) {
        const Mesh& mesh = mesh_of(model.objects[index]);
        const auto& list = mesh.vdata.uv_vertices.uv_vertices;
        for (editmesh::UvVertexId u = 0; u < list.size(); ++u) {
            const HalfEdgeId corner = list[u].first_corner;
            // UvTransformTool::drag() relies on this test: it reads the UV of a collected vertex's
            // first corner without checking the range again.
            if (corner >= mesh.hdata.uvs.size()) continue;
            const bool chosen = islands ? in_selected_island(mesh, corner) : corner_selected(mesh, corner);
            if (chosen) moved.push_back({index, u, mesh.hdata.uvs[corner]});
        }
    }
    return moved;
}

// One element gets its own kind because a rectangle around a single point would have no size and
// no sides to drag.
UvTransformTarget uv_transform_target(std::span<const MovedUv> elements) {
    UvTransformTarget target;
    if (elements.empty()) return target;
    if (elements.size() == 1) {
        target.kind = UvTransformTarget::Kind::Single;
        target.single = elements.front();
        return target;
    }
    constexpr float kMax = std::numeric_limits<float>::max();
    // The bounds start inside out so that the first element sets both. UVs (0.2, 0.7) and (0.6,
    // 0.1) give position (0.2, 0.1) and size (0.4, 0.6).
    Vec2 lo{kMax, kMax}, hi{-kMax, -kMax};
    for (const MovedUv& e : elements) {
        lo = {std::min(lo.x, e.start.x), std::min(lo.y, e.start.y)};
        hi = {std::max(hi.x, e.start.x), std::max(hi.y, e.start.y)};
    }
    target.kind = UvTransformTarget::Kind::Rect;
    target.rect = {lo, hi - lo};
    return target;
}

// Keeps a point's relative place on each axis. From position 0.2 and size 0.4 to position 0.5 and
// size 0.8, the value 0.3 lies a quarter of the way along and lands on 0.7.
Vec2 map_between_rects(Vec2 start, const Rect& from, const Rect& to) {
    if (from == to) return start;  // exactly, not up to rounding
    const auto factor = [](float s, float origin, float size) {
        // Points on a side without extent have no relative place, so they go to the middle: from
        // width 0 at 0.3 to width 0.2 at 0.3, they land on 0.4.
        return size > kDegenerateSide ? (s - origin) / size : 0.5f;
    };
    return {to.position.x + to.size.x * factor(start.x, from.position.x, from.size.x),
            to.position.y + to.size.y * factor(start.y, from.position.y, from.size.y)};
}

namespace {

// Scans the editing objects' UV vertices on each call and caches nothing, so the result matches
// the selection and option of the moment.
UvTransformTarget current_target(const ToolContext& context, const document::Model& model) {
    return uv_transform_target(collect_uv_transform_elements(model, affects_islands(context), context.viewport_kind));
}

// Whether the target's single UV vertex lies within the vertex pick radius
// of `pointer`.
bool single_vertex_under(const ToolContext& context, const document::Model& model, const UvTransformTarget& target,
                         Vec2 pointer) {
    // The view is tested here because the pick radius below is read from it.
    if (target.kind != UvTransformTarget::Kind::Single || !context.view) return false;
    const auto at = single_position(model, target.single, context.viewport_kind);
    if (!at) return false;
    const Vec2 pixel = gizmo_view_of(context, pointer).world_to_pixel(*at);
    return base::vector_length(pixel - pointer) < context.view->key.vertex_pick_radius;
}

}  // namespace

// ---- UV Transform --------------------------------------------------------------

UvTransformTool::UvTransformTool() : gizmo_(kGizmoLine, kGizmoFill) {}

// Stores the target that press(), drag() and draw() share. cursor() is const and works out its
// own.
void UvTransformTool::refresh_target(const ToolContext& context, const document::Model& model) {
    target_ = current_target(context, model);
}

ToolResponse UvTransformTool::press(ToolContext& context, document::Model& model, Vec2 pointer) {
    // Another button pressed during a drag: the drag goes on, its step
    // with it.
    if (element_drag_) return ToolResponse::go_on();
    // The selection or the island option may have changed since the last draw, so the stored
    // target cannot be relied on for picking.
    refresh_target(context, model);
    // Picking is more than a test: the gizmo takes hold of the handle for the coming drag, which
    // is why the failure path below has to release it.
    const bool on_gizmo = target_.kind == UvTransformTarget::Kind::Rect &&
                          gizmo_.pick_handle(gizmo_view_of(context, pointer), target_.rect, pointer);
    if (!on_gizmo && !single_vertex_under(context, model, target_, pointer)) {
        // The same press starts a selection of the elements this tool moves.
        const std::uint16_t mode = affects_islands(context) ? kEditIsland : kEditUvVertexInUvSpace;
        return ToolResponse::replace(std::make_unique<ElementEditTool>(mode));
    }
    // The step has to be open before any UV is written, as it must hold the state to return to. If
    // that fails the tool ends with the mesh untouched.
    if (!begin_edit_step(context, model, kUvTransformStep, recorder_)) {
        gizmo_.release();
        return ToolResponse::finish();
    }
    moved_ = collect_uv_transform_elements(model, affects_islands(context), context.viewport_kind);
    gizmo_drag_ = on_gizmo;
    element_drag_ = true;
    // Has meaning for a gizmo drag only; with a single vertex, drag() does not read it.
    start_rect_ = target_.rect;
    return ToolResponse::go_on();
}

// Places the collected vertices for the current pointer, either by mapping them from the start
// rectangle to the dragged one or by adding a drag vector to their start UVs. It may run any
// number of times per drag, since no result feeds into the next.
void UvTransformTool::drag(ToolContext& context, document::Model& model, Vec2 pointer) {
    std::optional<Rect> rect;
    if (gizmo_drag_) {
        rect = start_rect_;
        gizmo_.drag(gizmo_view_of(context, pointer), *rect, pointer);
        // draw() does not recompute the target during a drag, so the rectangle it shows has to be
        // updated here.
        target_.rect = *rect;
    }
    for (const std::uint64_t index : editing_object_indices(model, context.viewport_kind)) {
        document::Object& object = model.objects[index];
        std::optional<Vec3> offset;
        // The vector is worked out per object. An object without one is skipped and keeps the UVs
        // of the last event that had one.
        if (!rect) offset = surface_drag_vector(context, object);
        if (!rect && !offset) continue;
        Mesh& mesh = object.editmesh.source_mesh;
        bool moved_any = false;
        for (const MovedUv& e : moved_) {
            // The list mixes the vertices of all editing objects.
            if (e.object != index) continue;
            const Vec2 uv = rect ? map_between_rects(e.start, start_rect_, *rect)
                                 : e.start + Vec2{offset->x, offset->y};
            const auto& corner = mesh.vdata.uv_vertices.uv_vertices[e.vertex].first_corner;
            // Comparing the first corner is enough, as the corners share one UV. Skipping equal
            // values keeps a press without movement from counting as a change.
            if (mesh.hdata.uvs[corner] == uv) continue;
            write_uv_vertex(mesh, e.vertex, uv);
            moved_any = true;
        }
        // changed_ stays set until the release, so a drag that wanders off and comes back to its
        // start still leaves a step.
        if (moved_any) mark_uvs_moved(object), changed_ = true;
    }
}

ToolResponse UvTransformTool::handle_pointer(ToolContext& context, document::Model& model, const PointerEvent& event) {
    const Vec2 pointer{event.x, event.y};
    if (event.phase == kPhasePressed) return press(context, model, pointer);
    // Moves closer together than the input pacing are dropped on the way:
    // the release position is the drag's last word.
    if (event.phase == kPhaseMoved || event.phase >= kPhaseReleased) {
        if (element_drag_) drag(context, model, pointer);
    }
    if (event.phase < kPhaseReleased) return ToolResponse::go_on();
    gizmo_.release();
    // Must follow the last drag() above, which still reads these flags and the collected vertices.
    gizmo_drag_ = element_drag_ = false;
    moved_.clear();
    // A press that moved nothing leaves no step behind.
    std::unique_ptr<document::EditMeshRecorder> step = std::exchange(recorder_, nullptr);
    // Emptying both members readies the tool for the next press. An unused step is destroyed here
    // along with the local pointer.
    return ToolResponse::finish(std::exchange(changed_, false) ? std::move(step) : nullptr);
}

bool UvTransformTool::draw(view::CustomDraw& draw, const ToolContext& context, std::uint8_t phase,
                           const document::Model& model) {
    // Later phases reuse the target found in phase 0. During a drag a fresh target could disagree
    // with the gizmo: vertices in a vertical line stay in the middle of a widened rectangle, so
    // their own bounds would still have no width.
    if (phase == 0 && !element_drag_) refresh_target(context, model);
    if (target_.kind == UvTransformTarget::Kind::Rect) {
        gizmo_.build_shapes(gizmo_view_of(context, context.pointer), draw, target_.rect);
    } else if (target_.kind == UvTransformTarget::Kind::Single && single_vertex_under(context, model, target_, context.pointer)) {
        // The marker appears only while the pointer is within reach, and so shows when a press
        // would take hold of the vertex.
        if (const auto at = single_position(model, target_.single, context.viewport_kind)) {
            const std::array<std::array<float, 4>, 1> point = {{{at->x, at->y, at->z, 1.0f}}};
            draw.push_points(point, view::kIdentityModel, static_cast<std::uint32_t>(kMarkerPixels), 0, 0.0f,
                             viewport_accent_colour(context.viewport_kind));
        }
    }
    return true;
}

DisplayFlags UvTransformTool::adjust_display_flags(const document::Model&, DisplayFlags flags) const {
    flags[12] = true;
    flags[13] = true;
    return flags;
}

CursorKind UvTransformTool::cursor(const ToolContext& context, const document::Model& model) const {
    const UvTransformTarget target = current_target(context, model);
    switch (target.kind) {
        case UvTransformTarget::Kind::Nothing: return kArrow;
        case UvTransformTarget::Kind::Rect:
            // Uses hit_test() rather than pick_handle(), because hovering must not take hold of a
            // handle.
            return gizmo_.hit_test(gizmo_view_of(context, context.pointer), target.rect) ? kPointingHand : kArrow;
        case UvTransformTarget::Kind::Single:
            return single_vertex_under(context, model, target, context.pointer) ? kPointingHand : kArrow;
    }
    return kArrow;
}

// ---- Packing Area Transform ----------------------------------------------------

PackingAreaTool::PackingAreaTool() : gizmo_(kGizmoLine, kGizmoFill) {}

ToolResponse PackingAreaTool::handle_pointer(ToolContext& context, document::Model& model, const PointerEvent& event) {
    document::TextureSet* set = active_texture_set(model);
    const Vec2 pointer{event.x, event.y};
    // Handled before the test for a missing set, so the tool ends and lets go of the gizmo even if
    // the set vanished during the drag. If it is still there, the release position is applied
    // first.
    if (event.phase >= kPhaseReleased) {
        if (set && dragging_) drag_to(context, *set, pointer);
        gizmo_.release();
        dragging_ = false;
        std::unique_ptr<document::Recorder> step = std::exchange(recorder_, nullptr);
        return ToolResponse::finish(std::exchange(changed_, false) ? std::move(step) : nullptr);
    }
    if (!set) return ToolResponse::go_on();
    if (event.phase == kPhasePressed) {
        // Another button pressed during a drag: the drag goes on, its step
        // with it.
        if (dragging_) return ToolResponse::go_on();
        // A miss keeps this tool active, unlike UV Transform, which hands over to a selection
        // tool. dragging_ stays false, so the moves that follow are ignored.
        if (!gizmo_.pick_handle(gizmo_view_of(context, pointer), set->pack_rect, pointer)) return ToolResponse::go_on();
        // Recorded before the rectangle is touched, so that undo returns to the state at the
        // press. The entry is given the snapshot store when the context has one.
        recorder_ = document::SceneRecorder::store_or_discard(
            context.snapshot_store ? document::HistoryEntry(std::string(kPackAreaStep), context.snapshot_store)
                                   : document::HistoryEntry(std::string(kPackAreaStep)),
            model);
        if (!recorder_) {
            // Without a step the drag could not be undone, so it is refused, and the message tells
            // the user why nothing moves.
            context.failures.push_back(document::undo_not_recorded_text(kPackAreaStep, context.translate));
            gizmo_.release();
            return ToolResponse::finish();
        }
        dragging_ = true;
    } else if (event.phase == kPhaseMoved && dragging_) {
        drag_to(context, *set, pointer);
    }
    return ToolResponse::go_on();
}

void PackingAreaTool::drag_to(const ToolContext& context, document::TextureSet& set, Vec2 pointer) {
    // The gizmo edits the rectangle in place, so a copy is needed to tell whether this event
    // changed it. Once set, changed_ lasts until the release.
    const Rect before = set.pack_rect;
    gizmo_.drag(gizmo_view_of(context, pointer), set.pack_rect, pointer);
    if (!(set.pack_rect == before)) changed_ = true;
}

bool PackingAreaTool::draw(view::CustomDraw& draw, const ToolContext& context, std::uint8_t,
                           const document::Model& model) {
    const document::TextureSet* set = active_texture_set(model);
    if (!set) return false;
    // Reads the rectangle straight from the set, which drag_to() updates, so no separate target
    // has to be kept in step during a drag.
    gizmo_.build_shapes(gizmo_view_of(context, context.pointer), draw, set->pack_rect);
    return true;
}

CursorKind PackingAreaTool::cursor(const ToolContext& context, const document::Model& model) const {
    const document::TextureSet* set = active_texture_set(model);
    if (!set) return kArrow;
    return gizmo_.hit_test(gizmo_view_of(context, context.pointer), set->pack_rect) ? kPointingHand : kArrow;
}

}  // namespace tv::tools
