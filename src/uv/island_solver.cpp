// The island parameterisation solver: LSCM through its normal equations,
// then ARAP local/global iterations on a cotangent Laplacian factorised once.
// Sparse systems go through a simplicial Cholesky: Eigen's with AMD ordering
// for small islands, CHOLMOD's with METIS nested dissection for large ones,
// whose far smaller fill makes the conformal stage several times faster.
//
// Stages of solve_island_parameterization, each writing the island's UVs:
//   0 triangulate, pick pins     2 LSCM solve          4 ARAP
//   1 LSCM rows                  3 mirror and fit      5 orient and fit

#include "uv/island_solver.h"

#include <Eigen/CholmodSupport>
#include <Eigen/OrderingMethods>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>
#include <algorithm>
#include <cmath>
#include <optional>

#include "editmesh/geometry.h"
#include "uv/island_grid.h"
#include "uv/island_topology.h"

namespace tv::uv {

using editmesh::Vec2;
using editmesh::Vec3;

namespace {

using Triplet = Eigen::Triplet<double>;
using SparseMatrix = Eigen::SparseMatrix<double>;

// Unknowns from which CHOLMOD with nested dissection beats Eigen with AMD
// (BM_FactorizeLaplacian of tv_uv_bench).
constexpr Eigen::Index kCholmodMinimumSize = 20000;

// A symmetric positive definite system factorised once and solved for any
// number of right-hand sides, on the backend that suits its size.
class Cholesky {
public:
    explicit Cholesky(Eigen::Index size) : large_(size >= kCholmodMinimumSize) {
        if (!large_) return;
        cholmod_common& c = cholmod_.cholmod();
        c.nmethods = 1;
        c.method[0].ordering = CHOLMOD_METIS;
        c.print = 0;  // a matrix that is not positive definite is an answer here, not a warning
    }

    bool analyze(const SparseMatrix& m) {
        large_ ? cholmod_.analyzePattern(m) : eigen_.analyzePattern(m);
        return info() == Eigen::Success;
    }
    bool factorize(const SparseMatrix& m) {
        large_ ? cholmod_.factorize(m) : eigen_.factorize(m);
        return info() == Eigen::Success;
    }
    template <class Rhs>
    Eigen::Matrix<double, Eigen::Dynamic, Rhs::ColsAtCompileTime> solve(const Rhs& rhs) const {
        if (large_) return cholmod_.solve(rhs);
        return eigen_.solve(rhs);
    }

private:
    Eigen::ComputationInfo info() const { return large_ ? cholmod_.info() : eigen_.info(); }

    bool large_;
    Eigen::SimplicialLLT<SparseMatrix, Eigen::Lower, Eigen::AMDOrdering<int>> eigen_;
    Eigen::CholmodSimplicialLLT<SparseMatrix, Eigen::Lower> cholmod_;
};

constexpr std::uint32_t kNoIndex = 0xFFFFFFFFu;

bool is_set(CancelFlag cancel) { return cancel != nullptr && cancel->load(std::memory_order_relaxed); }

// The flag is read once per this many triangles or points.
bool is_set_every(CancelFlag cancel, std::size_t i, std::size_t stride) { return i % stride == 0 && is_set(cancel); }

constexpr std::size_t kTriangleStride = 256;
constexpr std::size_t kPointStride = 1024;

// A triangle in its own plane: corners (0, 0), (x1, 0), (x2, y2).
struct LocalFrame {
    float x1 = 0.0f;
    float x2 = 0.0f;
    float y2 = 0.0f;
};

float length(Vec3 a) { return std::sqrt(base::dot(a, a)); }

LocalFrame local_frame(Vec3 p0, Vec3 p1, Vec3 p2) {
    const Vec3 e1 = p1 - p0;
    const Vec3 e2 = p2 - p0;
    LocalFrame f;
    f.x1 = length(e1);
    f.x2 = base::dot(e2, e1) / f.x1;
    f.y2 = length(e2 - e1 * (f.x2 / f.x1));
    return f;
}

// Triangle frames square coordinate differences in f32: beyond this size
// they overflow, and the solve would write infinite or NaN UVs.
constexpr float kLargestCoordinate = 1e18f;

bool positions_are_usable(const PackIsland& island) {
    return std::all_of(island.vertex_positions.begin(), island.vertex_positions.end(), [](Vec3 p) {
        return std::abs(p.x) <= kLargestCoordinate && std::abs(p.y) <= kLargestCoordinate &&
               std::abs(p.z) <= kLargestCoordinate;
    });
}

std::array<std::uint32_t, 3> triangle_points(const PackIsland& island, std::size_t t) {
    const auto& c = island.corner_uv_vertices;
    return {c[3 * t], c[3 * t + 1], c[3 * t + 2]};
}

std::vector<std::uint32_t> outline_points(const PackIsland& island) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < island.vertex_on_cut.size(); ++i) {
        if (island.vertex_on_cut[i] == 1) out.push_back(static_cast<std::uint32_t>(i));
    }
    return out;
}

