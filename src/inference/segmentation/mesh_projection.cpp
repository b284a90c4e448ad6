// The edit mesh as the view sees it: where its vertices land, which of them
// are visible boundary vertices, its open boundary loops, and which pixels
// its faces cover. Guide strokes are drawn here too.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "base/normalize.h"
#include "inference/segmentation/framebuffer.h"

namespace tv::inference::segmentation {
namespace {

using base::Vec2;
using base::Vec3;
using solver::kNone;

// Marks a vertex that has no place in the view. project_edit_mesh fills every point with it first,
// so a vertex skipped there still has an entry, and finite() tells the two cases apart.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

bool finite(Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Bundles what the visibility tests need of the camera. It holds the camera by reference, so it
// must not outlive the view it was made from. Both callers normalise forward, which distance()
// relies on to give lengths in world units.
struct ViewRays {
    const solver::Camera& camera;
    Vec3 forward;
    base::Mat4 to_object;  // inverse of the symmetry frame
    // Distance of a world point along the view ray through it.
    float distance(Vec3 p) const {
        // Kind 1 has one ray direction for the whole view, so distance is measured along forward;
        // otherwise it runs from the camera position. A point 4 ahead and 3 to the side is at 4 in
        // the first case and at 5 in the second. The result is compared with fb.depth, so the two
        // must use the same measure.
        if (camera.projection_kind == 1) return base::dot(p - camera.position, forward);
        Vec3 d = p - camera.position;
        return std::sqrt(base::dot(d, d));
    }
};

// The face's corner vertices, walking `next` at most once round the table.
std::vector<std::uint32_t> face_corners(const solver::Topology& mesh, std::uint32_t face) {
    // The result is empty when the walk meets an invalid halfedge or does not return to its start
    // within as many steps as there are halfedges. Callers treat that like a face with fewer than
    // three corners. The face index itself is not checked here and must be below face_count().
    std::vector<std::uint32_t> corners;
    const std::uint32_t start = mesh.face_halfedges[face];
    std::uint32_t h = start;
    for (std::size_t steps = 0; mesh.valid_halfedge(h) && steps < mesh.halfedges.size(); ++steps) {
        corners.push_back(mesh.halfedges[h].head);
        h = mesh.halfedges[h].next;
        if (h == start) return corners;
    }
    return {};
}

// Newell's normal of a face, none for fewer than three corners or no area.
std::optional<Vec3> face_unit_normal(const SegmentationView& view, std::uint32_t face) {
    const std::vector<std::uint32_t> corners = face_corners(view.mesh, face);
    if (corners.size() < 3) return std::nullopt;
    // Summing over the edges rather than crossing two of them gives a usable normal even when the
    // first corners are collinear or the face is not flat. The sum has twice the face's area as
    // its length: a unit square in the xy plane, walked (0,0), (1,0), (1,1), (0,1), gives (0, 0,
    // 2).
    Vec3 n{};
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const std::uint32_t a = corners[i], b = corners[(i + 1) % corners.size()];
        if (a >= view.mesh_positions.size() || b >= view.mesh_positions.size()) return std::nullopt;
        const Vec3 p = view.mesh_positions[a], q = view.mesh_positions[b];
        n = n + Vec3{(p.y - q.y) * (p.z + q.z), (p.z - q.z) * (p.x + q.x), (p.x - q.x) * (p.y + q.y)};
    }
    // Written as a negated comparison so that a NaN from a bad position is refused along with a
    // zero sum; either would spoil the division below.
    if (!(base::dot(n, n) > 0.0f)) return std::nullopt;
    return n * (1.0f / std::sqrt(base::dot(n, n)));
}

// True when the vertex has faces with a normal and all of them face away.
bool faces_away(const SegmentationView& view, const ViewRays& rays, std::uint32_t v) {
    const solver::Topology& mesh = view.mesh;
    const std::uint32_t first = mesh.vertex_halfedges[v];
    const Vec3 ray = rays.camera.projection_kind == 1 ? rays.forward
                                                      : base::normalize_or_zero(view.mesh_positions[v] - rays.camera.position);
    // Stays false when no face yields a normal, so a loose vertex or one with only degenerate
    // faces is not hidden on account of its facing.
    bool found = false;
    std::uint32_t h = first;
    for (std::size_t steps = 0; mesh.valid_halfedge(h) && steps < mesh.halfedges.size(); ++steps) {
        if (const std::uint32_t f = mesh.halfedges[h].face; f != kNone && f < mesh.face_count())
            if (const auto n = face_unit_normal(view, f)) {
                // One face turned towards the viewer settles it. A face seen exactly edge-on has a
                // dot product of 0 and counts as facing away.
                if (base::dot(ray, *n) < 0.0f) return false;
                found = true;
            }
        // Halfedges come in pairs that differ in the lowest bit, so h ^ 1 is the opposite
        // halfedge. It ends at v, and its next is therefore another halfedge leaving v. The step
        // limit ends the walk on links that never lead back to first.
        if (!mesh.valid_halfedge(h ^ 1u)) break;
        h = mesh.halfedges[h ^ 1u].next;
        if (h == first) break;
    }
    return found;
}

bool on_mirror_plane(const SegmentationView& view, const base::Mat4& to_object, Vec3 position) {
    // The mirror planes are the coordinate planes of the symmetry frame, so the world position is
    // taken into that frame before its coordinates are compared with zero. One enabled axis is
    // enough: with axis 0 enabled and a tolerance of 0.01, a point at x = -0.004 is on the plane
    // whatever its y and z.
    const base::Vec4 q = base::transform_homogeneous(to_object, position);
    const float coords[3] = {q.x, q.y, q.z};
    for (int axis = 0; axis < 3; ++axis)
        if (view.mirror_axes[static_cast<std::size_t>(axis)] && std::fabs(coords[axis]) <= view.mirror_tolerance) return true;
    return false;
}

// A boundary vertex on a mirror plane whose boundary neighbours lie on one
// too runs along the mirror.
ProjectedClass boundary_class(const SegmentationView& view, const base::Mat4& to_object, std::uint32_t v) {
    if (!on_mirror_plane(view, to_object, view.mesh_positions[v])) return ProjectedClass::Boundary;
    const solver::Topology& mesh = view.mesh;
    const std::uint32_t out = mesh.vertex_halfedges[v];
    if (out == kNone) return ProjectedClass::Boundary;
    // classify_vertex comes here only with no halfedge or with a boundary one, so prev is the
    // boundary halfedge arriving at v, and its tail and the head of out are the two neighbours
    // along the boundary. Broken links give Interior, which keeps the vertex out of both boundary
    // classes.
    const std::uint32_t in = mesh.halfedges[out].prev;
    if (!mesh.valid_halfedge(in) || !mesh.valid_halfedge(in ^ 1u)) return ProjectedClass::Interior;
    for (std::uint32_t neighbour : {mesh.halfedges[out].head, mesh.tail(in)}) {
        if (neighbour >= view.mesh_positions.size()) return ProjectedClass::Interior;
        // Both neighbours have to be on a plane. Where an open boundary merely runs into the
        // mirror, one neighbour is off it and the vertex stays an ordinary Boundary.
        if (!on_mirror_plane(view, to_object, view.mesh_positions[neighbour])) return ProjectedClass::Boundary;
    }
    return ProjectedClass::MirrorBoundary;
}

// The order of the tests matters. Facing comes first, so a vertex seen only from behind is Hidden
// even inside the mesh. Interior is then returned before the image and depth tests, so that class
// says nothing about occlusion. Only boundary vertices and those without a halfedge go on to be
// tested against the depth buffer.
ProjectedClass classify_vertex(const FeatureFramebuffer& fb, const SegmentationView& view, const ViewRays& rays,
                               std::uint32_t v, Vec2 point) {
    if (!finite(point)) return ProjectedClass::Hidden;
    const std::uint32_t out = view.mesh.vertex_halfedges[v];
    if (out != kNone && view.mesh.valid_halfedge(out) && faces_away(view, rays, v)) return ProjectedClass::Hidden;
    // Only the stored halfedge is looked at, so a vertex on the boundary is recognised as such
    // only if its vertex_halfedges entry is a boundary halfedge.
    if (out != kNone && (!view.mesh.valid_halfedge(out) || !view.mesh.is_boundary(out))) return ProjectedClass::Interior;
    const auto px = static_cast<std::int64_t>(std::floor(point.x));
    const auto py = static_cast<std::int64_t>(std::floor(point.y));
    if (!fb.inside(px, py)) return ProjectedClass::Hidden;
    const float depth = fb.depth[fb.index(px, py)];
    // An infinite depth means there is nothing at this pixel to hide the vertex. The tolerance
    // keeps a vertex lying on the target from being hidden by it: with a depth of 10 and a
    // tolerance of 0.05, a distance of 10.03 passes and 10.06 is Hidden.
    if (depth != std::numeric_limits<float>::infinity() && rays.distance(view.mesh_positions[v]) > depth + view.depth_tolerance)
        return ProjectedClass::Hidden;
    return boundary_class(view, rays.to_object, v);
}

// The signed change of direction at a point, from the cross and dot products of the incoming and
// outgoing unit vectors, between -pi and pi. Going (0,0), (1,0), (1,1) the vectors are (1,0) and
// (0,1), which gives +pi/2; going straight on gives 0.
float turning_angle(Vec2 prev, Vec2 at, Vec2 next) {
    auto unit = [](Vec2 v) {
        float len = std::sqrt(v.x * v.x + v.y * v.y);
        // Coinciding or unprojected neighbours have no direction. They become the zero vector, so
        // no division by zero takes place and no NaN reaches the angle.
        return len > 0.0f && std::isfinite(len) ? v * (1.0f / len) : Vec2{};
    };
    Vec2 a = unit(at - prev);
    Vec2 b = unit(next - at);
    return std::atan2(a.x * b.y - a.y * b.x, a.x * b.x + a.y * b.y);
}

// Each boundary halfedge is a possible start, and a closed walk marks all its halfedges so that
// the loop is reported once. Points are copied from the projection as they are, so a loop that is
// partly out of view contains NaN points.
std::vector<ProjectedBoundaryLoop> boundary_loops(const solver::Topology& mesh, const VertexProjection& projection) {
    std::vector<ProjectedBoundaryLoop> loops;
    std::vector<std::uint8_t> visited(mesh.halfedges.size(), 0);
    for (std::uint32_t start = 0; start < mesh.halfedges.size(); ++start) {
        if (visited[start] || !mesh.is_boundary(start)) continue;
        std::vector<std::uint32_t> walk;
        std::uint32_t h = start;
        bool closed = false;
        // The size limit stops a walk that runs into a cycle not containing its start; such a walk
        // is not closed and yields no loop.
        while (mesh.valid_halfedge(h) && walk.size() <= mesh.halfedges.size()) {
            walk.push_back(h);
            h = mesh.halfedges[h].next;
            if (h == start) {
                closed = true;
                break;
            }
        }
        if (!closed) continue;
        // Marked before the checks below, so that a loop they reject is not walked again from each
        // of its other halfedges.
        for (std::uint32_t e : walk) visited[e] = 1;
        if (walk.size() < 2) continue;
        ProjectedBoundaryLoop loop;
        bool valid = true;
        for (std::uint32_t e : walk) {
            // One vertex without a projection entry rejects the whole loop, since leaving it out
            // would join two vertices that are not neighbours.
            if (!mesh.valid_halfedge(e ^ 1u) || mesh.tail(e) >= projection.points.size()) valid = false;
            else loop.vertices.push_back(mesh.tail(e));
        }
        if (!valid) continue;
        for (std::uint32_t v : loop.vertices) loop.points.push_back(projection.points[v]);
        const std::size_t n = loop.points.size();
        double area = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            Vec2 p = loop.points[i];
            Vec2 q = loop.points[(i + 1) % n];
            loop.turning_angles.push_back(turning_angle(loop.points[(i + n - 1) % n], p, q));
            // Shoelace sum, twice the signed area, kept in double because large products nearly
            // cancel. For (0,0), (4,0), (4,3), (0,3) the terms are 0, 12, 12 and 0, so the sum is
            // 24 for an area of 12.
            area += static_cast<double>(p.x) * q.y - static_cast<double>(q.x) * p.y;
        }
        // Only the sign is kept. A loop of no area counts as positive, while one with a NaN point
        // fails the comparison and counts as negative.
        loop.positive_area = area >= 0.0;
        loops.push_back(std::move(loop));
    }
    return loops;
}

// A face corner in the three forms the rasteriser needs: pixel for coverage, clip.w for
// perspective correction and world for the distance along the ray.
struct ClipVertex {
    base::Vec4 clip;
    Vec3 world;
    Vec2 pixel;
};

void rasterize_triangle(FeatureFramebuffer& fb, const ViewRays& rays, float tolerance, const ClipVertex (&tri)[3],
                        std::uint32_t face) {
    const Vec2 p0 = tri[0].pixel, p1 = tri[1].pixel, p2 = tri[2].pixel;
    const float area = (p1.x - p0.x) * (p2.y - p0.y) - (p1.y - p0.y) * (p2.x - p0.x);
    // Only one winding is drawn, the one whose pixel area is negative; the other winding and
    // slivers are dropped. The bound also keeps the divisions by area below away from zero.
    if (!std::isfinite(area) || !(area < -1.1920929e-7f)) return;
    // The box is clamped to the image, so the indices below need no further check. For a triangle
    // wholly to the right of a 640 pixel wide image, min_x exceeds max_x = 639 and the loop does
    // not run.
    const float min_x = std::max(std::floor(std::min({p0.x, p1.x, p2.x})), 0.0f);
    const float min_y = std::max(std::floor(std::min({p0.y, p1.y, p2.y})), 0.0f);
    const float max_x = std::min(std::ceil(std::max({p0.x, p1.x, p2.x})), static_cast<float>(fb.width - 1));
    const float max_y = std::min(std::ceil(std::max({p0.y, p1.y, p2.y})), static_cast<float>(fb.height - 1));
    auto edge = [](Vec2 a, Vec2 b, Vec2 c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x); };
    for (auto y = static_cast<std::int64_t>(min_y); y <= static_cast<std::int64_t>(max_y); ++y)
        for (auto x = static_cast<std::int64_t>(min_x); x <= static_cast<std::int64_t>(max_x); ++x) {
            const Vec2 c{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f};
            // Inside the triangle the edge values are negative like the area, so the weights come
            // out positive and add up to 1. For (0,0), (0,4), (4,0) the area is -16, and the
            // centre of pixel (0,0) gives -12, -2 and -2, hence 0.75, 0.125 and 0.125.
            float b0 = edge(p1, p2, c) / area, b1 = edge(p2, p0, c) / area, b2 = edge(p0, p1, c) / area;
            if (b0 < 0.0f || b1 < 0.0f || b2 < 0.0f) continue;
            // The weights are linear in the image but not in space. Dividing by each corner's w
            // and renormalising by the sum gives the world point actually seen at the pixel.
            // cover_faces admits only corners with w above 1e-6, which these divisions need.
            b0 /= tri[0].clip.w;
            b1 /= tri[1].clip.w;
            b2 /= tri[2].clip.w;
            const float sum = b0 + b1 + b2;
            const Vec3 world = (tri[0].world * b0 + tri[1].world * b1 + tri[2].world * b2) * (1.0f / sum);
            const float t = rays.distance(world);
            const std::size_t i = fb.index(x, y);
            // The depth read here is the target's and is not updated, so faces are tested against
            // the target and not against each other. Where several pass at one pixel, the one
            // drawn last, with the highest index, is recorded.
            if (std::isfinite(t) && t > 0.0f && t <= fb.depth[i] + tolerance) {
                fb.on_face[i] = 1;
                fb.face[i] = face;
            }
        }
}

