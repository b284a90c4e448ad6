/*
 * Collects the 3D points around a region's loop, flattens them to a 2D polygon and settles which
 * of two flattenings is handed on. Control runs from the half-edge walk to the plane projection
 * and then to a comparison with the camera's view, and the first failure ends the chain. The rule
 * shared by the later steps is that plane_points[i] belongs to boundary[i], so a step either
 * reorders both lists or neither.
 */
#include "solver/patch_problem.h"
#include "base/normalize.h"
#include "solver/internal/vec_math.h"

#include <cmath>

#include "base/small_vector.h"
#include "solver/polygon.h"

namespace tv::solver {

using base::Vec2;
using base::Vec3;

namespace {

using base::normalize_or_zero;

// Gap between 1.0f and the next float. Here it is an absolute threshold, for extents that would
// otherwise be divided by and for squared axis lengths.
constexpr float kEpsilon = 1.1920929e-7f;

bool finite2(Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Maps points into the unit square, each axis by its own extent.
void normalise_to_unit_square(std::vector<Vec2>& points) {
    if (points.empty()) return;
    Vec2 lo = points[0], hi = points[0];
    for (Vec2 p : points) {
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y)};
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y)};
    }
    float ex = hi.x - lo.x, ey = hi.y - lo.y;
    // An axis with almost no extent is set to 0.5 instead of being divided by near zero. Points
    // (2,5), (4,5), (3,5) become (0,0.5), (1,0.5), (0.5,0.5).
    bool use_x = ex > kEpsilon, use_y = ey > kEpsilon;
    for (Vec2& p : points) {
        p = {use_x ? (p.x - lo.x) / ex : 0.5f, use_y ? (p.y - lo.y) / ey : 0.5f};
    }
}

float larger_extent(const std::vector<Vec2>& points) {
    if (points.empty()) return 0.0f;
    Vec2 lo = points[0], hi = points[0];
    for (Vec2 p : points) {
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y)};
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y)};
    }
    return std::fmax(hi.x - lo.x, hi.y - lo.y);
}

// Gives the 3D place of map vertex c, which the caller must have range-checked. An anchored vertex
// reads its mesh vertex, or gives a default Vec3 when that index is out of range. Other positions
// are fractions of the image, so x = 0.5 at width 800 looks up the surface at pixel 400.
Vec3 corner_position(const PatchLayout& layout, std::uint32_t c) {
    const LayoutInput& in = layout.input;
    const MapVertex& v = in.map.vertices[c];
    if (v.anchored) return v.mesh_vertex < in.mesh_positions.size() ? in.mesh_positions[v.mesh_vertex] : Vec3{};
    return surface_point_at_pixel(in, v.position.x * static_cast<float>(in.width),
                                  v.position.y * static_cast<float>(in.height));
}

// Pairwise distances of a polygon's points in 64-bit floats.
std::vector<double> distance_table(const std::vector<Vec2>& p) {
    const std::size_t n = p.size();
    std::vector<double> d(n * n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            double x = double{p[j].x} - p[i].x, y = double{p[j].y} - p[i].y;
            d[i * n + j] = std::sqrt(x * x + y * y);
        }
    }
    return d;
}

// Whether two polygons turn the same way at every triple of points.
bool projections_agree(const std::vector<Vec2>& a, const std::vector<Vec2>& b) {
    const std::size_t n = a.size();
    const std::vector<double> da = distance_table(a), db = distance_table(b);
    int product = 0;
    bool any = false;
    // -1 or 1 by the turn's sign, 0 when collinear, 2 when not finite.
    auto classify = [n](const std::vector<Vec2>& p, const std::vector<double>& d, std::size_t i, std::size_t j,
                        std::size_t k) {
        double ux = double{p[j].x} - p[i].x, uy = double{p[j].y} - p[i].y;
        double vx = double{p[k].x} - p[i].x, vy = double{p[k].y} - p[i].y;
        double c = ux * vy - uy * vx;
        // Scaling by both side lengths makes this a limit on the sine of the angle, independent of
        // polygon size. Coincident points give c = 0 and t = 0, hence collinear.
        double t = 1e-6 * d[i * n + j] * d[i * n + k];
        if (!std::isfinite(c) || !std::isfinite(t)) return 2;
        if (std::fabs(c) <= t) return 0;
        return c > 0 ? 1 : -1;
    };
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            for (std::size_t k = j + 1; k < n; ++k) {
                int sa = classify(a, da, i, j, k), sb = classify(b, db, i, j, k);
                if (sa == 2 || sb == 2) return false;
                // A triple flat in one polygon but turning in the other is a disagreement; flat in
                // both says nothing and is skipped.
                if ((sa == 0) != (sb == 0)) return false;
                if (sa == 0) continue;
                if (any && sa * sb != product) return false;
                product = sa * sb;
                any = true;
            }
        }
    }
    // False when no triple turned, so fewer than three points or a fully collinear pair never
    // agree.
    return any;
}

}  // namespace