struct Pins {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    double distance = 1.0;
};

UnwrapResult<Pins> choose_pins(const PackIsland& island) {
    const auto outline = outline_points(island);
    if (outline.empty()) return std::unexpected(UnwrapErrorKind::UnwrapNoBoundaries);
    const auto pair = farthest_outline_pair(island.vertex_positions, outline);
    if (pair.size() < 2) return std::unexpected(UnwrapErrorKind::UnwrapNoBoundaries);
    Pins pins{pair[0], pair[1],
              static_cast<double>(length(island.vertex_positions[pair[1]] - island.vertex_positions[pair[0]]))};
    if (pins.distance <= 1e-10) pins.distance = 1.0;
    return pins;
}

// Stages 1 and 2: the conformal map with the pins at (0, 0) and (d, 0).
UnwrapResult<void> solve_lscm(PackIsland& island, const Pins& pins, CancelFlag cancel) {
    const std::size_t n = island.vertex_positions.size();
    std::vector<std::uint32_t> free_index(n, kNoIndex);
    std::uint32_t free_count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i != pins.first && i != pins.second) free_index[i] = free_count++;
    }
    if (free_count == 0) return std::unexpected(UnwrapErrorKind::SolverConstaintsFailure);
    const std::size_t triangles = island.corner_uv_vertices.size() / 3;
    if (island.corner_uv_vertices.size() < 3) return std::unexpected(UnwrapErrorKind::SolverConstaintsFailure);
    const auto pin_of = [&](std::uint32_t p) -> std::optional<std::array<double, 2>> {
        if (p == pins.first) return std::array<double, 2>{0.0, 0.0};
        if (p == pins.second) return std::array<double, 2>{pins.distance, 0.0};
        return std::nullopt;
    };

    std::vector<Triplet> triplets;
    triplets.reserve(12 * triangles);
    Eigen::VectorXd rhs = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(2 * triangles));
    for (std::size_t t = 0; t < triangles; ++t) {
        if (is_set_every(cancel, t, kTriangleStride)) return std::unexpected(UnwrapErrorKind::Cancelled);
        const auto pts = triangle_points(island, t);
        const auto& pos = island.vertex_positions;
        const LocalFrame f = local_frame(pos[pts[0]], pos[pts[1]], pos[pts[2]]);
        const double d = 2.0 * static_cast<double>(f.x1) * static_cast<double>(f.y2);
        if (f.x1 < 1e-10f || f.y2 < 1e-10f || d < 1e-20) continue;
        const double x1 = f.x1, x2 = f.x2, y2 = f.y2;
        // Rows scaled by 1/D (four times the area), as the energy is stated.
        const std::array<std::array<double, 2>, 3> coefficients{{
            {-y2 / d, (x2 - x1) / d},
            {y2 / d, -x2 / d},
            {0.0, x1 / d},
        }};
        const auto row = static_cast<Eigen::Index>(2 * t);
        for (std::size_t k = 0; k < 3; ++k) {
            const auto [a, b] = coefficients[k];
            if (const auto pin = pin_of(pts[k])) {
                rhs[row] -= a * (*pin)[0] + b * (*pin)[1];
                rhs[row + 1] -= b * (*pin)[0] - a * (*pin)[1];
                continue;
            }
            const auto col = static_cast<int>(2 * free_index[pts[k]]);
            triplets.emplace_back(static_cast<int>(row), col, a);
            triplets.emplace_back(static_cast<int>(row), col + 1, b);
            triplets.emplace_back(static_cast<int>(row + 1), col, b);
            triplets.emplace_back(static_cast<int>(row + 1), col + 1, -a);
        }
    }
    if (triplets.empty()) return std::unexpected(UnwrapErrorKind::SolverConstaintsFailure);
    if (is_set(cancel)) return std::unexpected(UnwrapErrorKind::Cancelled);

    SparseMatrix a(static_cast<Eigen::Index>(2 * triangles), static_cast<Eigen::Index>(2 * free_count));
    a.setFromTriplets(triplets.begin(), triplets.end());
    triplets = {};
    if (is_set(cancel)) return std::unexpected(UnwrapErrorKind::Cancelled);
    const SparseMatrix at = a.transpose();
    const SparseMatrix normal = at * a;
    const Eigen::VectorXd c = at * rhs;
    if (is_set(cancel)) return std::unexpected(UnwrapErrorKind::Cancelled);

    Cholesky cholesky(normal.rows());
    if (!cholesky.analyze(normal)) return std::unexpected(UnwrapErrorKind::SolverFactorizationFailure);
    if (is_set(cancel)) return std::unexpected(UnwrapErrorKind::Cancelled);
    if (!cholesky.factorize(normal)) return std::unexpected(UnwrapErrorKind::SolverQrBuildFailure);
    if (is_set(cancel)) return std::unexpected(UnwrapErrorKind::Cancelled);
    const Eigen::VectorXd x = cholesky.solve(c);
    if (is_set(cancel)) return std::unexpected(UnwrapErrorKind::Cancelled);

    island.vertex_uvs.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (is_set_every(cancel, i, kPointStride)) return std::unexpected(UnwrapErrorKind::Cancelled);
        if (const auto pin = pin_of(static_cast<std::uint32_t>(i))) {
            island.vertex_uvs[i] = {static_cast<float>((*pin)[0]), static_cast<float>((*pin)[1])};
        } else {
            const auto k = static_cast<Eigen::Index>(2 * free_index[i]);
            island.vertex_uvs[i] = {static_cast<float>(x[k]), static_cast<float>(x[k + 1])};
        }
    }
    return {};
}

