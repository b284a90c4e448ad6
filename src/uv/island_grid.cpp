// Quad-grid detection and the grid walk that gives every island vertex its
// grid coordinates. Grid lines are followed across inner vertices (four
// edges: the opposite edge continues the line) and along the outline;
// corners (outline vertices of two edges) end them.

#include "uv/island_grid.h"

#include <cmath>
#include <limits>

#include "base/assert.h"

namespace tv::uv {

using editmesh::EdgeId;
using editmesh::kNone;
using editmesh::Topology;
using editmesh::twin;
using editmesh::Vec2;
using editmesh::VertexId;

namespace {

bool has_face(const Topology& t, HalfEdgeId h) { return t.hcon[h].face != kNone; }

std::optional<std::uint32_t> valence(const Topology& t, VertexId v) {
    const auto n = t.vertex_valence(v);
    if (!n) return std::nullopt;
    return *n;
}

// A vertex whose valence cannot be counted is no corner.
bool is_corner(const Topology& t, VertexId v) { return valence(t, v) == 2u; }

// Follows `links` (each a twin, next or prev step) from h; nothing as soon
// as an id leaves the half-edge range.
enum class Link : std::uint8_t { Twin, Next, Prev };
std::optional<HalfEdgeId> follow(const Topology& t, HalfEdgeId h, std::initializer_list<Link> links) {
    for (const Link link : links) {
        if (!t.is_halfedge(h)) return std::nullopt;
        switch (link) {
            case Link::Twin: h = twin(h); break;
            case Link::Next: h = t.hcon[h].next; break;
            case Link::Prev: h = t.hcon[h].prev; break;
        }
    }
    if (!t.is_halfedge(h)) return std::nullopt;
    return h;
}

// Whether every vertex has four edges, or two or three on the outline, and
// exactly four corners; the first corner in id order.
std::optional<VertexId> check_valences(const Topology& t) {
    std::uint32_t corners = 0;
    VertexId first = kNone;
    for (VertexId v = 0; v < t.vertex_count(); ++v) {
        const HalfEdgeId h = t.vcon[v];
        if (!t.is_halfedge(h)) return std::nullopt;
        const auto n = valence(t, v);
        if (!n) return std::nullopt;
        if (!has_face(t, h)) {
            if (*n < 1 || *n > 3) return std::nullopt;
            if (*n == 2) {
                if (first == kNone) first = v;
                ++corners;
            }
        } else if (*n != 4) {
            return std::nullopt;
        }
    }
    if (corners != 4) return std::nullopt;
    return first;
}

}  // namespace

BoundaryWalk::BoundaryWalk(const Topology& t, Topology::BoundaryHalfedgeAt at)
    : topology_(&t), start_(at.vertex), current_(at.halfedge), forward_(at.leaves_vertex) {}

std::optional<BoundaryWalk> BoundaryWalk::start(const Topology& t, VertexId v, EdgeId e) {
    const auto at = t.edge_boundary_halfedge_at(v, e);
    if (!at) return std::nullopt;
    return BoundaryWalk(t, *at);
}

std::optional<VertexId> BoundaryWalk::next() {
    if (!active_) return std::nullopt;
    if (first_) {
        first_ = false;
        return start_;
    }
    const Topology& t = *topology_;
    if (!t.is_halfedge(current_)) return std::nullopt;
    if (forward_) {
        const VertexId w = t.hcon[current_].vertex;
        if (w == start_) {
            active_ = false;
            return std::nullopt;
        }
        current_ = t.hcon[current_].next;
        return w;
    }
    if (!t.is_halfedge(twin(current_))) return std::nullopt;
    const VertexId w = t.hcon[twin(current_)].vertex;
    if (w == start_) {
        active_ = false;
        return std::nullopt;
    }
    current_ = t.hcon[current_].prev;
    if (!t.is_halfedge(current_)) active_ = false;
    return w;
}

std::optional<HalfEdgeId> grid_line_step_forward(const Topology& t, HalfEdgeId h) {
    if (!t.is_halfedge(h)) return std::nullopt;
    if (!has_face(t, h)) return follow(t, h, {Link::Twin, Link::Prev, Link::Twin, Link::Prev, Link::Twin});
    const VertexId v = t.hcon[h].vertex;
    if (!t.is_vertex(v) || t.vcon[v] == kNone) return std::nullopt;
    const auto n = valence(t, v);
    if (!n) return std::nullopt;
    if (*n == 2) return h;
    return follow(t, h, {Link::Next, Link::Twin, Link::Next});
}

std::optional<HalfEdgeId> grid_line_step_backward(const Topology& t, HalfEdgeId h) {
    if (!t.is_halfedge(h)) return std::nullopt;
    if (!has_face(t, h)) return follow(t, h, {Link::Twin, Link::Next, Link::Twin, Link::Next, Link::Twin});
    if (!t.is_halfedge(twin(h))) return std::nullopt;
    const VertexId v = t.hcon[twin(h)].vertex;
    if (!t.is_vertex(v) || t.vcon[v] == kNone) return std::nullopt;
    const auto n = valence(t, v);
    if (!n) return std::nullopt;
    if (*n == 2) return h;
    return follow(t, h, {Link::Prev, Link::Twin, Link::Prev});
}

std::optional<IslandGrid> detect_island_grid(const PackIsland& island) {
    if (island.face_sizes.empty() || island.corner_uv_vertices.size() != 4 * island.face_sizes.size()) {
        return std::nullopt;
    }
    for (const std::uint16_t n : island.face_sizes) {
        if (n != 4) return std::nullopt;
    }
    for (const std::uint32_t p : island.corner_uv_vertices) {
        if (p >= island.vertex_uvs.size()) return std::nullopt;
    }
    auto mesh = extract_island_topology(island);
    if (!mesh) return std::nullopt;
    const Topology& t = mesh->topology();
    if (t.vertex_count() == 0) return std::nullopt;
    const auto first = check_valences(t);
    if (!first) return std::nullopt;

    // Four corners overall must also be the four corners of one outline loop:
    // a grid with a hole has its corners spread over loops.
    const HalfEdgeId h = t.vcon[*first];
    if (!t.is_halfedge(h) || !t.is_halfedge(t.hcon[h].prev)) return std::nullopt;
    auto walk = BoundaryWalk::start(t, *first, editmesh::edge_of(h));
    if (!walk) return std::nullopt;
    IslandGrid grid;
    std::size_t found = 0;
    const std::size_t limit = t.halfedge_count() + 1;
    for (std::size_t steps = 0; steps < limit; ++steps) {
        const auto v = walk->next();
        if (!v) break;
        const auto n = t.vertex_valence(*v);
        if (!n) return std::nullopt;
        if (*n != 2) continue;
        if (found == 4) return std::nullopt;
        grid.corners[found++] = *v;
    }
    if (found != 4) return std::nullopt;
    grid.mesh = std::move(*mesh);
    return grid;
}

namespace {

struct GridCoordinates {
    std::vector<Vec2> uv;
    std::vector<std::uint8_t> visited;