// Faces are drawn only where all their corners lie in front of the camera.
void cover_faces(FeatureFramebuffer& fb, const SegmentationView& view, const ViewRays& rays, const base::Mat4& vp) {
    for (std::uint32_t f = 0; f < view.mesh.face_count(); ++f) {
        const std::vector<std::uint32_t> corners = face_corners(view.mesh, f);
        if (corners.size() < 3) continue;
        std::vector<ClipVertex> clip;
        for (std::uint32_t v : corners) {
            if (v >= view.mesh_positions.size()) break;
            const Vec3 world = view.mesh_positions[v];
            const base::Vec4 c = base::transform_homogeneous(vp, world);
            // Leaving the loop early makes clip shorter than corners, and the size check below
            // then drops the whole face. Nothing is cut at the near or far plane.
            if (!(c.w > 1e-6f) || c.z < 0.0f || c.z > c.w) break;
            clip.push_back({c, world, solver::project_to_pixel(world, vp, fb.width, fb.height)});
        }
        if (clip.size() != corners.size()) continue;
        // A fan around corner 0 turns n corners into n - 2 triangles; a quad becomes (0,1,2) and
        // (0,2,3). Each keeps the face's corner order, which the winding test in
        // rasterize_triangle depends on.
        for (std::size_t i = 1; i + 1 < clip.size(); ++i) {
            const ClipVertex tri[3] = {clip[0], clip[i], clip[i + 1]};
            rasterize_triangle(fb, rays, view.depth_tolerance, tri, f);
        }
    }
}