// Stage 4 data per triangle: the inverse of its local frame, its local
// corners and the cotangent weights of the edges opposite each corner.
struct ArapTriangle {
    std::array<double, 4> inverse{};
    std::array<double, 6> corners{};
    std::array<double, 3> weights{};
    bool valid = false;
};

double clamped_cotangent(double numerator, double twice_area) {
    if (!(std::abs(twice_area) > 1e-20)) return 0.0;
    return std::clamp(numerator / std::abs(twice_area), -10000.0, 10000.0);
}

ArapTriangle arap_triangle(const PackIsland& island, std::size_t t) {
    const auto pts = triangle_points(island, t);
    const auto& pos = island.vertex_positions;
    const LocalFrame f = local_frame(pos[pts[0]], pos[pts[1]], pos[pts[2]]);
    const double x1 = f.x1, x2 = f.x2, y2 = f.y2;
    ArapTriangle out;
    if (x1 < 1e-10 || y2 < 1e-10) return out;
    const double a2 = x1 * y2;
    out.inverse = {y2 / a2, -x2 / a2, 0.0, x1 / a2};
    out.corners = {0.0, 0.0, x1, 0.0, x2, y2};
    out.weights = {clamped_cotangent(x1 * x2, a2), clamped_cotangent(-x1 * (x2 - x1), a2),
                   clamped_cotangent(-x2 * (x1 - x2) + y2 * y2, a2)};
    out.valid = true;
    return out;
}

// The edge opposite corner k, as corner indices.
constexpr std::array<std::array<int, 2>, 3> kOppositeEdge{{{1, 2}, {2, 0}, {0, 1}}};