    void set(VertexId v, float u, float w) {
        if (v >= uv.size()) return;
        uv[v] = {u, w};
        visited[v] = 1;
    }
};

// Row r of X gets O + 1 points along the grid line that starts with h; one
// further step past its last point must succeed too.
bool write_grid_row(const Topology& t, HalfEdgeId h, std::int64_t columns, std::int64_t row, std::int64_t rows,
                    GridCoordinates& grid) {
    if (columns <= 0) return true;
    if (!t.is_halfedge(h) || !t.is_halfedge(twin(h))) return false;
    const float v = static_cast<float>(row) / static_cast<float>(rows);
    grid.set(t.hcon[twin(h)].vertex, 0.0f, v);
    grid.set(t.hcon[h].vertex, 1.0f / static_cast<float>(columns), v);
    for (std::int64_t i = 2;; ++i) {
        const auto step = grid_line_step_forward(t, h);
        if (!step) return false;
        h = *step;
        if (i - 1 == columns) return true;
        grid.set(t.hcon[h].vertex, static_cast<float>(i) / static_cast<float>(columns), v);
    }
}

// How many edges a grid line has from `h` to the corner that ends it, or
// nothing when it does not reach one within `limit` - 1 edges.
template <class Step, class EndOf>
std::optional<std::int64_t> line_length(const Topology& t, HalfEdgeId h, std::int64_t limit, Step step, EndOf end) {
    std::int64_t count = 1;
    while (!is_corner(t, end(h))) {
        const auto s = step(t, h);
        if (!s) return std::nullopt;
        h = *s;
        if (++count >= limit) return std::nullopt;
    }
    return count;
}

// Grid coordinates of every vertex, rows along u from the start corner.
std::optional<GridCoordinates> grid_coordinates(const Topology& t, HalfEdgeId n0, std::size_t points) {
    const HalfEdgeId v0 = t.hcon[n0].prev;
    if (!t.is_halfedge(v0)) return std::nullopt;
    const auto limit = static_cast<std::int64_t>(std::max<std::size_t>(points, 2));
    const auto target = [&](HalfEdgeId h) { return t.hcon[h].vertex; };
    const auto origin = [&](HalfEdgeId h) { return t.hcon[twin(h)].vertex; };
    const auto columns = line_length(t, n0, limit, grid_line_step_forward, target);
    const auto rows = line_length(t, v0, limit, grid_line_step_backward, origin);
    if (!columns || !rows) return std::nullopt;
    if (static_cast<std::size_t>(*columns + 1) * static_cast<std::size_t>(*rows + 1) != points) return std::nullopt;

    GridCoordinates grid{std::vector<Vec2>(points), std::vector<std::uint8_t>(points, 0)};
    // The row r line leaves the left side's vertex of row r: the twin of the
    // edge before the left side's half-edge arriving from that row.
    const auto row_start = [&](HalfEdgeId left) { return follow(t, left, {Link::Prev, Link::Twin}); };
    if (!write_grid_row(t, n0, *columns, 0, *rows, grid)) return std::nullopt;
    HalfEdgeId left = v0;
    for (std::int64_t r = 1; r <= *rows; ++r) {
        if (r >= 2) {
            const auto up = grid_line_step_backward(t, left);
            if (!up) return std::nullopt;
            left = *up;
        }
        const auto start = row_start(left);
        if (!start || !write_grid_row(t, *start, *columns, r, *rows, grid)) return std::nullopt;
    }
    for (const std::uint8_t seen : grid.visited) {
        if (!seen) return std::nullopt;
    }
    return grid;
}

// The corner with the smallest v, then u, after putting the corners in
// clockwise order of the current UVs.
VertexId start_corner(const IslandGrid& grid, std::span<const Vec2> uvs) {
    std::array<std::uint64_t, 4> c = grid.corners;
    for (const std::uint64_t v : c) TV_ASSERT(v < uvs.size());
    const auto cross = [](Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; };
    const Vec2 e1 = uvs[c[1]] - uvs[c[0]];
    const Vec2 e2 = uvs[c[2]] - uvs[c[0]];
    const Vec2 e3 = uvs[c[3]] - uvs[c[0]];
    const float area = 0.5f * (cross(e1, e2) + cross(e2, e3));
    if (area > 0.0f) c = {c[3], c[2], c[1], c[0]};
    std::uint64_t best = c[0];
    for (std::size_t i = 1; i < 4; ++i) {
        const Vec2 p = uvs[c[i]];
        const Vec2 b = uvs[best];
        if (p.y < b.y || (p.y == b.y && p.x < b.x)) best = c[i];
    }
    return static_cast<VertexId>(best);
}

}  // namespace

bool layout_island_grid(const IslandGrid& grid, PackIsland& island) {
    const Topology& t = grid.mesh.topology();
    const VertexId s = start_corner(grid, island.vertex_uvs);
    if (!t.is_vertex(s) || !t.is_halfedge(t.vcon[s])) return false;
    // n0 leaves s along one side of the corner face.
    HalfEdgeId h = t.vcon[s];
    if (!has_face(t, h)) h = twin(h);
    if (t.hcon[h].vertex == s) {
        h = t.hcon[h].next;
        if (!t.is_halfedge(h)) return false;
    }
    const auto coordinates = grid_coordinates(t, h, island.vertex_uvs.size());
    if (!coordinates) return false;
    const auto placement = fit_grid_placement(island, coordinates->uv);
    if (!placement) return false;

    std::vector<Vec2> uvs(coordinates->uv.size());
    for (std::size_t i = 0; i < uvs.size(); ++i) {
        const double du = static_cast<double>(coordinates->uv[i].x) - 0.5;
        const double dv = static_cast<double>(coordinates->uv[i].y) - 0.5;
        const double u = placement->centre[0] + placement->axis_u[0] * du + placement->axis_v[0] * dv;
        const double v = placement->centre[1] + placement->axis_u[1] * du + placement->axis_v[1] * dv;
        uvs[i] = {static_cast<float>(u), static_cast<float>(v)};
        if (!std::isfinite(uvs[i].x) || !std::isfinite(uvs[i].y)) return false;
    }
    island.vertex_uvs = std::move(uvs);
    return true;
}

}  // namespace tv::uv
