// Where a detected grid goes: its width-to-height ratio from the 3D shape,
// its area and centre from the current UVs, and the quarter turn (and
// mirror) that stays closest to the current UVs.

#include <array>
#include <cmath>
#include <limits>

#include "uv/island_grid.h"

namespace tv::uv {

namespace {

struct D2 {
    double u = 0.0;
    double v = 0.0;
};
struct D3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

D2 to_d2(editmesh::Vec2 p) { return {p.x, p.y}; }
D3 to_d3(editmesh::Vec3 p) { return {p.x, p.y, p.z}; }
D2 sub(D2 a, D2 b) { return {a.u - b.u, a.v - b.v}; }
D3 sub(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 lin(D3 a, double s, D3 b, double t) { return {a.x * s + b.x * t, a.y * s + b.y * t, a.z * s + b.z * t}; }
double cross(D2 a, D2 b) { return a.u * b.v - a.v * b.u; }
double norm2(D3 a) { return a.x * a.x + a.y * a.y + a.z * a.z; }
D3 cross(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// Sums over the grid's triangles of the map from grid coordinates to the
// surface (derivatives Pu, Pv, area A) and of the current UV layout.
struct ShapeSums {
    double m = 0.0;   // grid orientation
    double f = 0.0;   // 3D area
    double su = 0.0;  // Σ A·|Pu|²
    double sv = 0.0;
    double tu = 0.0;  // Σ A·|Pu|² / |Pu × Pv|²
    double tv = 0.0;
    double c = 0.0;  // current UV orientation
    double uv_area = 0.0;
};

bool add_triangle(const PackIsland& island, std::span<const editmesh::Vec2> g, std::uint32_t a, std::uint32_t p,
                  std::uint32_t q, ShapeSums& s) {
    const D2 n = sub(to_d2(g[p]), to_d2(g[a]));
    const D2 d = sub(to_d2(g[q]), to_d2(g[a]));
    const double m = cross(n, d);
    if (m == 0.0) return false;
    const D3 pa = to_d3(island.vertex_positions[a]);
    const D3 ep = sub(to_d3(island.vertex_positions[p]), pa);
    const D3 eq = sub(to_d3(island.vertex_positions[q]), pa);
    const D3 pu = lin(ep, d.v / m, eq, -n.v / m);
    const D3 pv = lin(eq, n.u / m, ep, -d.u / m);
    const double x = norm2(cross(pu, pv));
    if (!(x > 0.0) || !std::isfinite(x)) return false;
    const double area = std::abs(m) / 2.0 * std::sqrt(x);
    const D2 ua = to_d2(island.vertex_uvs[a]);
    const double c = cross(sub(to_d2(island.vertex_uvs[p]), ua), sub(to_d2(island.vertex_uvs[q]), ua));
    s.m += m;
    s.f += area;
    s.su += area * norm2(pu);
    s.sv += area * norm2(pv);
    s.tu += area * norm2(pu) / x;
    s.tv += area * norm2(pv) / x;
    s.c += c;
    s.uv_area += std::abs(c) / 2.0;
    return true;
}

}  // namespace

std::optional<GridPlacement> fit_grid_placement(const PackIsland& island, std::span<const editmesh::Vec2> grid_uv) {
    const std::size_t points = grid_uv.size();
    if (island.vertex_positions.size() != points) return std::nullopt;
    D2 sum;
    for (const editmesh::Vec2 uv : island.vertex_uvs) {
        if (!std::isfinite(uv.x) || !std::isfinite(uv.y)) return std::nullopt;
        sum.u += uv.x;
        sum.v += uv.y;
    }

    ShapeSums s;
    const auto& corners = island.corner_uv_vertices;
    for (std::size_t f = 0; 4 * f + 3 < corners.size(); ++f) {
        const std::uint32_t a = corners[4 * f], b = corners[4 * f + 1], c = corners[4 * f + 2], d = corners[4 * f + 3];
        if (!add_triangle(island, grid_uv, a, b, c, s) || !add_triangle(island, grid_uv, a, c, d, s)) {
            return std::nullopt;
        }
    }
    const double mirror = s.m * s.c < 0.0 ? -1.0 : 1.0;
    if (!(s.f > 0.0) || !std::isfinite(s.f)) return std::nullopt;

    // The ratio a/b of the a × b scaling of the unit grid (a·b = F) that
    // minimises Σ A·(|J|² + |J⁻¹|²).
    const double ratio = std::sqrt((s.f * s.tu + s.su / s.f) / (s.f * s.tv + s.sv / s.f));
    const double area = s.uv_area > 0.0 ? s.uv_area : 1.0;
    const double w = std::sqrt(area * ratio);
    const double h = std::sqrt(area / ratio);
    if (!std::isfinite(w) || !std::isfinite(h) || area * ratio == 0.0 || area / ratio == 0.0) return std::nullopt;

    GridPlacement out;
    out.centre[0] = sum.u / static_cast<double>(points);
    out.centre[1] = sum.v / static_cast<double>(points);

    double dudu = 0, dvdv = 0, duju = 0, dvjv = 0, dvju = 0, dujv = 0;
    const std::size_t n = std::min(island.vertex_uvs.size(), points);
    for (std::size_t i = 0; i < n; ++i) {
        const double du = static_cast<double>(grid_uv[i].x) - 0.5, dv = static_cast<double>(grid_uv[i].y) - 0.5;
        const double ju = island.vertex_uvs[i].x - out.centre[0], jv = island.vertex_uvs[i].y - out.centre[1];
        dudu += du * du;
        dvdv += dv * dv;
        duju += du * ju;
        dvjv += dv * jv;
        dvju += dv * ju;
        dujv += du * jv;
    }

    // The four quarter turns; maximising the score minimises the squared
    // distance between the placed grid and the current UVs (the axes are
    // orthogonal, so no cross term).
    const double gh = mirror * h;
    const std::array<std::array<double, 4>, 4> candidates{{
        {-w, 0.0, 0.0, -gh},
        {w, 0.0, 0.0, gh},
        {0.0, -w, gh, 0.0},
        {0.0, w, -gh, 0.0},
    }};
    double best = -std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        const auto& [ux, uy, vx, vy] = candidates[k];
        const double fit = ux * duju + uy * dujv + vx * dvju + vy * dvjv;
        const double spread = (ux * ux + uy * uy) * dudu + (vx * vx + vy * vy) * dvdv;
        const double score = 2.0 * fit - spread;
        const bool take =
            k == 0 ? !(std::isnan(score) || score == -std::numeric_limits<double>::infinity()) : score > best;
        if (take) {
            best = score;
            out.axis_u[0] = ux;
            out.axis_u[1] = uy;
            out.axis_v[0] = vx;
            out.axis_v[1] = vy;
        }
    }
    return out;
}

}  // namespace tv::uv