UnwrapResult<void> solve_arap(PackIsland& island, std::uint64_t iterations, CancelFlag cancel) {
    const std::size_t n = island.vertex_uvs.size();
    const std::size_t triangles = island.corner_uv_vertices.size() / 3;
    std::vector<ArapTriangle> tris(triangles);
    for (std::size_t t = 0; t < triangles; ++t) {
        if (is_set_every(cancel, t, kTriangleStride)) return std::unexpected(UnwrapErrorKind::Cancelled);
        tris[t] = arap_triangle(island, t);
    }
    const auto outline = outline_points(island);
    if (outline.empty()) return std::unexpected(UnwrapErrorKind::UnwrapNoBoundaries);
    const auto pins = farthest_outline_pair(island.vertex_positions, outline);
    if (pins.empty()) return std::unexpected(UnwrapErrorKind::UnwrapNoBoundaries);
    const std::uint32_t p = pins[0];
    const double pu = island.vertex_uvs[p].x, pv = island.vertex_uvs[p].y;

    // Cotangent Laplacian with row and column p replaced by the pin.
    std::vector<Triplet> triplets;
    Eigen::MatrixXd base = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(n), 2);
    const auto add = [&](std::uint32_t i, std::uint32_t j, double w) {
        if (i == p) return;
        if (j == p) {
            base(i, 0) -= w * pu;
            base(i, 1) -= w * pv;
            return;
        }
        triplets.emplace_back(static_cast<int>(i), static_cast<int>(j), w);
    };
    for (std::size_t t = 0; t < triangles; ++t) {
        if (is_set_every(cancel, t, kTriangleStride)) return std::unexpected(UnwrapErrorKind::Cancelled);
        if (!tris[t].valid) continue;
        const auto pts = triangle_points(island, t);
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint32_t i = pts[kOppositeEdge[k][0]], j = pts[kOppositeEdge[k][1]];
            const double w = tris[t].weights[k];
            add(i, i, w);
            add(j, j, w);
            add(i, j, -w);
            add(j, i, -w);
        }
    }
    triplets.emplace_back(static_cast<int>(p), static_cast<int>(p), 1.0);
    SparseMatrix laplacian(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(n));
    laplacian.setFromTriplets(triplets.begin(), triplets.end());
    triplets = {};
    if (is_set(cancel)) return std::unexpected(UnwrapErrorKind::Cancelled);
    Cholesky cholesky(laplacian.rows());
    // A Laplacian that cannot be factorised (a vertex in no valid triangle)
    // leaves the conformal map standing.
    if (!cholesky.analyze(laplacian) || !cholesky.factorize(laplacian)) return {};

    Eigen::MatrixXd x(static_cast<Eigen::Index>(n), 2);
    for (std::size_t i = 0; i < n; ++i) {
        x(i, 0) = island.vertex_uvs[i].x;
        x(i, 1) = island.vertex_uvs[i].y;
    }
    x(p, 0) = pu;
    x(p, 1) = pv;
    std::vector<std::array<double, 4>> rotations(triangles);
    for (std::uint64_t it = 0; it < iterations; ++it) {
        if (is_set(cancel)) return std::unexpected(UnwrapErrorKind::Cancelled);
        // Local step: each triangle's best rotation to the current layout.
        for (std::size_t t = 0; t < triangles; ++t) {
            if (is_set_every(cancel, t, kTriangleStride)) return std::unexpected(UnwrapErrorKind::Cancelled);
            if (!tris[t].valid) {
                rotations[t] = {1.0, 0.0, 0.0, 1.0};
                continue;
            }
            const auto pts = triangle_points(island, t);
            const double du1 = x(pts[1], 0) - x(pts[0], 0), du2 = x(pts[2], 0) - x(pts[0], 0);
            const double dv1 = x(pts[1], 1) - x(pts[0], 1), dv2 = x(pts[2], 1) - x(pts[0], 1);
            const auto& m = tris[t].inverse;
            rotations[t] = closest_rotation_2x2(
                {du1 * m[0] + du2 * m[2], du1 * m[1] + du2 * m[3], dv1 * m[0] + dv2 * m[2], dv1 * m[1] + dv2 * m[3]});
        }
        // Global step: the layout closest to the rotated triangles.
        Eigen::MatrixXd r = base;
        for (std::size_t t = 0; t < triangles; ++t) {
            if (is_set_every(cancel, t, kTriangleStride)) return std::unexpected(UnwrapErrorKind::Cancelled);
            if (!tris[t].valid) continue;
            const auto pts = triangle_points(island, t);
            const auto& rot = rotations[t];
            const auto& local = tris[t].corners;
            for (std::size_t k = 0; k < 3; ++k) {
                const int a = kOppositeEdge[k][0], b = kOppositeEdge[k][1];
                const double w = tris[t].weights[k];
                const double ex = local[2 * a] - local[2 * b], ey = local[2 * a + 1] - local[2 * b + 1];
                const double gu = w * (rot[0] * ex + rot[1] * ey), gv = w * (rot[2] * ex + rot[3] * ey);
                const std::uint32_t i = pts[a], j = pts[b];
                if (i != p) {
                    r(i, 0) += gu;
                    r(i, 1) += gv;
                }
                if (j != p) {
                    r(j, 0) -= gu;
                    r(j, 1) -= gv;
                }
            }
        }
        r(p, 0) = pu;
        r(p, 1) = pv;
        x = cholesky.solve(r);
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (is_set_every(cancel, i, kPointStride)) return std::unexpected(UnwrapErrorKind::Cancelled);
        island.vertex_uvs[i] = {static_cast<float>(x(i, 0)), static_cast<float>(x(i, 1))};
    }
    return {};
}

