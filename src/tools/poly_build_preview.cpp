// The Poly Build preview: what a press at the pointer would create or
// remove, drawn in the viewport while the pointer hovers.

#include "document/update/camera_math.h"
#include "tools/internal/picking.h"
#include "tools/internal/poly_build_snapping.h"
#include "tools/internal/screen_queries.h"

namespace tv::tools {

namespace {

using base::Vec2;
using base::Vec3;
using editmesh::kNone;
using editmesh::VertexId;
using namespace poly_build;

// A convex polygon in object space as a triangle fan.
void draw_convex_fan(view::CustomDraw& draw, std::span<const Vec3> corners, std::uint32_t colour) {
    // Callers leave out corners that have no position, so fewer than three can arrive; nothing is
    // drawn then.
    if (corners.size() < 3) return;
    base::SmallVector<std::array<float, 4>, 6> fan;
    // Triangles share corner 0, so n corners give n - 2 of them: a quad becomes (0, 1, 2) and (0,
    // 2, 3), six points in all.
    for (std::size_t i = 1; i + 1 < corners.size(); ++i) {
        for (const Vec3 p : {corners[0], corners[i], corners[i + 1]}) fan.push_back({p.x, p.y, p.z, 1.0f});
    }
    draw.push_triangles(fan.span(), view::kIdentityModel, -1.0f, colour);
}

// Neither h nor its vertex is checked here, so callers test is_halfedge first.
Vec3 head_position(const editmesh::Mesh& mesh, editmesh::HalfEdgeId h) {
    return mesh.vdata.positions[mesh.topology.hcon[h].vertex];
}

void draw_face_marker(view::CustomDraw& draw, const view::ViewCache& view, const editmesh::Mesh& mesh,
                      editmesh::FaceId f, std::uint32_t colour) {
    if (!mesh.topology.is_face(f)) return;
    Vec3 sum{0, 0, 0};
    float count = 0;
    // The marker sits at the mean of the corner positions, not at the centre of the area. An
    // invalid half-edge ends the loop, and the corners read so far are averaged.
    for (const editmesh::HalfEdgeId h : mesh.topology.face_halfedges_small6(mesh.topology.fcon[f])) {
        if (!mesh.topology.is_halfedge(h)) break;
        sum = sum + head_position(mesh, h);
        count += 1;
    }
    // Avoids dividing by zero when no corner was read.
    if (count == 0) return;
    const Vec2 p = project_point_clamped(view.key.camera, view.key.width, view.key.height, sum * (1.0f / count));
    draw_square_marker(draw, colour, p.x, p.y);
}

void draw_triangle_to_quad(view::CustomDraw& draw, const ToolContext& context, const document::Object& object,
                           editmesh::EdgeId e, std::uint32_t colour) {
    const editmesh::Mesh& mesh = object.editmesh.source_mesh;
    const editmesh::Topology& topology = mesh.topology;
    if (!topology.is_halfedge(2 * e + 1)) return;
    // Takes the side that has a face, so h lies inside the triangle rather than on the boundary.
    const editmesh::HalfEdgeId h = topology.hcon[2 * e].face != kNone ? 2 * e : 2 * e + 1;
    if (topology.hcon[h].face == kNone) return;
    const auto loop = topology.face_halfedges_small4(h);
    if (loop.size() != 3) return;
    const auto hit = raycast_target_at_pointer(*context.view, object, context.pointer.x, context.pointer.y);
    if (!hit) return;
    // In this order the shared diagonal of the fan is the edge itself: one triangle is tail, hit,
    // head, the new area, and the other is tail, head, apex, the existing face.
    const std::array<Vec3, 4> quad = {head_position(mesh, editmesh::twin(h)), *hit, head_position(mesh, h),
                                      head_position(mesh, loop[1])};
    draw_convex_fan(draw, quad, colour);
}

}  // namespace

void draw_poly_build_preview(view::CustomDraw& draw, const ToolContext& context, const document::Model& model,
                             std::uint64_t index, const PolyBuildAction& action, const PolyBuildColours& colours) {
    // The view, its pick data and the object index must be valid, as nothing here tests them. An
    // action without a branch below, or with an empty payload, draws nothing.
    const view::ViewCache& view = *context.view;
    const document::Object& object = model.objects[index];
    const editmesh::Mesh& mesh = object.editmesh.source_mesh;
    const auto project = [&](Vec3 p) {
        const document::PixelPoint q = document::project_to_pixel_clamped(p, pixels_of(view.key.width),
                                                                          pixels_of(view.key.height),
                                                                          view.pick->view_projection);
        return Vec2{q.x, q.y};
    };
    if (const auto* drag = std::get_if<DragElement>(&action)) {
        if (const auto p = element_position(view, object, index, drag->element)) {
            const Vec2 pixel = project(*p);
            draw.push_polyline(pixel.x, pixel.y, 0.0f, colours.element_width, 0, colours.accent);
        }
    } else if (const auto* quad = std::get_if<Quad>(&action); quad && quad->corners) {
        base::SmallVector<Vec3, 4> corners;
        for (const PickElement& c : *quad->corners) {
            // A corner without a position is skipped, so a quad with three placed corners shows as
            // a triangle and one with two shows nothing.
            if (const auto p = element_position(view, object, index, c)) corners.push_back(*p);
        }
        draw_convex_fan(draw, corners.span(), colours.create);
    } else if (const auto* triangle = std::get_if<Triangle>(&action); triangle && triangle->corners) {
        base::SmallVector<Vec3, 4> corners;
        for (const PickElement& c : *triangle->corners) {
            if (const auto p = element_position(view, object, index, c)) corners.push_back(*p);
        }
        draw_convex_fan(draw, corners.span(), colours.create);
    } else if (const auto* face = std::get_if<DeleteFace>(&action); face && face->face) {
        draw_face_marker(draw, view, mesh, *face->face, colours.remove);
    } else if (const auto* edge = std::get_if<EdgeToTriangle>(&action); edge && edge->edge) {
        // The action carries just the edge, so the third corner is found again from the current
        // pointer.
        const auto hit = raycast_target_at_pointer(view, object, context.pointer.x, context.pointer.y);
        if (hit && mesh.topology.is_halfedge(2 * *edge->edge + 1)) {
            // The two half-edges of an edge point to its opposite ends, which gives both base
            // corners whichever side is the boundary.
            const std::array<Vec3, 3> corners = {head_position(mesh, 2 * *edge->edge + 1),
                                                 head_position(mesh, 2 * *edge->edge), *hit};
            draw_convex_fan(draw, corners, colours.create);
        }
    } else if (const auto* split = std::get_if<TriangleToQuad>(&action); split && split->edge) {
        draw_triangle_to_quad(draw, context, object, *split->edge, colours.create);
    } else if (const auto* extrude = std::get_if<ExtrudeEdge>(&action); extrude && extrude->edge) {
        // No quad exists yet while hovering, hence no fresh edge; the placement then works from
        // the boundary side of the edge.
        const auto placed = extrusion_edge_placement(object, view, *extrude->edge, std::nullopt, context.pointer);
        const editmesh::EdgeId e = *extrude->edge;
        if (placed && mesh.topology.is_halfedge(2 * e + 1)) {
            // Must prefer 2e just as placement_halfedge does. placed->first belongs to the tail of
            // that half-edge and placed->second to its head, so the other side would make the
            // outline cross itself.
            const editmesh::HalfEdgeId h = mesh.topology.halfedge_is_boundary(2 * e) ? 2 * e : 2 * e + 1;
            const std::array<Vec3, 4> corners = {head_position(mesh, editmesh::twin(h)), head_position(mesh, h),
                                                 placed->second, placed->first};
            draw_convex_fan(draw, corners, colours.create);
        }
    } else if (const auto* place = std::get_if<PlacePoint>(&action)) {
        draw.push_marker(place->x, place->y, colours.point_width, 0, colours.create);
    } else if (const auto* removal = std::get_if<RemoveBuildPoint>(&action); removal && removal->index) {
        // The index is tested against the current list, so one beyond its end draws nothing.
        if (*removal->index < object.editmesh.build_points.size()) {
            const Vec2 pixel = project(object.editmesh.build_points[*removal->index]);
            draw.push_marker(pixel.x, pixel.y, colours.point_width, 0, colours.remove);
        }
    }
}

}  // namespace tv::tools
