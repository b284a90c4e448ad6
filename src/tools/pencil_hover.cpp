/*
 * Finds what lies under the pencil: an element of the edit mesh, a polygon of the predicted fill,
 * or the target surface. The picks are combined by a fixed priority, and a boundary edge is
 * further sorted by how the prediction treats it. Where a predicted polygon borders such an edge,
 * the side of the edge the pointer is on decides between the two. Predicted faces are known
 * outside by an id offset by the preview's base and inside it by a plain index. Two helpers draw
 * an edge and derive the hover colour.
 */
#include "tools/internal/pencil_hover.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "document/update/camera_math.h"
#include "document/update/fill_preview.h"
#include "editmesh/mesh_bvh.h"
#include "tools/internal/picking.h"
#include "tools/internal/screen_queries.h"
#include "tools/tool_kinds.h"

namespace tv::tools {

namespace {

using base::Vec2;
using base::Vec3;
using editmesh::HalfEdgeId;

constexpr float kDegenerate = 1.1920929e-7f;
constexpr std::uint32_t kEdgeLineWidth = 3;

Vec2 to_pixel(const view::ViewCache& view, Vec3 p) {
    const auto width = static_cast<std::int32_t>(view.key.width), height = static_cast<std::int32_t>(view.key.height);
    const auto at = document::project_to_pixel(p, width, height, document::view_projection(view.key.camera, width, height));
    return {at.x, at.y};
}

// Positive and negative results lie on opposite sides of the line along u, and zero lies on it;
// predicted_side_of_edge relies on this.
float planar_cross(Vec2 u, Vec2 v) { return u.x * v.y - u.y * v.x; }

// -1, 0 or 1; NaN gives a value no sign equals.
int sign_of(float v) {
    if (std::isnan(v)) return 2;
    return (v > 0.0f) - (v < 0.0f);
}

// The mean of the loop's corner positions; none for a loop that runs out of
// range.
std::optional<Vec3> loop_centroid(const editmesh::Topology& topology, std::span<const Vec3> positions,
                                  HalfEdgeId start) {
    if (!topology.is_halfedge(start)) return std::nullopt;
    Vec3 sum{};
    std::size_t n = 0;
    for (const HalfEdgeId h : topology.face_halfedges_vec(start)) {
        const editmesh::VertexId v = topology.hcon[h].vertex;
        if (v >= positions.size()) return std::nullopt;
        sum = sum + positions[v];
        ++n;
    }
    if (n == 0) return std::nullopt;
    return sum * (1.0f / static_cast<float>(n));
}

// Whether the prediction lists either side of the edge as a border it
// could not fill.
bool listed_unfilled(const document::InferencePreview& preview, HalfEdgeId h) {
    return std::ranges::any_of(preview.aux_records, [&](const document::AuxRecord& r) {
        return r.first != 0 && (r.second == h || r.second == editmesh::twin(h));
    });
}

std::optional<std::uint8_t> pickable(std::uint16_t patch) {
    // Larger patch numbers are answered with none before the cast, so they are not cut down to
    // some other patch's number.
    if (patch >= document::kPickablePatchLimit) return std::nullopt;
    return static_cast<std::uint8_t>(patch);
}

// The kind of a boundary edge; the polygon across it when one borders it.
PencilHover boundary_edge_hover(const view::ViewCache& view, const document::Object& object, HalfEdgeId h,
                                Vec2 pixel) {
    const document::InferencePreview* preview = document::ready_preview(object.inference.preview);
    // Tested before the polygon lookup, so an edge listed as unfilled stays so even if a predicted
    // polygon also borders it.
    if (preview != nullptr && listed_unfilled(*preview, h)) return {PencilHoverKind::UnfilledEdge, h, std::nullopt};
    const editmesh::Topology& t = object.editmesh.source_mesh.topology;
    const auto polygon = document::InferencePreview::find_face_with_edge(object.inference.preview, t.hcon[h].vertex,
                                                                         t.hcon[editmesh::twin(h)].vertex);
    if (!polygon || preview == nullptr) return {PencilHoverKind::BoundaryEdge, h, std::nullopt};
    // Turns the face id back into an index into the preview: with a base of 1000, id 1003 is
    // polygon 3.
    const std::uint8_t side = predicted_side_of_edge(view, object, h, polygon->face_id - preview->face_id_base, pixel);
    // Only a clear answer of 1 counts as toward. An undecided side, 2, is treated as away, which
    // lets the other picks win.
    return {side == 1 ? PencilHoverKind::PredictionEdgeToward : PencilHoverKind::PredictionEdgeAway, h,
            polygon->patch};
}

}  // namespace

std::optional<PredictedPolygonHit> predicted_polygon_under(const document::Object& object,
                                                           const view::ViewCache& view, Vec2 pixel) {
    const document::InferencePreview* preview = document::ready_preview(object.inference.preview);
    if (preview == nullptr || !preview->faces) return std::nullopt;
    const document::Ray ray = document::pixel_ray(view.key.camera, static_cast<std::int32_t>(view.key.width),
                                                  static_cast<std::int32_t>(view.key.height), pixel.x, pixel.y);
    const auto hit = editmesh::MeshBvh::raycast(preview->triangles, ray.origin, ray.direction);
    // The hit comes from the triangle tree, so its face is checked against the separate face list
    // before it is used as an index.
    if (!hit || hit->face >= preview->faces->size()) return std::nullopt;
    return PredictedPolygonHit{hit->face, (*preview->faces)[hit->face].patch};
}

// The order is: a border edge with the pointer on its polygon's side, a predicted polygon, a
// vertex, any other edge, a mesh face, then the target. The ray casts for the last two run only
// when nothing before them was found.
PencilHover pencil_hover_target(const view::ViewCache& view, const document::Model& model, std::uint64_t object,
                                Vec2 pixel) {
    if (object >= model.objects.size()) return {};
    const document::Object& o = model.objects[object];
    std::optional<PencilHover> polygon;
    if (const auto hit = predicted_polygon_under(o, view, pixel)) {
        // Cannot be null here, since predicted_polygon_under gives a hit only with a ready
        // preview.
        const document::InferencePreview* preview = document::ready_preview(o.inference.preview);
        polygon = PencilHover{PencilHoverKind::PredictedPolygon, preview->face_id_base + hit->index,
                              pickable(hit->patch)};
    }
    std::optional<PencilHover> vertex;
    if (const auto v = pick_vertex_near_pointer(view, model, object, pixel.x, pixel.y)) {
        vertex = PencilHover{PencilHoverKind::Vertex, *v, std::nullopt};
    }
    const auto nearer = [&](PencilHover fallback) { return polygon ? *polygon : vertex ? *vertex : fallback; };

    const editmesh::Topology& t = o.editmesh.source_mesh.topology;
    if (const auto h = pick_nearest_edge(view, model, object, pixel.x, pixel.y, view.key.element_pick_radius)) {
        if (!t.is_halfedge(*h) || !t.is_halfedge(editmesh::twin(*h))) return {};
        // An edge is interior only when both of its sides have a face, so both half-edges are
        // asked.
        if (!t.halfedge_is_boundary(*h) && !t.halfedge_is_boundary(editmesh::twin(*h))) {
            return nearer({PencilHoverKind::InteriorEdge, *h, std::nullopt});
        }
        const PencilHover edge = boundary_edge_hover(view, o, *h, pixel);
        // The pointer on the polygon's side of its border means that border.
        if (edge.kind == PencilHoverKind::PredictionEdgeToward) return edge;
        // Away from the polygon, the border is only the fallback behind a polygon or vertex under
        // the pointer.
        return nearer(edge);
    }
    // No edge is near, so one of the two is set and the empty fallback is not used.
    if (polygon || vertex) return nearer({});
    if (const auto f = raycast_object_under_pointer(view, model, object, pixel.x, pixel.y)) {
        return {PencilHoverKind::Face, *f, std::nullopt};
    }
    if (o.target && raycast_target_at_pointer(view, o, pixel.x, pixel.y)) return {PencilHoverKind::Target, 0, {}};
    return {};
}

// Compares screen sides of the edge: 1 when the pixel is on the polygon's side, 0 when it is not,
// 2 when the sides cannot be told. For an edge from (0,0) to (10,0), a face centre at (5,-4) gives
// -40 and a polygon centre at (5,6) gives 60. The pixel (3,1) gives 10, the polygon's sign, so the
// answer is 1; (3,-1) gives 0.
std::uint8_t predicted_side_of_edge(const view::ViewCache& view, const document::Object& object, HalfEdgeId h,
                                    std::uint32_t polygon, Vec2 pixel) {
    const document::InferencePreview* preview = document::ready_preview(object.inference.preview);
    const editmesh::Mesh& mesh = object.editmesh.source_mesh;
    const editmesh::Topology& t = mesh.topology;
    if (preview == nullptr || !t.is_halfedge(h) || !t.is_halfedge(editmesh::twin(h))) return 2;
    // Picks the half-edge that has a face. If that one is a boundary too, the edge borders no face
    // and there is no side to compare with.
    const HalfEdgeId inside = t.halfedge_is_boundary(h) ? editmesh::twin(h) : h;
    if (t.halfedge_is_boundary(inside) || polygon >= preview->topology.face_count()) return 2;
    const auto face = loop_centroid(t, mesh.vdata.positions, inside);
    const auto predicted = loop_centroid(preview->topology, preview->positions, preview->topology.fcon[polygon]);
    const auto ends = project_edge_to_screen(view, object, h);
    if (!face || !predicted || !ends) return 2;
    const Vec2 a = ends->first, d = ends->second - ends->first;
    const float s_face = planar_cross(d, to_pixel(view, *face) - a), s_polygon = planar_cross(d, to_pixel(view, *predicted) - a);
    // The negated tests also catch NaN. Equal signs mean that the face and the polygon overlap on
    // the same side on screen, for instance where the surface folds over, so the edge does not
    // separate them.
    if (!(std::abs(s_face) > kDegenerate) || !(std::abs(s_polygon) > kDegenerate) ||
        sign_of(s_face) == sign_of(s_polygon)) {
        return 2;
    }
    return sign_of(planar_cross(d, pixel - a)) == sign_of(s_polygon) ? 1 : 0;
}

bool draw_edge_line(view::CustomDraw& draw, const document::Object& object, HalfEdgeId h, std::uint32_t colour) {
    const editmesh::Mesh& mesh = object.editmesh.source_mesh;
    const editmesh::Topology& t = mesh.topology;
    // The twin supplies the tail vertex, so both half-edges must exist before either is read.
    // False means that nothing was drawn.
    if (!t.is_halfedge(h) || !t.is_halfedge(editmesh::twin(h))) return false;
    const editmesh::VertexId a = t.hcon[editmesh::twin(h)].vertex, b = t.hcon[h].vertex;
    if (a >= mesh.vdata.positions.size() || b >= mesh.vdata.positions.size()) return false;
    const Vec3 p = mesh.vdata.positions[a], q = mesh.vdata.positions[b];
    const std::array<std::array<float, 4>, 2> line = {{{p.x, p.y, p.z, 1.0f}, {q.x, q.y, q.z, 1.0f}}};
    draw.push_cage_lines(line, kEdgeLineWidth, kSurfaceLineDepthBias, colour, false);
    return true;
}

// Takes each colour channel to three quarters: 200 becomes 150. The accent's own alpha is ignored
// and replaced by 191, about three quarters of 255.
std::uint32_t pencil_hover_colour(std::uint8_t viewport_kind) {
    const std::uint32_t accent = viewport_accent_colour(viewport_kind);
    const auto darker = [&](int shift) {
        const float channel = static_cast<float>((accent >> shift) & 0xFFu) / 255.0f;
        return static_cast<std::uint8_t>(std::min(std::lround(std::min(channel * 0.75f, 1.0f) * 255.0f), 255L));
    };
    return view::pack_rgba(darker(0), darker(8), darker(16), 191);
}

}  // namespace tv::tools