// Stage 5: long side of the minimum-area bounding rectangle along v.
void orient_and_fit(PackIsland& island) {
    auto& uvs = island.vertex_uvs;
    const float theta = editmesh::convex_hull_orientation(uvs, false);
    if (theta != 0.0f && !uvs.empty()) {
        const auto centre = [&] {
            Vec2 lo = uvs[0], hi = uvs[0];
            for (const Vec2 q : uvs) {
                lo = {std::min(lo.x, q.x), std::min(lo.y, q.y)};
                hi = {std::max(hi.x, q.x), std::max(hi.y, q.y)};
            }
            return Vec2{(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f};
        };
        const Vec2 c = centre();
        const float cs = std::cos(theta), sn = std::sin(theta);
        for (Vec2& q : uvs) {
            const Vec2 d = q - c;
            q = {cs * d.x - sn * d.y, sn * d.x + cs * d.y};
        }
        const Vec2 shift = c - centre();
        for (Vec2& q : uvs) q = q + shift;
    }
    fit_uvs_to_unit_square(uvs);
}

}  // namespace

std::vector<std::uint32_t> farthest_outline_pair(std::span<const Vec3> positions,
                                                 std::span<const std::uint32_t> outline) {
    if (outline.empty()) return {};
    if (outline.size() == 1) return {outline[0]};
    float best = -1.0f;
    std::pair<std::uint32_t, std::uint32_t> pair{std::min(outline[0], outline[1]), std::max(outline[0], outline[1])};
    for (std::size_t i = 0; i < outline.size(); ++i) {
        for (std::size_t j = i + 1; j < outline.size(); ++j) {
            const Vec3 d = positions[outline[j]] - positions[outline[i]];
            const float d2 = base::dot(d, d);
            const std::pair<std::uint32_t, std::uint32_t> candidate{std::min(outline[i], outline[j]),
                                                                    std::max(outline[i], outline[j])};
            if (d2 > best || (d2 == best && candidate < pair)) {
                best = d2;
                pair = candidate;
            }
        }
    }
    if (best <= 0.0f) return {pair.first};
    return {pair.first, pair.second};
}

std::size_t count_flipped_triangles(const PackIsland& island) {
    const auto& corners = island.corner_uv_vertices;
    if (corners.size() < 3) return 0;
    std::size_t flipped = 0;
    for (std::size_t t = 0; t < corners.size() / 3; ++t) {
        const auto pts = triangle_points(island, t);
        const Vec2 a = island.vertex_uvs[pts[1]] - island.vertex_uvs[pts[0]];
        const Vec2 b = island.vertex_uvs[pts[2]] - island.vertex_uvs[pts[0]];
        if (a.x * b.y - a.y * b.x <= 0.0f) ++flipped;
    }
    return flipped;
}