std::optional<RegionBoundary> build_region_boundary(const PatchLayout& layout, std::span<const EdgeState> states,
                                                    const std::vector<EdgePath>& subdivisions,
                                                    const FillRegion& region) {
    const LayoutInput& in = layout.input;
    const RegionMap& map = in.map;
    if (region.index >= in.regions.size()) return std::nullopt;
    // Counts one corner per half-edge plus the interior points of edges whose status is not 0,
    // while checking the indices the second loop relies on.
    std::uint64_t expected = 0;
    for (std::uint32_t h : region.boundary) {
        std::uint32_t e = h / 2;
        if (h >= map.halfedges.size() || e >= map.edge_count() || e >= states.size()) return std::nullopt;
        expected += 1 + (states[e].status != 0 ? states[e].interior_points : 0);
    }
    RegionBoundary out{.region = region.index, .alternate_settings = in.regions[region.index].closed != 0};
    for (std::uint32_t h : region.boundary) {
        // Half-edges come in pairs differing in the lowest bit, so the twin's head is the corner
        // where h starts. For h = 7 the edge is 3 and the twin is 6.
        std::uint32_t c = map.halfedges[h ^ 1u].head;
        std::uint32_t e = h / 2;
        if (c >= map.vertices.size()) return std::nullopt;
        out.boundary.push_back({{SourceKind::Corner, c, 0}, corner_position(layout, c)});
        const EdgeState& state = states[e];
        if (state.status == 0 || state.interior_points == 0) continue;
        if (e >= subdivisions.size()) return std::nullopt;
        const EdgeSubdivision* chosen = nullptr;
        for (const EdgeSubdivision& s : subdivisions[e].subdivisions) {
            // Both the point count and the variant must match, because an edge can hold several
            // subdivisions; the first match wins.
            if (s.interior_points == state.interior_points && s.variant == state.variant) {
                chosen = &s;
                break;
            }
        }
        if (chosen == nullptr) return std::nullopt;
        const std::uint32_t n = state.interior_points;
        for (std::uint32_t i = 0; i < n; ++i) {
            // Odd half-edges run against the stored point order, so with n = 3 they read k = 2, 1,
            // 0. The source records k itself, so a point has the same identity whichever side of
            // the edge is walked.
            std::uint32_t k = (h & 1u) ? n - 1 - i : i;
            if (k >= chosen->points.size()) return std::nullopt;
            out.boundary.push_back({{SourceKind::PathPoint, e, k}, chosen->points[k]});
        }
    }
    if (out.boundary.size() != expected) return std::nullopt;
    return out;
}

