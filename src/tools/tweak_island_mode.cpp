// Tweak with the island transform: a press grabs the UV island under the
// pointer and the drag moves it; in the flat UV view a press near the
// island's border in its top quarter on the screen rotates it about its
// centre instead, and one in its bottom quarter scales it.
//
// The island is its faces' corners, so a vertex on a seam moves only on
// the grabbed island's side. Every move starts over from the UVs at the
// press: transforms never accumulate between moves.

#include <algorithm>
#include <cmath>

#include "base/vec_length.h"
#include "document/update/camera_math.h"
#include "document/update/constraints.h"
#include "tools/edit_steps.h"
#include "tools/hover_display.h"
#include "tools/internal/picking.h"
#include "tools/internal/screen_queries.h"
#include "tools/internal/tweak_tool.h"

namespace tv::tools {

namespace {

using base::Vec2;
using base::Vec3;

constexpr std::uint8_t kIslandFlatUvView = 1;
constexpr float kSmallestScaleReach = 1e-4f;

Vec2 rotated(Vec2 v, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return {c * v.x - s * v.y, s * v.x + c * v.y};
}


// The island's UV vertices, each once: through the corner map when the mesh
// has one, else every corner.
template <class F>
void for_each_island_uv_vertex(const editmesh::Mesh& mesh, std::span<const editmesh::HalfEdgeId> corners, F&& f) {
    const auto& map = mesh.vdata.uv_vertices.corner_map;
    std::vector<bool> seen(mesh.vdata.uv_vertices.uv_vertex_count(), false);
    for (const editmesh::HalfEdgeId c : corners) {
        if (c < map.size() && map[c] < seen.size()) {
            if (seen[map[c]]) continue;
            seen[map[c]] = true;
        }
        f(c);
    }
}

}  // namespace

void IslandTweakMode::begin(std::uint64_t object, const ToolContext& context, document::Model& model) {
    if (!context.view || object >= model.objects.size()) return;
    const view::ViewCache& view = *context.view;
    const float radius = view.key.element_pick_radius;
    const auto face = pick_face_near_pointer(view, model, object, context.pointer.x, context.pointer.y, radius);
    const editmesh::Mesh& mesh = model.objects[object].editmesh.source_mesh;
    if (!face || *face >= mesh.fdata.uv_islands.size()) return;
    grabbed_ = true;
    object_ = object;
    island_ = mesh.fdata.uv_islands[*face];
    press_copy_ = mesh.hdata.uvs;
    corners_.clear();
    for (editmesh::HalfEdgeId h = 0; h < mesh.halfedge_count() && h < press_copy_.size(); ++h) {
        const editmesh::FaceId f = mesh.topology.hcon[h].face;
        if (f < mesh.fdata.uv_islands.size() && mesh.fdata.uv_islands[f] == island_) corners_.push_back(h);
    }

    kind_ = IslandDragKind::Move;
    if (context.viewport_kind != kIslandFlatUvView || corners_.empty()) return;
    if (!nearest_boundary_edge(view, model, object, context.pointer.x, context.pointer.y, radius)) return;
    Vec2 sum;
    float count = 0.0f, lowest = press_copy_[corners_[0]].y, highest = lowest;
    for_each_island_uv_vertex(mesh, corners_, [&](editmesh::HalfEdgeId c) {
        const Vec2 uv = press_copy_[c];
        sum = sum + uv;
        count += 1.0f;
        lowest = std::min(lowest, uv.y);
        highest = std::max(highest, uv.y);
    });
    centre_ = {sum.x / count, sum.y / count};
    const auto w = static_cast<std::int32_t>(view.key.width), h = static_cast<std::int32_t>(view.key.height);
    const document::Mat4 vp = document::view_projection(view.key.camera, w, h);
    const float y1 = document::project_to_pixel({centre_.x, lowest, 0.0f}, w, h, vp).y;
    const float y2 = document::project_to_pixel({centre_.x, highest, 0.0f}, w, h, vp).y;
    const float quarter = std::fabs(y2 - y1) / 4.0f;
    // Pixel rows grow downwards: the bottom quarter scales, the top rotates.
    if (std::max(y1, y2) - quarter <= context.pointer.y) kind_ = IslandDragKind::Scale;
    else if (context.pointer.y <= std::min(y1, y2) + quarter) kind_ = IslandDragKind::Rotate;
}

std::optional<IslandTweakMode::Motion> IslandTweakMode::motion(const ToolContext& context,
                                                               const document::Object& object) const {
    std::optional<Vec3> drag;
    if (context.viewport_kind != 0) {
        drag = surface_drag_vector(context, object);
    } else if (const auto press = pick_surface_at_press(context, object)) {
        // From the press to the pointer, so that the island follows it.
        if (const auto now = pick_surface_at_pointer(context, object)) drag = *now - *press;
    }
    if (!drag) return std::nullopt;
    const Vec2 d{drag->x, drag->y};
    if (kind_ == IslandDragKind::Move) return Motion{.shift = d};
    const auto press = cast_surface_at_press(context, object);
    if (!press) return std::nullopt;
    const Vec2 from = Vec2{press->x, press->y} - centre_;
    const Vec2 to = from + d;
    if (kind_ == IslandDragKind::Rotate) {
        return Motion{.angle = std::atan2(to.y, to.x) - std::atan2(from.y, from.x)};
    }
    const float reach = base::hypot_length(from);
    if (reach < kSmallestScaleReach) return std::nullopt;
    // Dragged across the centre, the island is mirrored through it.
    const float facing = from.x * to.x + from.y * to.y;
    const float scale = base::hypot_length(to) / reach;
    return Motion{.scale = facing < 0.0f ? -scale : scale};
}

void IslandTweakMode::drag(std::uint64_t object, const ToolContext& context, document::Model& model) {
    if (!grabbed_ || object != object_ || kind_ == IslandDragKind::None || object >= model.objects.size()) return;
    // Only the UV views move UVs; the island's 3D positions stay.
    if (context.viewport_kind > kIslandFlatUvView || !context.view) return;
    document::Object& target = model.objects[object];
    editmesh::Mesh& mesh = target.editmesh.source_mesh;
    if (mesh.hdata.uvs.size() != press_copy_.size()) return;
    for (const editmesh::HalfEdgeId c : corners_) mesh.hdata.uvs[c] = press_copy_[c];
    const std::optional<Motion> m = motion(context, target);
    if (m) {
        for (const editmesh::HalfEdgeId c : corners_) {
            mesh.hdata.uvs[c] = centre_ + rotated(press_copy_[c] - centre_, m->angle) * m->scale + m->shift;
        }
        const auto& map = mesh.vdata.uv_vertices.corner_map;
        for_each_island_uv_vertex(mesh, corners_, [&](editmesh::HalfEdgeId c) {
            if (c < map.size()) document::apply_vertex_constraints(target, document::kConstrainUvVertex, map[c]);
        });
    }
    mark_elements_moved(target, true);
}

// The renderer tints the hovered island from the hover record; the first
// object of the editing set with an island under the pointer keeps it.
void IslandTweakMode::draw(std::uint64_t object, const document::Model& model, view::CustomDraw&,
                           const ToolContext& context) {
    HoverDisplay* hover = context.services.hover_display;
    if (!hover || !context.view || object >= model.objects.size()) return;
    const auto face = pick_face_near_pointer(*context.view, model, object, context.pointer.x, context.pointer.y,
                                             context.view->key.element_pick_radius);
    const auto& islands = model.objects[object].editmesh.source_mesh.fdata.uv_islands;
    if (face && *face < islands.size()) hover->offer_hovered_island(context.viewport, {object, islands[*face]});
}

DisplayFlags IslandTweakMode::adjust_display_flags(DisplayFlags flags) const {
    flags[15] = true;
    return flags;
}

}  // namespace tv::tools