void fit_uvs_to_unit_square(std::span<Vec2> uvs) {
    if (uvs.empty()) return;
    Vec2 lo = uvs[0], hi = uvs[0];
    for (const Vec2 q : uvs) {
        lo = {std::min(lo.x, q.x), std::min(lo.y, q.y)};
        hi = {std::max(hi.x, q.x), std::max(hi.y, q.y)};
    }
    const Vec2 e = hi - lo;
    const float extent = e.x > e.y ? e.x : e.y;
    const float s = extent > 1e-6f ? 1.0f / extent : 1.0f;
    for (Vec2& q : uvs) q = {(q.x - lo.x) * s * 0.9998f + 0.0001f, (q.y - lo.y) * s * 0.9998f + 0.0001f};
}

std::array<double, 4> closest_rotation_2x2(const std::array<double, 4>& j) {
    const auto [a, b, c, d] = j;
    const bool proper = a * d - b * c >= 0.0;
    const double x = proper ? a + d : a - d;
    const double y = proper ? c - b : c + b;
    const double e = std::sqrt(x * x + y * y);
    if (e < 1e-20) return {1.0, 0.0, 0.0, 1.0};
    return {x / e, -y / e, y / e, x / e};
}

UnwrapResult<void> solve_island_parameterization(PackIsland& island, std::uint64_t iterations, CancelFlag cancel) {
    if (is_set(cancel)) return std::unexpected(UnwrapErrorKind::Cancelled);
    if (!positions_are_usable(island)) return std::unexpected(UnwrapErrorKind::SolverMatrixBuildFailure);
    fan_triangulate_island(island);
    if (is_set(cancel)) return std::unexpected(UnwrapErrorKind::Cancelled);
    if (island.vertex_positions.size() < 3) return std::unexpected(UnwrapErrorKind::BrokenInputTopology);
    const auto pins = choose_pins(island);
    if (!pins) return std::unexpected(pins.error());
    if (auto lscm = solve_lscm(island, *pins, cancel); !lscm) return lscm;

    const std::size_t triangles = island.corner_uv_vertices.size() / 3;
    if (2 * count_flipped_triangles(island) > triangles && !island.vertex_uvs.empty()) {
        for (Vec2& q : island.vertex_uvs) q.y = -q.y;
    }
    fit_uvs_to_unit_square(island.vertex_uvs);

    if (iterations > 0) {
        if (is_set(cancel)) return std::unexpected(UnwrapErrorKind::Cancelled);
        if (island.vertex_uvs.size() >= 3 && island.corner_uv_vertices.size() >= 3) {
            if (auto arap = solve_arap(island, iterations, cancel); !arap) return arap;
        }
    }
    if (is_set(cancel)) return std::unexpected(UnwrapErrorKind::Cancelled);
    orient_and_fit(island);
    return {};
}

UnwrapResult<void> unwrap_island(PackIsland& island, std::uint64_t iterations, bool rectangular_grids,
                                 CancelFlag cancel) {
    if (is_set(cancel)) return std::unexpected(UnwrapErrorKind::Cancelled);
    std::optional<IslandGrid> grid;
    if (rectangular_grids) grid = detect_island_grid(island);
    // The solver triangulates the faces; the grid layout needs the quads.
    std::optional<PackIsland> quads;
    if (grid) {
        quads.emplace();
        quads->face_sizes = island.face_sizes;
        quads->corner_uv_vertices = island.corner_uv_vertices;
        quads->corner_halfedges = island.corner_halfedges;
        quads->corner_edge_cut = island.corner_edge_cut;
    }
    const auto solved = solve_island_parameterization(island, iterations, cancel);
    if (quads) {
        island.face_sizes = std::move(quads->face_sizes);
        island.corner_uv_vertices = std::move(quads->corner_uv_vertices);
        island.corner_halfedges = std::move(quads->corner_halfedges);
        island.corner_edge_cut = std::move(quads->corner_edge_cut);
    }
    if (!solved) return solved;
    if (is_set(cancel)) return std::unexpected(UnwrapErrorKind::Cancelled);
    // When the layout fails the solved UVs stay.
    if (grid) layout_island_grid(*grid, island);
    return {};
}

}  // namespace tv::uv