// Integer Bresenham line that visits both end pixels and max(dx, dy) + 1 pixels in all, a count
// the guide strokes use for interpolation. From (0,0) to (3,1) it visits (0,0), (1,0), (2,1),
// (3,1). Pixels may lie outside the image, so visit has to check.
void draw_pixel_line(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, auto&& visit) {
    const std::int64_t dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    const std::int64_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    std::int64_t err = dx - dy;
    for (std::int64_t steps = 0; steps <= dx + dy; ++steps) {
        visit(x0, y0);
        if (x0 == x1 && y0 == y1) return;
        // Taken once, before either step, so that both tests see the same error; a diagonal step
        // is the case where both succeed.
        const std::int64_t e2 = 2 * err;
        if (e2 >= -dy) {
            err -= dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

}  // namespace

// Marks the line without any depth test. Parts outside the image are skipped, so the end points
// may lie anywhere, but marks must have an entry for each pixel of fb.
void draw_line(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::vector<std::uint8_t>& marks,
               const FeatureFramebuffer& fb) {
    draw_pixel_line(x0, y0, x1, y1, [&](std::int64_t x, std::int64_t y) {
        if (fb.inside(x, y)) marks[fb.index(x, y)] = 1;
    });
}

// Needs fb.depth filled in beforehand, since both the vertex classes and the face coverage are
// tested against it. Besides the returned data it writes fb.on_face and fb.face through
// cover_faces.
MeshInView project_edit_mesh(FeatureFramebuffer& fb, const SegmentationView& view) {
    MeshInView result;
    const base::Mat4 vp =
        base::multiply(solver::projection_matrix(view.camera, fb.width, fb.height), solver::view_matrix(view.camera));
    const ViewRays rays{view.camera, base::normalize_or_zero(view.camera.forward), base::inverse(view.local_space)};
    // The topology and the position list may differ in length; only vertices present in both get
    // an entry, and boundary_loops rejects loops that reach beyond them.
    const std::size_t n = std::min(view.mesh.vertex_count(), view.mesh_positions.size());
    result.projection.points.assign(n, Vec2{kNan, kNan});
    result.projection.classes.assign(n, ProjectedClass::Hidden);
    for (std::uint32_t v = 0; v < n; ++v) {
        const base::Vec4 c = base::transform_homogeneous(vp, view.mesh_positions[v]);
        // Vertices behind the camera or outside the depth range keep NaN and Hidden. A vertex that
        // passes keeps its point even when it is then classed as Hidden or lies outside the image.
        if (!(c.w > 0.0f) || c.z < 0.0f || c.z > c.w) continue;
        const Vec2 p = solver::project_to_pixel(view.mesh_positions[v], vp, fb.width, fb.height);
        if (!finite(p)) continue;
        result.projection.points[v] = p;
        result.projection.classes[v] = classify_vertex(fb, view, rays, v, p);
    }
    result.loops = boundary_loops(view.mesh, result.projection);
    cover_faces(fb, view, rays, vp);
    return result;
}

// Guide strokes are drawn where they are visible: the stroke's point at each
// pixel, interpolated perspective-correctly, must not lie behind the target
// by more than the depth tolerance. Segments reaching behind the camera are
// skipped.
namespace {

// A stroke that ends a little short of the edit mesh or of another guide
// was meant to meet it (a hand-drawn outline rarely closes to the pixel):
// within this share of the view's larger side its end is carried on to the
// nearest such pixel. Without it the region the outline encloses leaks
// into the surface around it.
constexpr float kGuideReachShare = 0.03f;

struct Pixel {
    std::int64_t x = 0, y = 0;
};

// Who drew each guide pixel: the stroke (index + 1, 0 for none) and how
// many pixels that stroke had drawn before it.
struct GuideOwners {
    // Both are indexed by pixel. A pixel drawn more than once belongs to the latest drawing, and
    // order means something only where stroke is not 0.
    std::vector<std::uint32_t> stroke;
    std::vector<std::int64_t> order;
};

// The nearest pixel within `radius` of `from` (the end pixel `from_order`
// of stroke `self`) that the edit mesh covers or that a guide stroke marks:
// another stroke, or this one far enough along it that a loop drawn in one
// stroke closes on its start (the pixels just drawn before the end are no
// meeting).
std::optional<Pixel> nearest_meeting(const FeatureFramebuffer& fb, const GuideOwners& owners, std::uint32_t self,
                                     Pixel from, std::int64_t from_order, std::int64_t radius) {
    std::optional<Pixel> best;
    // One more than the squared radius, so that the strict comparison below still admits the rim:
    // with radius 3, offset (3,0) has d = 9 < 10 and is taken, while (3,1) with d = 10 is not.
    // Among equally near pixels the first in row order wins.
    std::int64_t best_d = radius * radius + 1;
    for (std::int64_t dy = -radius; dy <= radius; ++dy)
        for (std::int64_t dx = -radius; dx <= radius; ++dx) {
            const std::int64_t x = from.x + dx, y = from.y + dy, d = dx * dx + dy * dy;
            if (d >= best_d || !fb.inside(x, y)) continue;
            const std::size_t i = fb.index(x, y);
            const std::uint32_t owner = owners.stroke[i];
            // With a radius of 30, a stroke's own pixel counts only if it was drawn more than 120
            // places away from this end. Otherwise the neighbouring pixel of the same stroke would
            // always be the nearest.
            const bool own_far = owner == self + 1 && std::abs(owners.order[i] - from_order) > 4 * radius;
            // If the end pixel itself is on the mesh, it is found with d = 0 and the bridge
            // shrinks to that one pixel.
            if (fb.on_face[i] || (owner != 0 && owner != self + 1) || own_far) {
                best = Pixel{x, y};
                best_d = d;
            }
        }
    return best;
}

}  // namespace

// Works in two passes: all strokes are drawn first, then their ends are carried on. It reads
// fb.on_face, so project_edit_mesh has to run before it for ends to reach the mesh.
void rasterize_guide_lines(FeatureFramebuffer& fb, const SegmentationView& view) {
    const base::Mat4 vp =
        base::multiply(solver::projection_matrix(view.camera, fb.width, fb.height), solver::view_matrix(view.camera));
    const ViewRays rays{view.camera, base::normalize_or_zero(view.camera.forward), base::inverse(view.local_space)};
    // Segments with an end far outside the image are skipped whole, which bounds the length of the
    // pixel walk. For 640 by 480 the limit is 4480 pixels either way.
    const float limit = static_cast<float>(fb.width + fb.height) * 4.0f;
    GuideOwners owners{std::vector<std::uint32_t>(fb.size(), 0), std::vector<std::int64_t>(fb.size(), 0)};
    // The first and last pixel each stroke drew, with their places along it.
    std::vector<std::optional<Pixel>> first(view.guides.size()), last(view.guides.size());
    std::vector<std::int64_t> drawn(view.guides.size(), 0);
    for (std::uint32_t s = 0; s < view.guides.size(); ++s) {
        const auto& stroke = view.guides[s];
        for (std::size_t i = 0; i + 1 < stroke.size(); ++i) {
            const Vec3 a = stroke[i], b = stroke[i + 1];
            const base::Vec4 ca = base::transform_homogeneous(vp, a), cb = base::transform_homogeneous(vp, b);
            if (!(ca.w > 1e-6f) || !(cb.w > 1e-6f)) continue;
            const Vec2 pa = solver::project_to_pixel(a, vp, fb.width, fb.height);
            const Vec2 pb = solver::project_to_pixel(b, vp, fb.width, fb.height);
            if (!finite(pa) || !finite(pb) || std::fabs(pa.x) > limit || std::fabs(pa.y) > limit || std::fabs(pb.x) > limit ||
                std::fabs(pb.y) > limit)
                continue;
            const std::int64_t x0 = round_half_away(pa.x), y0 = round_half_away(pa.y);
            const std::int64_t x1 = round_half_away(pb.x), y1 = round_half_away(pb.y);
            const std::int64_t n = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
            std::int64_t step = 0;
            draw_pixel_line(x0, y0, x1, y1, [&](std::int64_t x, std::int64_t y) {
                // step advances before the image check, so pixels outside the image count too and
                // t stays in line with the position along the segment. A segment within one pixel
                // has n = 0 and uses t = 0.
                const float t = n < 1 ? 0.0f : static_cast<float>(step++) / static_cast<float>(n);
                if (!fb.inside(x, y)) return;
                // The same perspective correction as for triangles. Halfway between ends with w =
                // 1 and w = 3 the weights are 0.5 and about 0.167, so the point lies a quarter of
                // the way from a to b.
                const float wa = (1.0f - t) / ca.w, wb = t / cb.w;
                const Vec3 point = (a * wa + b * wb) * (1.0f / (wa + wb));
                const float line_depth = rays.distance(point);
                const std::size_t idx = fb.index(x, y);
                if (std::isfinite(line_depth) && line_depth > 0.0f && line_depth <= fb.depth[idx] + view.depth_tolerance) {
                    fb.guide[idx] = 1;
                    owners.stroke[idx] = s + 1;
                    // Counts only pixels that passed the depth test, so first has order 0 and last
                    // has drawn[s] - 1. These are the ends of what is visible, not necessarily of
                    // the stroke as given.
                    owners.order[idx] = drawn[s]++;
                    if (!first[s]) first[s] = Pixel{x, y};
                    last[s] = Pixel{x, y};
                }
            });
        }
    }
    const auto reach = static_cast<std::int64_t>(
        std::lround(kGuideReachShare * static_cast<float>(std::max(fb.width, fb.height))));
    // Runs after every stroke has been drawn, so that an early stroke can also meet a later one.
    for (std::uint32_t s = 0; s < view.guides.size(); ++s) {
        for (const bool at_start : {true, false}) {
            const std::optional<Pixel>& end = at_start ? first[s] : last[s];
            if (!end) continue;
            const auto meeting = nearest_meeting(fb, owners, s, *end, at_start ? 0 : drawn[s] - 1, reach);
            if (!meeting) continue;
            // The bridge runs over the surface only.
            draw_pixel_line(end->x, end->y, meeting->x, meeting->y, [&](std::int64_t x, std::int64_t y) {
                // Bridge pixels are marked as guide but get no owner. The search reads only owners
                // and on_face, so the outcome for one end does not depend on which bridges were
                // drawn before.
                if (fb.inside(x, y) && fb.covered[fb.index(x, y)]) fb.guide[fb.index(x, y)] = 1;
            });
        }
    }
}

}  // namespace tv::inference::segmentation
