// The island parameterisation solver: LSCM through its normal equations,
// then ARAP local/global iterations on a cotangent Laplacian factorised once.
// The conformal energy is written over complex UVs (u + iv), which halves
// the unknowns of its normal equations and makes their factorisation several
// times cheaper than the real system of twice the size. The Laplacian's
// factorisation takes the conformal system's elimination order (both live
// on the island's graph) and runs beside the conformal one on the pool.
//
// Stages of solve_island_parameterization, each writing the island's UVs:
//   0 triangulate, pick pins     2 LSCM solve          4 ARAP
//   1 LSCM rows                  3 mirror and fit      5 orient and fit

#include "uv/island_solver.h"

#include <tbb/parallel_invoke.h>

#include <Eigen/SparseCore>
#include <algorithm>
#include <cmath>
#include <complex>
#include <optional>
#include <unordered_map>

#include "base/vec_length.h"
#include "editmesh/geometry.h"
#include "uv/flat_triangle.h"
#include "uv/internal/loose_points.h"
#include "uv/internal/sparse_cholesky.h"
#include "uv/island_grid.h"
#include "uv/island_topology.h"

namespace tv::uv {

using editmesh::Vec2;
using editmesh::Vec3;

namespace {

using Complex = std::complex<double>;
using SparseMatrix = Eigen::SparseMatrix<double>;
using ComplexMatrix = Eigen::SparseMatrix<Complex>;

constexpr std::uint32_t kNoIndex = 0xFFFFFFFFu;

// The share of an island's surface whose loss makes the layout a failure.
constexpr double kCollapsedShare = 0.01;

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


LocalFrame local_frame(Vec3 p0, Vec3 p1, Vec3 p2) {
    const Vec3 e1 = p1 - p0;
    const Vec3 e2 = p2 - p0;
    LocalFrame f;
    f.x1 = base::vector_length(e1);
    f.x2 = base::dot(e2, e1) / f.x1;
    f.y2 = base::vector_length(e2 - e1 * (f.x2 / f.x1));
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

// The pins: the outline points farthest apart that the solve weighs.
UnwrapResult<Pins> choose_pins(const PackIsland& island, std::span<const std::uint8_t> loose) {
    auto outline = outline_points(island);
    std::erase_if(outline, [&](std::uint32_t p) { return loose[p] != 0; });
    if (outline.empty()) return std::unexpected(UnwrapErrorKind::UnwrapNoBoundaries);
    const auto pair = farthest_outline_pair(island.vertex_positions, outline);
    if (pair.size() < 2) return std::unexpected(UnwrapErrorKind::UnwrapNoBoundaries);
    Pins pins{pair[0], pair[1],
              static_cast<double>(base::vector_length(island.vertex_positions[pair[1]] - island.vertex_positions[pair[0]]))};
    if (pins.distance <= 1e-10) pins.distance = 1.0;
    return pins;
}

std::optional<Complex> pin_uv(const Pins& pins, std::uint32_t p) {
    if (p == pins.first) return Complex{0.0, 0.0};
    if (p == pins.second) return Complex{pins.distance, 0.0};
    return std::nullopt;
}

// Stage 1: the normal equations of the conformal energy over the free
// points, with the pins at (0, 0) and (d, 0). A triangle adds
// |c0 z0 + c1 z1 + c2 z2|² for complex UVs z = u + iv.
struct ConformalSystem {
    ComplexMatrix lower;  // lower triangle of the Hermitian matrix
    Eigen::VectorXcd rhs;
    std::vector<std::uint32_t> free_index;   // per point; kNoIndex for a pin
    std::vector<std::uint32_t> free_points;  // per free index, its point
    std::vector<std::uint32_t> triangles;    // the triangles that add to it
};

// Adds one triangle's coefficients to the lower triangle and the right-hand side.
void add_conformal_triangle(ConformalSystem& system, std::vector<Eigen::Triplet<Complex>>& triplets,
                            const std::array<std::uint32_t, 3>& pts, const std::array<Complex, 3>& c,
                            const Pins& pins) {
    Complex pinned{0.0, 0.0};
    for (std::size_t k = 0; k < 3; ++k) {
        if (const auto pin = pin_uv(pins, pts[k])) pinned += c[k] * *pin;
    }
    for (std::size_t k = 0; k < 3; ++k) {
        const std::uint32_t row = system.free_index[pts[k]];
        if (row == kNoIndex) continue;
        system.rhs[row] -= std::conj(c[k]) * pinned;
        // |c|² exactly: CHOLMOD refuses a diagonal with any imaginary part.
        triplets.emplace_back(static_cast<int>(row), static_cast<int>(row), Complex{std::norm(c[k]), 0.0});
        for (std::size_t l = 0; l < 3; ++l) {
            const std::uint32_t col = system.free_index[pts[l]];
            if (l == k || col == kNoIndex || col >= row) continue;
            triplets.emplace_back(static_cast<int>(row), static_cast<int>(col), std::conj(c[k]) * c[l]);
        }
    }
}

// Whether the conformal stage weighs the triangle. A flat one's f32 frame
// keeps a height of rounding noise, which the 1/D scale would turn into a
// weight that outweighs the whole island.
bool carries_shape(const PackIsland& island, const std::array<std::uint32_t, 3>& pts) {
    const auto& pos = island.vertex_positions;
    const LocalFrame f = local_frame(pos[pts[0]], pos[pts[1]], pos[pts[2]]);
    const double d = 2.0 * static_cast<double>(f.x1) * static_cast<double>(f.y2);
    if (f.x1 < 1e-10f || f.y2 < 1e-10f || d < 1e-20) return false;
    return !is_flat_triangle(pos[pts[0]], pos[pts[1]], pos[pts[2]]);
}

UnwrapResult<ConformalSystem> build_conformal_system(const PackIsland& island, const Pins& pins,
                                                     std::span<const std::uint8_t> loose, CancelFlag cancel) {
    const std::size_t n = island.vertex_positions.size();
    ConformalSystem system;
    system.free_index.assign(n, kNoIndex);
    for (std::uint32_t i = 0; i < n; ++i) {
        if (i == pins.first || i == pins.second || loose[i]) continue;
        system.free_index[i] = static_cast<std::uint32_t>(system.free_points.size());
        system.free_points.push_back(i);
    }
    if (system.free_points.empty()) return std::unexpected(UnwrapErrorKind::SolverConstaintsFailure);
    if (island.corner_uv_vertices.size() < 3) return std::unexpected(UnwrapErrorKind::SolverConstaintsFailure);
    const auto free_count = static_cast<Eigen::Index>(system.free_points.size());
    system.rhs = Eigen::VectorXcd::Zero(free_count);
    const std::size_t triangles = island.corner_uv_vertices.size() / 3;
    std::vector<Eigen::Triplet<Complex>> triplets;
    triplets.reserve(6 * triangles);
    for (std::size_t t = 0; t < triangles; ++t) {
        if (is_set_every(cancel, t, kTriangleStride)) return std::unexpected(UnwrapErrorKind::Cancelled);
        const auto pts = triangle_points(island, t);
        if (!carries_shape(island, pts)) continue;
        const auto& pos = island.vertex_positions;
        const LocalFrame f = local_frame(pos[pts[0]], pos[pts[1]], pos[pts[2]]);
        const double d = 2.0 * static_cast<double>(f.x1) * static_cast<double>(f.y2);
        system.triangles.push_back(static_cast<std::uint32_t>(t));
        const double x1 = f.x1, x2 = f.x2, y2 = f.y2;
        // Scaled by 1/D (four times the area), as the energy is stated.
        const std::array<Complex, 3> c{Complex{-y2 / d, -(x2 - x1) / d}, Complex{y2 / d, x2 / d},
                                       Complex{0.0, -x1 / d}};
        add_conformal_triangle(system, triplets, pts, c, pins);
    }
    if (triplets.empty()) return std::unexpected(UnwrapErrorKind::SolverConstaintsFailure);
    if (is_set(cancel)) return std::unexpected(UnwrapErrorKind::Cancelled);
    system.lower.resize(free_count, free_count);
    system.lower.setFromTriplets(triplets.begin(), triplets.end());
    return system;
}

// Whether the conformal system can have one solution: every free point in
// a triangle that the kept triangles join, corner to corner, to both pins.
// A piece that nothing but triangles of no area holds to the pinned rest
// turns and scales freely (the same shape with corners exactly on their
// lines leaves the factorisation a zero pivot); with the noise of f32
// corners it gets a pivot of rounding noise instead, and collapses.
bool conformal_system_is_determined(const PackIsland& island, const ConformalSystem& system, const Pins& pins) {
    const std::size_t n = island.vertex_positions.size();
    std::vector<std::uint32_t> parent(n);
    for (std::uint32_t i = 0; i < n; ++i) parent[i] = i;
    const auto root = [&](std::uint32_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    };
    std::vector<std::uint8_t> in_triangle(n, 0);
    for (const std::uint32_t t : system.triangles) {
        const auto pts = triangle_points(island, t);
        for (const std::uint32_t p : pts) in_triangle[p] = 1;
        parent[root(pts[1])] = root(pts[0]);
        parent[root(pts[2])] = root(pts[0]);
    }
    const std::uint32_t pinned = root(pins.first);
    if (root(pins.second) != pinned) return false;
    return std::all_of(system.free_points.begin(), system.free_points.end(),
                       [&](std::uint32_t p) { return in_triangle[p] != 0 && root(p) == pinned; });
}

// Whether the layout lost a share of the island: part of its surface laid
// into UV points or lines, or UVs that are not finite.
bool layout_collapsed(const PackIsland& island) {
    const auto& pos = island.vertex_positions;
    const auto& uvs = island.vertex_uvs;
    std::vector<std::array<double, 2>> areas;  // per triangle with an area: 3D, UV
    double surface = 0.0, uv_area = 0.0;
    for (std::size_t t = 0; t < island.corner_uv_vertices.size() / 3; ++t) {
        const auto pts = triangle_points(island, t);
        if (is_flat_triangle(pos[pts[0]], pos[pts[1]], pos[pts[2]])) continue;
        const Vec3 n = base::cross(pos[pts[1]] - pos[pts[0]], pos[pts[2]] - pos[pts[0]]);
        const Vec2 a = uvs[pts[1]] - uvs[pts[0]], b = uvs[pts[2]] - uvs[pts[0]];
        const double in_uv = std::abs(double{a.x} * b.y - double{a.y} * b.x);
        if (!std::isfinite(in_uv)) return true;
        areas.push_back({static_cast<double>(base::vector_length(n)), in_uv});
        surface += areas.back()[0];
        uv_area += in_uv;
    }
    if (!(surface > 0.0)) return false;
    if (!(uv_area > 0.0)) return true;
    // Shrunk a millionfold against the island's own scale: no flattening
    // of a surface does that to a triangle.
    const double scale = uv_area / surface;
    double lost = 0.0;
    for (const auto& [in_3d, in_uv] : areas) lost += in_uv < 1e-6 * scale * in_3d ? in_3d : 0.0;
    return lost > kCollapsedShare * surface;
}

// Stage 2: the solved map written as the island's UVs.
UnwrapResult<void> write_conformal_uvs(PackIsland& island, const ConformalSystem& system, const Pins& pins,
                                       const Eigen::MatrixXcd& z, CancelFlag cancel) {
    const std::size_t n = island.vertex_positions.size();
    island.vertex_uvs.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        if (is_set_every(cancel, i, kPointStride)) return std::unexpected(UnwrapErrorKind::Cancelled);
        const auto pin = pin_uv(pins, i);
        // A loose point is laid after the solve.
        const Complex uv = pin ? *pin : system.free_index[i] == kNoIndex ? Complex{} : z(system.free_index[i], 0);
        island.vertex_uvs[i] = {static_cast<float>(uv.real()), static_cast<float>(uv.imag())};
    }
    return {};
}

// The conformal system's elimination order for every point: the points it
// leaves out go last, the pins after the loose ones. Empty when it has none.
std::vector<int> point_ordering(const ConformalSystem& system, std::span<const int> free_ordering,
                                const Pins& pins) {
    if (free_ordering.empty()) return {};
    std::vector<int> out;
    out.reserve(free_ordering.size() + 2);
    for (const int k : free_ordering) out.push_back(static_cast<int>(system.free_points[static_cast<std::size_t>(k)]));
    // Loose points, which it leaves out too, alone in their rows.
    for (std::uint32_t i = 0; i < system.free_index.size(); ++i)
        if (system.free_index[i] == kNoIndex && i != pins.first && i != pins.second) out.push_back(static_cast<int>(i));
    out.push_back(static_cast<int>(pins.first));
    out.push_back(static_cast<int>(pins.second));
    return out;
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
    if (x1 < 1e-10 || y2 < 1e-10 || is_flat_triangle(pos[pts[0]], pos[pts[1]], pos[pts[2]])) return out;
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

// Stage 4's system: the cotangent Laplacian with the pin's row and column
// replaced by the identity; the column's entries move to the right-hand side.
struct ArapSystem {
    std::vector<ArapTriangle> triangles;
    SparseMatrix lower;
    Eigen::VectorXd pin_column;
    std::uint32_t pin = 0;
};

UnwrapResult<ArapSystem> build_arap_system(const PackIsland& island, std::uint32_t pin,
                                           std::span<const std::uint8_t> loose, CancelFlag cancel) {
    const std::size_t n = island.vertex_positions.size();
    const std::size_t triangles = island.corner_uv_vertices.size() / 3;
    ArapSystem system;
    system.pin = pin;
    system.triangles.resize(triangles);
    system.pin_column = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(n));
    std::vector<Eigen::Triplet<double>> triplets;
    const auto add = [&](std::uint32_t i, std::uint32_t j, double w) {
        if (i == pin) return;
        if (j == pin) {
            system.pin_column[i] += w;
        } else if (j <= i) {
            triplets.emplace_back(static_cast<int>(i), static_cast<int>(j), w);
        }
    };
    for (std::size_t t = 0; t < triangles; ++t) {
        if (is_set_every(cancel, t, kTriangleStride)) return std::unexpected(UnwrapErrorKind::Cancelled);
        system.triangles[t] = arap_triangle(island, t);
        if (!system.triangles[t].valid) continue;
        const auto pts = triangle_points(island, t);
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint32_t i = pts[kOppositeEdge[k][0]], j = pts[kOppositeEdge[k][1]];
            const double w = system.triangles[t].weights[k];
            add(i, i, w);
            add(j, j, w);
            add(i, j, -w);
            add(j, i, -w);
        }
    }
    triplets.emplace_back(static_cast<int>(pin), static_cast<int>(pin), 1.0);
    // A loose point is in no valid triangle: its row holds it at zero, and
    // it is laid again afterwards.
    for (std::uint32_t i = 0; i < n; ++i)
        if (loose[i] && i != pin) triplets.emplace_back(static_cast<int>(i), static_cast<int>(i), 1.0);
    if (is_set(cancel)) return std::unexpected(UnwrapErrorKind::Cancelled);
    system.lower.resize(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(n));
    system.lower.setFromTriplets(triplets.begin(), triplets.end());
    return system;
}

// Each valid triangle's rotation closest to its map onto the current layout.
UnwrapResult<void> arap_local_step(const PackIsland& island, const ArapSystem& system, const Eigen::MatrixXd& x,
                                   std::vector<std::array<double, 4>>& rotations, CancelFlag cancel) {
    for (std::size_t t = 0; t < system.triangles.size(); ++t) {
        if (is_set_every(cancel, t, kTriangleStride)) return std::unexpected(UnwrapErrorKind::Cancelled);
        if (!system.triangles[t].valid) {
            rotations[t] = {1.0, 0.0, 0.0, 1.0};
            continue;
        }
        const auto pts = triangle_points(island, t);
        const double du1 = x(pts[1], 0) - x(pts[0], 0), du2 = x(pts[2], 0) - x(pts[0], 0);
        const double dv1 = x(pts[1], 1) - x(pts[0], 1), dv2 = x(pts[2], 1) - x(pts[0], 1);
        const auto& m = system.triangles[t].inverse;
        rotations[t] = closest_rotation_2x2(
            {du1 * m[0] + du2 * m[2], du1 * m[1] + du2 * m[3], dv1 * m[0] + dv2 * m[2], dv1 * m[1] + dv2 * m[3]});
    }
    return {};
}

// The right-hand side of the layout closest to the rotated triangles; `r`
// starts as the pin's share.
UnwrapResult<void> arap_global_rhs(const PackIsland& island, const ArapSystem& system,
                                   const std::vector<std::array<double, 4>>& rotations, Eigen::MatrixXd& r,
                                   CancelFlag cancel) {
    const std::uint32_t p = system.pin;
    for (std::size_t t = 0; t < system.triangles.size(); ++t) {
        if (is_set_every(cancel, t, kTriangleStride)) return std::unexpected(UnwrapErrorKind::Cancelled);
        const ArapTriangle& tri = system.triangles[t];
        if (!tri.valid) continue;
        const auto pts = triangle_points(island, t);
        const auto& rot = rotations[t];
        for (std::size_t k = 0; k < 3; ++k) {
            const int a = kOppositeEdge[k][0], b = kOppositeEdge[k][1];
            const double w = tri.weights[k];
            const double ex = tri.corners[2 * a] - tri.corners[2 * b];
            const double ey = tri.corners[2 * a + 1] - tri.corners[2 * b + 1];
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
    return {};
}

// Stage 4: local/global iterations from the current UVs, the pin held.
UnwrapResult<void> solve_arap(PackIsland& island, const ArapSystem& system, SparseCholesky<double>& laplacian,
                              std::uint64_t iterations, CancelFlag cancel) {
    const auto n = static_cast<Eigen::Index>(island.vertex_uvs.size());
    const std::uint32_t p = system.pin;
    const double pu = island.vertex_uvs[p].x, pv = island.vertex_uvs[p].y;
    Eigen::MatrixXd base(n, 2);
    base.col(0) = -pu * system.pin_column;
    base.col(1) = -pv * system.pin_column;
    Eigen::MatrixXd x(n, 2);
    for (Eigen::Index i = 0; i < n; ++i) {
        x(i, 0) = island.vertex_uvs[static_cast<std::size_t>(i)].x;
        x(i, 1) = island.vertex_uvs[static_cast<std::size_t>(i)].y;
    }
    std::vector<std::array<double, 4>> rotations(system.triangles.size());
    for (std::uint64_t it = 0; it < iterations; ++it) {
        if (is_set(cancel)) return std::unexpected(UnwrapErrorKind::Cancelled);
        if (auto local = arap_local_step(island, system, x, rotations, cancel); !local) return local;
        Eigen::MatrixXd r = base;
        if (auto global = arap_global_rhs(island, system, rotations, r, cancel); !global) return global;
        r(p, 0) = pu;
        r(p, 1) = pv;
        auto solved = laplacian.solve(r);
        if (!solved) break;  // the layout of the last iteration stands
        x = std::move(*solved);
    }
    for (Eigen::Index i = 0; i < n; ++i) {
        if (is_set_every(cancel, static_cast<std::size_t>(i), kPointStride)) {
            return std::unexpected(UnwrapErrorKind::Cancelled);
        }
        island.vertex_uvs[static_cast<std::size_t>(i)] = {static_cast<float>(x(i, 0)), static_cast<float>(x(i, 1))};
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

std::array<double, 3> difference(Vec3 a, Vec3 b) {
    return {double{a.x} - b.x, double{a.y} - b.y, double{a.z} - b.z};
}

// An island whose triangles all are flat (a sliver strip cut off on its
// own, such as a CAD model's hair-thin bevel) leaves the conformal stage
// nothing to solve, yet has a shape of its own: its points laid into the
// plane of its summed normals. None when that plane is undefined or folds
// a triangle: the strip bends too much to lie flat unsolved.
UnwrapResult<void> lay_out_flat_island(PackIsland& island) {
    const auto& pos = island.vertex_positions;
    const std::size_t triangles = island.corner_uv_vertices.size() / 3;
    std::array<double, 3> normal{0.0, 0.0, 0.0};
    std::array<double, 3> along{0.0, 0.0, 0.0};
    double longest = 0.0;
    for (std::size_t t = 0; t < triangles; ++t) {
        const auto pts = triangle_points(island, t);
        const std::array<double, 3> e1 = difference(pos[pts[1]], pos[pts[0]]);
        const std::array<double, 3> e2 = difference(pos[pts[2]], pos[pts[0]]);
        normal[0] += e1[1] * e2[2] - e1[2] * e2[1];
        normal[1] += e1[2] * e2[0] - e1[0] * e2[2];
        normal[2] += e1[0] * e2[1] - e1[1] * e2[0];
        const double length = e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2];
        if (length > longest) longest = length, along = e1;
    }
    const auto dot = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    };
    const double n2 = dot(normal, normal);
    if (!(n2 > 0.0) || !(longest > 0.0)) return std::unexpected(UnwrapErrorKind::SolverConstaintsFailure);
    // u along the longest edge in the plane, v = n × u.
    const double lift = dot(along, normal) / n2;
    std::array<double, 3> u{along[0] - lift * normal[0], along[1] - lift * normal[1], along[2] - lift * normal[2]};
    const double n = std::sqrt(n2), u_length = std::sqrt(dot(u, u));
    if (!(u_length > 0.0)) return std::unexpected(UnwrapErrorKind::SolverConstaintsFailure);
    for (double& c : u) c /= u_length;
    const std::array<double, 3> v{(normal[1] * u[2] - normal[2] * u[1]) / n, (normal[2] * u[0] - normal[0] * u[2]) / n,
                                  (normal[0] * u[1] - normal[1] * u[0]) / n};
    island.vertex_uvs.resize(pos.size());
    for (std::size_t i = 0; i < pos.size(); ++i) {
        const std::array<double, 3> d = difference(pos[i], pos[0]);
        island.vertex_uvs[i] = {static_cast<float>(dot(d, u)), static_cast<float>(dot(d, v))};
    }
    orient_and_fit(island);
    if (count_flipped_triangles(island) > 0) return std::unexpected(UnwrapErrorKind::SolverConstaintsFailure);
    return {};
}

// Per point: whether no triangle the solve weighs holds it.
std::vector<std::uint8_t> loose_points(const PackIsland& island) {
    std::vector<std::uint8_t> loose(island.vertex_positions.size(), 1);
    for (std::size_t t = 0; t < island.corner_uv_vertices.size() / 3; ++t) {
        const auto pts = triangle_points(island, t);
        if (carries_shape(island, pts))
            for (const std::uint32_t p : pts) loose[p] = 0;
    }
    return loose;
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
    const std::vector<std::uint8_t> loose = loose_points(island);
    if (std::all_of(loose.begin(), loose.end(), [](std::uint8_t l) { return l != 0; })) {
        const auto outline = choose_pins(island, std::vector<std::uint8_t>(loose.size(), 0));
        return outline ? lay_out_flat_island(island) : std::unexpected(outline.error());
    }
    const auto pins = choose_pins(island, loose);
    if (!pins) return std::unexpected(pins.error());
    auto conformal = build_conformal_system(island, *pins, loose, cancel);
    if (!conformal) return std::unexpected(conformal.error());
    if (!conformal_system_is_determined(island, *conformal, *pins)) {
        return std::unexpected(UnwrapErrorKind::SolverQrBuildFailure);
    }
    std::optional<ArapSystem> arap;
    if (iterations > 0) {
        auto built = build_arap_system(island, pins->first, loose, cancel);
        if (!built) return std::unexpected(built.error());
        arap = std::move(*built);
    }

    SparseCholesky<Complex> conformal_factor;
    if (!conformal_factor.analyze(conformal->lower)) {
        return std::unexpected(UnwrapErrorKind::SolverFactorizationFailure);
    }
    if (is_set(cancel)) return std::unexpected(UnwrapErrorKind::Cancelled);
    // The Laplacian is factorised beside the conformal system; one that
    // cannot be (a point in no valid triangle) leaves the conformal map
    // standing.
    std::optional<SparseCholesky<double>> laplacian;
    const auto ordering = point_ordering(*conformal, conformal_factor.ordering(), *pins);
    bool conformal_factorized = false, laplacian_factorized = false;
    tbb::parallel_invoke([&] { conformal_factorized = conformal_factor.factorize(conformal->lower); },
                         [&] {
                             if (!arap) return;
                             laplacian.emplace();
                             laplacian_factorized = laplacian->analyze(arap->lower, ordering) &&
                                                    laplacian->factorize(arap->lower);
                         });
    if (is_set(cancel)) return std::unexpected(UnwrapErrorKind::Cancelled);
    if (!conformal_factorized) return std::unexpected(UnwrapErrorKind::SolverQrBuildFailure);
    const auto z = conformal_factor.solve(conformal->rhs);
    if (!z) return std::unexpected(UnwrapErrorKind::SolverFactorizationFailure);
    if (auto written = write_conformal_uvs(island, *conformal, *pins, *z, cancel); !written) return written;

    const std::size_t triangles = island.corner_uv_vertices.size() / 3;
    if (2 * count_flipped_triangles(island) > triangles && !island.vertex_uvs.empty()) {
        for (Vec2& q : island.vertex_uvs) q.y = -q.y;
    }
    if (!lay_loose_points(island, loose)) return std::unexpected(UnwrapErrorKind::SolverQrBuildFailure);
    fit_uvs_to_unit_square(island.vertex_uvs);

    if (arap && laplacian_factorized) {
        if (is_set(cancel)) return std::unexpected(UnwrapErrorKind::Cancelled);
        if (auto solved = solve_arap(island, *arap, *laplacian, iterations, cancel); !solved) return solved;
        lay_loose_points(island, loose);
    }
    if (is_set(cancel)) return std::unexpected(UnwrapErrorKind::Cancelled);
    orient_and_fit(island);
    // What the pivots let through: a system singular but for rounding.
    if (layout_collapsed(island)) return std::unexpected(UnwrapErrorKind::SolverQrBuildFailure);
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
