// Contour triangulation with winding numbers.
//
// The outline is projected onto the coordinate plane that its normal faces
// most, and its 2D points go into a constrained Delaunay triangulation (CGAL,
// exact predicates) with the outline's edges as constraints. Each directed
// contour edge adds +1 to the counter of its direction and -1 to the other,
// so a flood fill from the unbounded face gives every triangle its winding
// number: winding(G) = winding(F) - counter(F -> G). Triangles of non-zero
// winding are kept and turned to the contour's orientation.
//
// A vertex that the contour visits several times maps back to one of its
// corners by angle: the corner whose wedge strictly contains the triangle's
// centroid. When the visits carry different attributes and more than one
// wedge contains the triangle, the choice would lose data, and the face is
// refused (AmbiguousCorner).
//
// This is the only file that includes CGAL: the plain constrained Delaunay
// triangulation of constrained_delaunay.h lives here too, at the end.

#include "target/internal/contour_triangulation.h"

#include <cmath>
#include <limits>
#include <vector>

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include "base/assert.h"
#include "target/constrained_delaunay.h"
#include "target/mesh_validation.h"

namespace tv::target {
namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Point = Kernel::Point_2;

struct VertexInfo {
    std::int64_t last = -1;  // last contour position mapped here
    bool agree = true;       // every corner mapped here agrees with the others
};

struct FaceInfo {
    bool assigned = false;
    std::int32_t winding = 0;
    std::array<std::int32_t, 3> counter{0, 0, 0};  // directed edge i (this face on its left)
};

using VertexBase = CGAL::Triangulation_vertex_base_with_info_2<VertexInfo, Kernel>;
using FaceInfoBase = CGAL::Triangulation_face_base_with_info_2<FaceInfo, Kernel>;
using FaceBase = CGAL::Constrained_triangulation_face_base_2<Kernel, FaceInfoBase>;
using Tds = CGAL::Triangulation_data_structure_2<VertexBase, FaceBase>;
// Constraints that would cross at a point that is not a vertex throw instead
// of being split at a computed intersection: that is a crossing outline.
using Cdt = CGAL::Constrained_Delaunay_triangulation_2<Kernel, Tds,
                                                       CGAL::No_constraint_intersection_requiring_constructions_tag>;
using VertexHandle = Cdt::Vertex_handle;
using FaceHandle = Cdt::Face_handle;

constexpr double kPlanarTolerance = 0.00001;

using Error = ContourError::Kind;

struct Vec3d {
    double x = 0, y = 0, z = 0;
};
Vec3d sub(const base::Vec3& a, const base::Vec3& b) {
    return {double(a.x) - double(b.x), double(a.y) - double(b.y), double(a.z) - double(b.z)};
}
Vec3d scale(Vec3d a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(Vec3d a, Vec3d b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3d cross(Vec3d a, Vec3d b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// The range of coordinates the triangulation's predicates are exact for.
bool is_acceptable(double c) {
    if (std::isnan(c)) return false;
    const double m = std::fabs(c);
    return m <= std::ldexp(1.0, 201) && (m == 0.0 || m >= std::ldexp(1.0, -142));
}

bool is_finite(const base::Vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

}  // namespace

struct ContourWorkspace::State {
    Cdt cdt;
    std::vector<VertexHandle> vertex;  // per contour position
    std::vector<Point> point;          // per contour position
    std::vector<std::int64_t> previous;
    std::vector<std::pair<FaceHandle, int>> stack;
    std::vector<ContourTriangle> triangles;

    void clear() {
        cdt.clear();
        vertex.clear();
        point.clear();
        previous.clear();
        stack.clear();
        triangles.clear();
    }
};

ContourWorkspace::ContourWorkspace() : state_(std::make_unique<State>()) {}
ContourWorkspace::~ContourWorkspace() = default;
ContourWorkspace::ContourWorkspace(ContourWorkspace&&) noexcept = default;
ContourWorkspace& ContourWorkspace::operator=(ContourWorkspace&&) noexcept = default;

namespace {

using State = ContourWorkspace::State;

struct Plane {
    base::Vec3 origin;
    double length = 0;  // largest distance from the origin
    Vec3d normal;
};

// The contour's plane, or nothing when the corners are one point or on one line.
std::optional<Plane> contour_plane(std::span<const base::Vec3> positions) {
    const base::Vec3 o = positions[0];
    double best = 0;
    std::size_t far = 0;
    for (std::size_t k = 0; k < positions.size(); ++k) {
        const Vec3d v = sub(positions[k], o);
        if (const double d = dot(v, v); d > best) {
            best = d;
            far = k;
        }
    }
    const double length = std::sqrt(best);
    if (length == 0) return std::nullopt;
    const Vec3d u = scale(sub(positions[far], o), 1.0 / length);
    Vec3d w_best;
    double w_length = 0;
    for (const base::Vec3& p : positions) {
        const Vec3d w = cross(u, scale(sub(p, o), 1.0 / length));
        if (const double d = dot(w, w); d > w_length) {
            w_length = d;
            w_best = w;
        }
    }
    if (w_length == 0) return std::nullopt;
    return Plane{o, length, scale(w_best, 1.0 / std::sqrt(w_length))};
}

// Drops the coordinate of the normal's dominant axis (ties prefer x, then y).
Point project(const Vec3d& n, const Vec3d& q) {
    const double ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    if (ax >= ay && ax >= az) return {q.y, q.z};
    if (ay >= az) return {q.z, q.x};
    return {q.x, q.y};
}

// Inserts the projected corners; maps repeated vertices to their visits.
std::expected<void, Error> insert_corners(State& s, std::span<const base::Vec3> positions, const MeshArrays& mesh,
                                          std::span<const std::uint64_t> corners, const Plane& plane) {
    const std::size_t n = positions.size();
    for (std::size_t k = 0; k < n; ++k) {
        const Vec3d q = scale(sub(positions[k], plane.origin), 1.0 / plane.length);
        if (std::fabs(dot(plane.normal, q)) > kPlanarTolerance) return std::unexpected(Error::NonPlanar);
        const Point p = project(plane.normal, q);
        if (!is_acceptable(p.x()) || !is_acceptable(p.y())) return std::unexpected(Error::InvalidProjection);
        const VertexHandle h = s.cdt.insert(p);
        VertexInfo& info = h->info();
        if (info.last >= 0) {
            if (!(positions[info.last] == positions[k])) return std::unexpected(Error::InvalidProjection);
            if (info.agree) info.agree = corners_agree(mesh, corners[info.last], corners[k]);
        }
        s.previous.push_back(info.last);
        info.last = std::int64_t(k);
        s.vertex.push_back(h);
        s.point.push_back(p);
    }
    return {};
}

// Calls visit(a, b) for each contour edge between two different vertices,
// in contour order, until it fails.
template <class Visit>
std::expected<void, Error> for_each_edge(const State& s, Visit visit) {
    const std::size_t n = s.vertex.size();
    for (std::size_t k = 0; k < n; ++k) {
        const VertexHandle a = s.vertex[k];
        const VertexHandle b = s.vertex[(k + 1) % n];
        if (a == b) continue;
        if (auto r = visit(a, b); !r) return r;
    }
    return {};
}

bool is_constraint_edge(const Cdt& cdt, VertexHandle a, VertexHandle b) {
    FaceHandle f;
    int i = 0;
    return cdt.is_edge(a, b, f, i) && cdt.is_constrained({f, i});
}

std::expected<void, Error> insert_constraints(State& s) {
    return for_each_edge(s, [&](VertexHandle a, VertexHandle b) -> std::expected<void, Error> {
        if (is_constraint_edge(s.cdt, a, b)) return {};
        try {
            s.cdt.insert_constraint(a, b);
        } catch (const Cdt::Intersection_of_constraints_exception&) {
            return std::unexpected(Error::CrossingEdges);
        }
        // Split at a corner on the segment: no direct edge a-b.
        if (!is_constraint_edge(s.cdt, a, b)) return std::unexpected(Error::OverlappingEdges);
        return {};
    });
}

std::expected<void, Error> count_windings(State& s) {
    return for_each_edge(s, [&](VertexHandle a, VertexHandle b) -> std::expected<void, Error> {
        FaceHandle f;
        int i = 0;
        if (!s.cdt.is_edge(a, b, f, i)) return std::unexpected(Error::OverlappingEdges);
        // Edge i of f runs from vertex ccw(i) to vertex cw(i) with f on its left.
        const FaceHandle g = f->neighbor(i);
        const int j = s.cdt.mirror_index(f, i);
        const int sign = f->vertex(Cdt::ccw(i)) == a ? 1 : -1;
        f->info().counter[i] += sign;
        g->info().counter[j] -= sign;
        return {};
    });
}

// Winding numbers by flood fill from the unbounded face (all infinite faces,
// winding 0).
std::expected<void, Error> flood_windings(State& s) {
    for (auto f = s.cdt.all_faces_begin(); f != s.cdt.all_faces_end(); ++f) {
        if (s.cdt.is_infinite(f)) s.stack.emplace_back(f, f->index(s.cdt.infinite_vertex()));
    }
    while (!s.stack.empty()) {
        const auto [f, i] = s.stack.back();
        s.stack.pop_back();
        std::int32_t wf = 0;
        if (!s.cdt.is_infinite(f)) {
            if (!f->info().assigned) return std::unexpected(Error::InvalidProjection);
            wf = f->info().winding;
        }
        const FaceHandle g = f->neighbor(i);
        const std::int32_t wg = wf - f->info().counter[i];
        if (s.cdt.is_infinite(g)) {
            if (wg != 0) return std::unexpected(Error::InvalidProjection);
            continue;
        }
        FaceInfo& info = g->info();
        if (info.assigned) {
            if (info.winding != wg) return std::unexpected(Error::InvalidProjection);
            continue;
        }
        info.assigned = true;
        info.winding = wg;
        for (int e = 0; e < 3; ++e) s.stack.emplace_back(g, e);
    }
    return {};
}

int orient(const Point& a, const Point& b, const Point& c) { return int(CGAL::orientation(a, b, c)); }

// The contour position whose corner a triangle vertex takes.
std::expected<std::uint32_t, ContourError> choose_corner(const State& s, const MeshArrays& mesh,
                                                         std::span<const std::uint64_t> corners, VertexHandle v,
                                                         const std::array<VertexHandle, 3>& triangle,
                                                         const Point& centroid, int sign) {
    const std::int64_t last = v->info().last;
    const ContourError ambiguous{ContourError::Kind::AmbiguousCorner, std::uint32_t(last)};
    if (v->info().agree) return std::uint32_t(last);
    const std::size_t n = s.vertex.size();
    const auto in_triangle = [&](VertexHandle h) { return h == triangle[0] || h == triangle[1] || h == triangle[2]; };
    std::int64_t counted = -1;
    bool adjacent_seen = false;
    for (std::int64_t k = last; k >= 0; k = s.previous[k]) {
        const std::size_t kp = (std::size_t(k) + n - 1) % n;
        const std::size_t kn = (std::size_t(k) + 1) % n;
        const Point &P = s.point[kp], &K = s.point[k], &N = s.point[kn];
        const VertexHandle vp = s.vertex[kp], vn = s.vertex[kn];
        bool match = false;
        if (vp == v) {
            match = vn != v && sign * orient(K, N, centroid) > 0;
        } else {
            const int a = sign * orient(P, K, centroid);
            const int b = sign * orient(K, N, centroid);
            if (vn == v) {
                match = a > 0;
            } else if (sign * orient(P, K, N) < 0) {
                match = a > 0 || b > 0;
            } else {
                match = a > 0 && b > 0;
            }
        }
        if (!match) continue;
        // A neighbour on the same vertex (a zero-length seam edge) says
        // nothing about which triangle the corner faces.
        const bool adjacent = (vp != v && in_triangle(vp)) || (vn != v && in_triangle(vn));
        if (adjacent && !adjacent_seen) {
            adjacent_seen = true;
            counted = -1;
        } else if (!adjacent && adjacent_seen) {
            continue;
        }
        if (counted >= 0 && !corners_agree(mesh, corners[counted], corners[k])) return std::unexpected(ambiguous);
        counted = k;
    }
    if (counted < 0) return std::unexpected(ambiguous);
    return std::uint32_t(counted);
}

std::expected<void, ContourError> emit_triangles(State& s, const MeshArrays& mesh,
                                                 std::span<const std::uint64_t> corners) {
    for (auto f = s.cdt.finite_faces_begin(); f != s.cdt.finite_faces_end(); ++f) {
        if (!f->info().assigned) return std::unexpected(ContourError{Error::InvalidProjection});
    }
    for (auto f = s.cdt.finite_faces_begin(); f != s.cdt.finite_faces_end(); ++f) {
        const std::int32_t w = f->info().winding;
        if (w == 0) continue;
        const std::array<VertexHandle, 3> v{f->vertex(0), f->vertex(1), f->vertex(2)};
        const Point c((v[0]->point().x() + v[1]->point().x() + v[2]->point().x()) / 3.0,
                      (v[0]->point().y() + v[1]->point().y() + v[2]->point().y()) / 3.0);
        const int sign = w > 0 ? 1 : -1;
        ContourTriangle t{};
        for (int i = 0; i < 3; ++i) {
            auto corner = choose_corner(s, mesh, corners, v[i], v, c, sign);
            if (!corner) return std::unexpected(corner.error());
            t[i] = *corner;
        }
        if (w < 0) std::swap(t[1], t[2]);
        s.triangles.push_back(t);
    }
    if (s.triangles.empty()) return std::unexpected(ContourError{Error::EmptyInterior});
    return {};
}

}  // namespace

std::expected<std::span<const ContourTriangle>, ContourError> triangulate_contour(
    ContourWorkspace& workspace, std::span<const base::Vec3> positions, const MeshArrays& mesh,
    std::span<const std::uint64_t> corners) {
    TV_ASSERT(positions.size() == corners.size());
    State& s = workspace.state();
    s.clear();
    const auto fail = [](Error kind) { return std::unexpected(ContourError{kind}); };
    for (const base::Vec3& p : positions) {
        if (!is_finite(p)) return fail(Error::NonFinite);
    }
    if (positions.size() < 3) return std::span<const ContourTriangle>{};
    const std::optional<Plane> plane = contour_plane(positions);
    if (!plane) return std::span<const ContourTriangle>{};
    if (auto r = insert_corners(s, positions, mesh, corners, *plane); !r) return fail(r.error());
    // Corners that are not collinear in 3D stay so in the projection, unless
    // rounding collapsed them: then no consistent projection exists.
    if (s.cdt.dimension() < 2) return fail(Error::InvalidProjection);
    if (auto r = insert_constraints(s); !r) return fail(r.error());
    if (auto r = count_windings(s); !r) return fail(r.error());
    if (auto r = flood_windings(s); !r) return fail(r.error());
    if (auto r = emit_triangles(s, mesh, corners); !r) return std::unexpected(r.error());
    return std::span<const ContourTriangle>(s.triangles);
}

// --- Constrained Delaunay triangulation of indexed points -------------------

namespace {

constexpr std::uint32_t kNoIndex = std::numeric_limits<std::uint32_t>::max();

struct IndexInfo {
    std::uint32_t index = kNoIndex;
};

using IndexVertexBase = CGAL::Triangulation_vertex_base_with_info_2<IndexInfo, Kernel>;
using PlainFaceBase = CGAL::Constrained_triangulation_face_base_2<Kernel>;
using IndexTds = CGAL::Triangulation_data_structure_2<IndexVertexBase, PlainFaceBase>;
// Crossing constraints throw instead of being split at a computed point: a
// loop whose projection crosses itself cannot be filled.
using IndexCdt = CGAL::Constrained_Delaunay_triangulation_2<Kernel, IndexTds, CGAL::No_constraint_intersection_tag>;
using IndexVertexHandle = IndexCdt::Vertex_handle;

// Every point's vertex: one bulk (spatially sorted) insertion, then the
// points that landed on an earlier one find its vertex.
std::vector<IndexVertexHandle> insert_points(IndexCdt& cdt, std::span<const base::Vec2> points) {
    std::vector<std::pair<Point, IndexInfo>> items;
    items.reserve(points.size());
    for (std::uint32_t i = 0; i < points.size(); ++i) items.push_back({Point(points[i].x, points[i].y), {i}});
    cdt.insert(items.begin(), items.end());

    std::vector<IndexVertexHandle> handles(points.size());
    std::vector<bool> found(points.size(), false);
    for (const IndexVertexHandle v : cdt.finite_vertex_handles()) {
        handles[v->info().index] = v;
        found[v->info().index] = true;
    }
    for (std::uint32_t i = 0; i < points.size(); ++i) {
        if (!found[i]) handles[i] = cdt.insert(items[i].first);
    }
    // The bulk insertion keeps whichever coincident point it met first in
    // its spatial order; the triangles answer with the lowest index.
    for (std::uint32_t i = 0; i < points.size(); ++i) {
        IndexInfo& info = handles[i]->info();
        if (i < info.index) info.index = i;
    }
    return handles;
}

}  // namespace

std::optional<std::vector<std::array<std::uint32_t, 3>>> constrained_delaunay(
    std::span<const base::Vec2> points, std::span<const std::pair<std::uint32_t, std::uint32_t>> constraints) {
    for (const base::Vec2& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
    }
    for (const auto& [a, b] : constraints) {
        if (a >= points.size() || b >= points.size()) return std::nullopt;
    }
    IndexCdt cdt;
    const std::vector<IndexVertexHandle> handles = insert_points(cdt, points);
    try {
        for (const auto& [a, b] : constraints) {
            if (handles[a] != handles[b]) cdt.insert_constraint(handles[a], handles[b]);
        }
    } catch (const IndexCdt::Intersection_of_constraints_exception&) {
        return std::nullopt;
    }
    std::vector<std::array<std::uint32_t, 3>> faces;
    faces.reserve(cdt.number_of_faces());
    for (const auto f : cdt.finite_face_handles()) {
        faces.push_back({f->vertex(0)->info().index, f->vertex(1)->info().index, f->vertex(2)->info().index});
    }
    return faces;
}

}  // namespace tv::target