std::expected<PatchProblem, PatchSolverError> project_boundary_to_plane(RegionBoundary boundary) {
    const auto fail = std::unexpected(PatchSolverError::computation_failed());
    std::vector<Vec3> positions;
    for (const auto& b : boundary.boundary) positions.push_back(b.position);
    auto normal = polygon_unit_normal(positions);
    if (!normal || positions.empty()) return fail;
    Vec3 sum;
    for (Vec3 p : positions) sum = sum + p;
    Vec3 centroid = sum * (1.0f / static_cast<float>(positions.size()));
    Vec3 n = *normal;
    // The helper axis must not be nearly parallel to n, or the cross product would vanish. With
    // |n.z| at 0.9 or more, a unit normal's x part is at most about 0.44, so the x axis is usable.
    Vec3 h = std::fabs(n.z) < 0.9f ? Vec3{0, 0, 1} : Vec3{1, 0, 0};
    Vec3 u = normalize_or_zero(base::cross(n, h));
    Vec3 v = normalize_or_zero(base::cross(n, u));
    if (base::dot(u, u) <= kEpsilon || base::dot(v, v) <= kEpsilon) return fail;
    std::vector<Vec2> plane;
    for (Vec3 p : positions) {
        // d is the signed distance from the plane through the centroid; removing it leaves q as
        // the point's foot on that plane, relative to the centroid.
        float d = base::dot(n, p) - base::dot(n, centroid);
        Vec3 q = p - n * d - centroid;
        Vec2 flat{base::dot(u, q), base::dot(v, q)};
        if (!finite2(flat)) return fail;
        plane.push_back(flat);
    }
    normalise_to_unit_square(plane);
    // Scaling by positive factors keeps the sign of the area, so orientation can be tested after
    // normalising. Both lists are reversed together to keep each point with its source.
    if (polygon_signed_area(plane) < 0.0f) {
        std::reverse(plane.begin(), plane.end());
        std::reverse(boundary.boundary.begin(), boundary.boundary.end());
    }
    return PatchProblem{.plane_points = std::move(plane),
                        .boundary = std::move(boundary.boundary),
                        .region = boundary.region,
                        .alternate_settings = boundary.alternate_settings,
                        .normal = n,
                        .centroid = centroid};
}

// The view polygon must be valid even if the plane polygon ends up being used. The plane polygon
// is kept only when it is valid itself and turns like the view at every triple; the normal and
// centroid stay as they were in either case.
std::expected<PatchProblem, PatchSolverError> choose_boundary_projection(PatchProblem problem,
                                                                         const LayoutInput& view) {
    const auto fail = std::unexpected(PatchSolverError::invalid_input());
    // Accepts at most 64 points, which also bounds the cubic triple check below.
    if (problem.boundary.size() >= 65) return fail;
    Mat4 vp = multiply(projection_matrix(view.camera, view.width, view.height), view_matrix(view.camera));
    std::vector<Vec2> pixels;
    for (const auto& b : problem.boundary) {
        Vec2 p = project_to_pixel(b.position, vp, view.width, view.height);
        if (!finite2(p)) return fail;
        pixels.push_back(p);
    }
    normalise_to_unit_square(pixels);
    if (!polygon_is_valid_with_clearance(pixels, 1e-6f * larger_extent(pixels))) return fail;
    const auto& plane = problem.plane_points;
    // The tolerance follows the larger side, which is about 1 after normalising unless the polygon
    // has collapsed to a point.
    bool plane_ok = plane.size() >= 3 && polygon_is_valid_with_clearance(plane, 1e-6f * larger_extent(plane));
    if (plane_ok && projections_agree(plane, pixels)) {
        problem.from_view = false;
        return problem;
    }
    if (polygon_signed_area(pixels) < 0.0f) {
        // Flipping y reverses the orientation without touching the order, so pixels[i] still
        // matches boundary[i]. A point (0.2, 0.1) becomes (0.2, 0.9) and stays in the unit square.
        for (Vec2& p : pixels) p.y = 1.0f - p.y;
    }
    problem.plane_points = std::move(pixels);
    problem.from_view = true;
    return problem;
}

// Needs the layout's subdivisions to be present. The error kinds of the inner steps are dropped
// here, so callers see only an empty result.
std::optional<PatchProblem> build_patch_problem(const PatchLayout& layout, std::span<const EdgeState> states,
                                                const FillRegion& region) {
    if (!layout.state.subdivisions) return std::nullopt;
    auto boundary = build_region_boundary(layout, states, *layout.state.subdivisions, region);
    if (!boundary) return std::nullopt;
    auto plane = project_boundary_to_plane(std::move(*boundary));
    if (!plane) return std::nullopt;
    auto chosen = choose_boundary_projection(std::move(*plane), layout.input);
    if (!chosen) return std::nullopt;
    return std::move(*chosen);
}

}  // namespace tv::solver
