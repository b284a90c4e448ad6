// Surface points, faces, vertices and edges under or near the pointer.

#include "tools/internal/picking.h"

#include <array>
#include <cmath>
#include <limits>

#include "base/saturate.h"
#include "base/vec_length.h"
#include "document/update/camera_math.h"
#include "document/update/update_pass.h"
#include "tools/tool_context.h"

namespace tv::tools {

namespace {

using base::Vec2;
using base::Vec3;
using editmesh::kNone;

// Compared with a squared length in pixels, so a segment shorter than about 0.00035 pixels counts
// as a single point.
constexpr float kSegmentLengthEpsilon = 1.1920929e-7f;
// Smallest size of a ray direction's z for which the ray still counts as meeting the plane z = 0.
constexpr float kPlaneParallel = 1e-6f;

// View sizes are unsigned while the camera functions take signed ones. Clamping to INT32_MAX keeps
// a huge size from turning negative.
std::int32_t to_i32(std::uint32_t v) { return static_cast<std::int32_t>(std::min<std::uint32_t>(v, INT32_MAX)); }

std::optional<SurfaceHit> cast_edit_surface(const document::Object& object, Vec3 origin, Vec3 direction) {
    if (!object.edit_triangles) return std::nullopt;
    const auto hit = editmesh::MeshBvh::raycast(*object.edit_triangles, origin, direction);
    if (!hit) return std::nullopt;
    return SurfaceHit{hit->point, hit->normal};
}

// The normal follows the corner order: corners (0,0,0), (1,0,0) and (0,1,0) give +z, and swapping
// the last two flips it. A triangle with no area has a zero cross product, so callers must not
// count on unit length.
Vec3 hit_normal(const editmesh::MeshBvh& bvh, const editmesh::RayHit& hit) {
    const std::array<Vec3, 3> c = bvh.hit_corners(hit);
    return document::normalize_or_zero(base::cross(c[1] - c[0], c[2] - c[0]));
}

// The pointer refers into model.objects, so it must not be kept across a change that adds or
// removes objects.
const document::Object* object_at(const document::Model& model, std::uint64_t object) {
    return object < model.objects.size() ? &model.objects[object] : nullptr;
}

document::Ray view_ray(const view::ViewCache& view, float px, float py) {
    return document::pixel_ray(view.key.camera, to_i32(view.key.width), to_i32(view.key.height), px, py);
}

std::optional<SurfaceHit> surface_under(const ToolContext& context, const document::Object& object, Vec2 pixel) {
    if (!context.view) return std::nullopt;
    const document::Ray ray = view_ray(*context.view, pixel.x, pixel.y);
    return pick_surface_point(object, context.view->key.stage, ray.origin, ray.direction);
}

// Viewport kind 0 casts no ray: the pixel goes straight through the plane mapping, so pixel (10,
// 20) becomes origin + 10 * x_axis + 20 * y_axis whether or not any surface lies there. The other
// kinds need a view and a surface hit, and give nothing without them.
std::optional<Vec3> surface_or_plane(const ToolContext& context, const document::Object& object, Vec2 pixel) {
    if (context.viewport_kind != 0) {
        const auto hit = surface_under(context, object, pixel);
        return hit ? std::optional<Vec3>(hit->point) : std::nullopt;
    }
    if (!context.plane_mapping) return std::nullopt;
    const PlaneMapping& plane = *context.plane_mapping;
    return plane.origin + plane.x_axis * pixel.x + plane.y_axis * pixel.y;
}

// The object's entry in the view's ray data.
const editmesh::TriangulatedMesh* ray_mesh(const view::RayPickData& rays, std::uint64_t object) {
    // An object without an entry and an entry without triangles both come out as null, which
    // ray_face treats as a miss. The view's pick data keeps ownership of the mesh.
    for (const view::ObjectBvh& entry : rays.objects) {
        if (entry.object == object) return entry.triangles.get();
    }
    return nullptr;
}

std::optional<editmesh::FaceId> ray_face(const view::ViewCache& view, const view::RayPickData& rays,
                                         std::uint64_t object, float px, float py) {
    const editmesh::TriangulatedMesh* mesh = ray_mesh(rays, object);
    if (mesh == nullptr) return std::nullopt;
    const document::Ray ray = view_ray(view, px, py);
    const auto hit = editmesh::MeshBvh::raycast(*mesh, ray.origin, ray.direction);
    // A hit can carry kNone in place of a face. Dropping it here means callers never get kNone as
    // an index.
    if (!hit || hit->face == kNone) return std::nullopt;
    return hit->face;
}

bool names_face_of(const view::PixelRecord* record, std::uint64_t object) {
    return record != nullptr && record->object == object;
}

// Uses the matrix stored with the pick data, so view.pick must be set. Both callers test it before
// they get here.
Vec2 project(const view::ViewCache& view, Vec3 point) {
    const document::PixelPoint p =
        document::project_to_pixel(point, to_i32(view.key.width), to_i32(view.key.height), view.pick->view_projection);
    return {p.x, p.y};
}


}  // namespace

std::optional<SurfaceHit> cast_target(const document::Object& object, Vec3 origin, Vec3 direction) {
    const auto found = document::cast_target_ray(object, origin, direction);
    if (!found) return std::nullopt;
    return SurfaceHit{found->hit.point, hit_normal(*found->bvh, found->hit)};
}

// The mode is the view's stage. Mode 1 meets the plane z = 0, mode 0 the edit mesh, and any other
// mode the target first with the edit mesh as fallback. Direction need not be unit length for the
// plane case, since t is scaled by the same vector.
std::optional<SurfaceHit> pick_surface_point(const document::Object& object, std::uint8_t mode, Vec3 origin,
                                             Vec3 direction) {
    // A hidden object offers no surface.
    if (!object.effective_visibility) return std::nullopt;
    if (mode == 1) {
        // This must come before the division: a ray running along the plane would give an infinite
        // or meaningless t.
        if (std::fabs(direction.z) < kPlaneParallel) return std::nullopt;
        // From a height of 5 with direction z of -0.5, t is 10. A negative t means that the plane
        // lies behind the ray's origin, while an origin on the plane gives zero and counts as a
        // hit.
        const float t = -origin.z / direction.z;
        if (t < 0.0f) return std::nullopt;
        return SurfaceHit{origin + direction * t, {0.0f, 0.0f, 1.0f}};
    }
    if (mode == 0) return cast_edit_surface(object, origin, direction);
    // Without a target there is no surface at all in these modes, even if the edit mesh has
    // triangles. With one, a target hit wins even where the edit mesh is nearer to the viewer.
    if (!object.target) return std::nullopt;
    if (auto hit = cast_target(object, origin, direction)) return hit;
    return cast_edit_surface(object, origin, direction);
}

// Casts a ray in every viewport kind, unlike pick_surface_at_press, which uses the plane mapping
// in kind 0.
std::optional<Vec3> cast_surface_at_press(const ToolContext& context, const document::Object& object) {
    const auto hit = surface_under(context, object, context.start_pointer);
    return hit ? std::optional<Vec3>(hit->point) : std::nullopt;
}

std::optional<Vec3> pick_surface_at_press(const ToolContext& context, const document::Object& object) {
    return surface_or_plane(context, object, context.start_pointer);
}

std::optional<Vec3> pick_surface_at_pointer(const ToolContext& context, const document::Object& object) {
    return surface_or_plane(context, object, context.pointer);
}

std::optional<Vec3> surface_drag_vector(const ToolContext& context, const document::Object& object) {
    const std::optional<Vec3> start = cast_surface_at_press(context, object);
    if (!start) return std::nullopt;
    // The view can be dereferenced here because the cast above yields no point without one.
    const view::ViewKey& key = context.view->key;
    // The pointer is placed at the depth of the pressed point rather than cast again, so the drag
    // neither jumps with the surface's relief nor stops when the pointer leaves the surface.
    const Vec3 under = document::unproject_at_depth(key.camera, *start, to_i32(key.width), to_i32(key.height),
                                                    context.pointer.x, context.pointer.y);
    return under - *start;
}

// World width covered by one pixel at the point's depth, or zero where that has no meaning: an
// empty view, a degenerate camera, or a point level with or behind the camera. Callers that divide
// by the result must expect zero.
float world_pixel_length(const view::ViewKey& key, Vec3 point) {
    const auto w = static_cast<float>(key.width), h = static_cast<float>(key.height);
    if (!(w > 0.0f)) return 0.0f;
    const float parameter = key.camera.projection.value;
    // An orthographic projection's parameter is the visible world width, so depth plays no part: 8
    // units over 800 pixels is 0.01 per pixel.
    if (key.camera.projection.kind == document::ProjectionKind::Orthographic) return parameter / w;
    const Vec3 forward = document::camera_basis(key.camera).forward;
    if (base::dot(forward, forward) < 1e-6f) return 0.0f;
    const float depth = base::dot(forward, point - key.camera.position);
    if (!(depth > 0.0f)) return 0.0f;
    const float aspect = h == 0.0f ? 1.0f : w / h;
    // Here the parameter is the vertical field of view in radians. At depth 10 with a right angle,
    // the view is 20 units high; at 800 x 400 the aspect of 2 makes it 40 wide, so a pixel covers
    // 0.05.
    return depth * aspect * 2.0f * std::tan(parameter / 2.0f) / w;
}

float brush_world_radius(const ToolContext& context, const document::Object& object) {
    if (!context.view) return 0.0f;
    const view::ViewKey& key = context.view->key;
    const auto w = static_cast<float>(key.width), h = static_cast<float>(key.height);
    if (w < 1.0f) return 0.0f;
    // Measured where the press began, not at the current pointer, so the radius does not change as
    // the pointer passes over nearer or farther parts of the surface.
    const std::optional<Vec3> hit = cast_surface_at_press(context, object);
    if (!hit) return 0.0f;
    const float diagonal = std::sqrt(w * w + h * h);
    // The brush radius is a fraction of the view's diagonal. In an 800 x 600 view the diagonal is
    // 1000 pixels, so a radius of 0.1 at 0.01 units per pixel gives 0.1 * 1000 * 0.01 * 0.6 = 0.6
    // units.
    return context.brush_radius() * diagonal * world_pixel_length(key, *hit) * 0.6f;
}

std::optional<editmesh::FaceId> raycast_object_under_pointer(const view::ViewCache& view,
                                                             const document::Model& model, std::uint64_t object,
                                                             float px, float py) {
    const document::Object* target = object_at(model, object);
    if (target == nullptr || !view.pick) return std::nullopt;
    // Pick data answers either by ray or from recorded pixels. When rays() is null, screen() must
    // be set, as the next line dereferences it.
    if (const view::RayPickData* rays = view.pick->rays()) return ray_face(view, *rays, object, px, py);
    const view::ScreenPickData& screen = *view.pick->screen();
    const float x = px * screen.pixel_scale, y = py * screen.pixel_scale;
    // Tested before the conversion to integers, where a slightly negative coordinate could end up
    // as pixel 0. The negated form also turns away NaN.
    if (!(x >= 0.0f) || !(y >= 0.0f)) return std::nullopt;
    const view::PixelRecord* record =
        screen.pixel(base::saturating_cast<std::int64_t>(x), base::saturating_cast<std::int64_t>(y));
    if (!names_face_of(record, object) || record->face >= target->editmesh.source_mesh.face_count()) {
        return std::nullopt;
    }
    return record->face;
}

std::optional<editmesh::FaceId> pick_face_near_pointer(const view::ViewCache& view, const document::Model& model,
                                                       std::uint64_t object, float px, float py, float radius) {
    if (auto face = raycast_object_under_pointer(view, model, object, px, py)) return face;
    if (!view.pick || !view.pick->screen()) return std::nullopt;
    // The cap on the record's width bounds the loop however large a radius the caller passes.
    const float rings = std::fmin(radius, static_cast<float>(view.pick->screen()->pixel_width));
    const std::int64_t last_ring = base::saturating_cast<std::int64_t>(rings);
    for (std::int64_t k = 1; k <= last_ring; ++k) {
        const auto fk = static_cast<float>(k);
        for (std::int64_t j = -k; j <= k; ++j) {
            const auto fj = static_cast<float>(j);
            if (std::sqrt(fj * fj + fk * fk) > radius) continue;
            // Ring k is the outline of a square, and the four tries are its top, bottom, left and
            // right sides at offset j. The skip above rounds off its corners: with radius 3, ring
            // 3 tries only j = 0, since j = 1 lies at about 3.16. The first face found wins, which
            // is on the innermost ring but not always the nearest on it.
            const Vec2 tries[4] = {{px + fj, py - fk}, {px + fj, py + fk}, {px - fk, py + fj}, {px + fk, py + fj}};
            for (const Vec2 at : tries) {
                if (auto face = raycast_object_under_pointer(view, model, object, at.x, at.y)) return face;
            }
        }
    }
    return std::nullopt;
}

// The two kinds of pick data reach differently. Recorded points can match a vertex when the
// pointer is just outside the mesh, while the ray path considers only the corners of the face
// directly under the pointer.
std::optional<editmesh::VertexId> pick_vertex_near_pointer(const view::ViewCache& view, const document::Model& model,
                                                           std::uint64_t object, float px, float py) {
    const document::Object* target = object_at(model, object);
    if (target == nullptr || !view.pick) return std::nullopt;
    const editmesh::Topology& topology = target->editmesh.source_mesh.topology;
    const float radius = view.key.vertex_pick_radius;
    if (const view::ScreenPickData* screen = view.pick->screen()) {
        const auto i = nearest_screen_point(screen->grid, screen->points, px, py);
        if (!i || *i >= screen->entries.size()) return std::nullopt;
        const view::PickElement& entry = screen->entries[*i];
        // The nearest point is chosen among those of all objects and only then checked. If it
        // belongs to another object the answer is nothing, even when a vertex of this object is
        // also within the radius.
        if (entry.object != object || !(base::hypot_distance(screen->points[*i], {px, py}) <= radius)) return std::nullopt;
        // The entry's id is checked against the current topology before use. A half-edge entry
        // stands for the vertex it points to.
        if (entry.kind == view::PickElement::Kind::HalfEdge && topology.is_halfedge(entry.id)) {
            return topology.hcon[entry.id].vertex;
        }
        if (entry.kind == view::PickElement::Kind::Vertex && topology.is_vertex(entry.id)) return entry.id;
        return std::nullopt;
    }
    const auto face = ray_face(view, *view.pick->rays(), object, px, py);
    if (!face || !topology.is_face(*face)) return std::nullopt;
    const auto& positions = target->editmesh.source_mesh.vdata.positions;
    std::optional<editmesh::VertexId> best;
    float best_distance = std::numeric_limits<float>::infinity();
    for (const editmesh::HalfEdgeId h : topology.face_halfedges_small6(topology.fcon[*face])) {
        if (!topology.is_halfedge(h)) break;
        const editmesh::VertexId v = topology.hcon[h].vertex;
        if (v >= positions.size()) continue;
        const float d = base::hypot_distance(project(view, positions[v]), {px, py});
        if (d < best_distance) {
            best_distance = d;
            best = v;
        }
    }
    if (best && best_distance <= radius) return best;
    return std::nullopt;
}

// For a = (0,0) and b = (10,0), the point (3,4) gives t = 0.3 and distance 4. The point (13,4)
// gives 1.3, clamped to 1, so the distance is 5, measured to the end b. A segment too short to
// divide by keeps t = 0 and is measured to a.
float distance_to_segment(Vec2 p, Vec2 a, Vec2 b) {
    const Vec2 ab{b.x - a.x, b.y - a.y};
    const float length_squared = ab.x * ab.x + ab.y * ab.y;
    float t = 0.0f;
    if (length_squared > kSegmentLengthEpsilon) {
        t = std::clamp(((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / length_squared, 0.0f, 1.0f);
    }
    return base::hypot_distance(p, {a.x + t * ab.x, a.y + t * ab.y});
}

std::optional<editmesh::HalfEdgeId> pick_nearest_edge(const view::ViewCache& view, const document::Model& model,
                                                      std::uint64_t object, float px, float py, float radius) {
    // Only edges of this one face compete, so the half-edge returned is the one on the picked
    // face's side, not its twin. A face found also proves that the object index is valid for the
    // lookup below.
    const auto face = pick_face_near_pointer(view, model, object, px, py, radius);
    if (!face) return std::nullopt;
    const document::Object& target = model.objects[object];
    const editmesh::Topology& topology = target.editmesh.source_mesh.topology;
    // Starting at the radius with a strict comparison leaves out an edge exactly that far away,
    // whereas the vertex pick accepts that distance.
    float best = radius;
    std::optional<editmesh::HalfEdgeId> result;
    for (const editmesh::HalfEdgeId h : topology.face_halfedges_small6(topology.fcon[*face])) {
        const auto ends = project_edge_to_screen(view, target, h);
        if (!ends) return std::nullopt;
        const float d = distance_to_segment({px, py}, ends->first, ends->second);
        if (d < best) {
            best = d;
            result = h;
        }
    }
    return result;
}

std::optional<std::pair<Vec2, Vec2>> project_edge_to_screen(const view::ViewCache& view,
                                                            const document::Object& object, editmesh::HalfEdgeId h) {
    if (!view.pick) return std::nullopt;
    const editmesh::Mesh& mesh = object.editmesh.source_mesh;
    const editmesh::Topology& topology = mesh.topology;
    if (!topology.is_halfedge(h)) return std::nullopt;
    Vec3 tail, head;
    if (view.key.stage == 1) {
        // In stage 1 each half-edge stores the UV of its head, so the tail's UV is held by the
        // previous half-edge. Two twins can therefore project to different places. The points lie
        // at z = 0, the plane that pick_surface_point meets in mode 1.
        const editmesh::HalfEdgeId previous = topology.hcon[h].prev;
        if (previous >= mesh.hdata.uvs.size() || h >= mesh.hdata.uvs.size()) return std::nullopt;
        tail = {mesh.hdata.uvs[previous].x, mesh.hdata.uvs[previous].y, 0.0f};
        head = {mesh.hdata.uvs[h].x, mesh.hdata.uvs[h].y, 0.0f};
    } else {
        const editmesh::VertexId from = topology.hcon[editmesh::twin(h)].vertex, to = topology.hcon[h].vertex;
        const auto& positions = mesh.vdata.positions;
        if (from >= positions.size() || to >= positions.size()) return std::nullopt;
        tail = positions[from];
        head = positions[to];
    }
    return std::pair{project(view, tail), project(view, head)};
}

std::optional<std::uint64_t> nearest_screen_point(const view::ScreenPointGrid& grid, std::span<const Vec2> points,
                                                  float px, float py) {
    // The grid yields indices into points, so a grid built for a different number of points is
    // refused rather than read out of range.
    if (grid.point_count == 0 || grid.point_count != points.size() || grid.resolution == 0) return std::nullopt;
    const std::uint64_t column = grid.column_of(px), row = grid.row_of(py);
    std::optional<std::uint64_t> best;
    float best_squared = std::numeric_limits<float>::infinity();
    for (std::uint64_t ring = 0; ring <= grid.resolution; ++ring) {
        grid.for_each_in_ring(column, row, ring, [&](std::uint64_t i) {
            const float dx = points[i].x - px, dy = points[i].y - py;
            const float squared = dx * dx + dy * dy;
            if (squared < best_squared) {
                best_squared = squared;
                best = i;
            }
        });
        // Stopping at the first ring that holds a point would miss a nearer
        // point just across the border of the next ring: stop only when no
        // cell left out can hold one.
        const float clearance = grid.ring_clearance(ring);
        // With the best point 5 pixels away, a clearance of 4 goes on to the next ring (16 < 25),
        // and a clearance of 6 stops (36 >= 25).
        if (best && clearance * clearance >= best_squared) break;
    }
    return best;
}

}  // namespace tv::tools
