#include "solver/template_fixture.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "base/assert.h"
#include "solver/patch_solver.h"

namespace tv::solver::test {

using base::Vec2;

namespace {

float signed_area(const std::vector<Vec2>& p) {
    float a = 0.0f;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const Vec2 u = p[i], v = p[(i + 1) % p.size()];
        a += u.x * v.y - u.y * v.x;
    }
    return a;
}

Topology topology_of(std::size_t vertices, const std::vector<std::vector<std::uint32_t>>& faces) {
    Topology t;
    for (std::size_t v = 0; v < vertices; ++v) t.add_vertex();
    for (const auto& f : faces) TV_ASSERT(t.add_face(f).has_value());
    return t;
}

// The outline as vertex ids, counter-clockwise, from the least x + y.
std::vector<std::uint32_t> outline_of(const Topology& t, const std::vector<Vec2>& positions) {
    std::map<std::uint32_t, std::uint32_t> next;  // along boundary half-edges
    for (std::uint32_t h = 0; h < t.halfedges.size(); ++h) {
        if (t.is_boundary(h)) next[t.tail(h)] = t.halfedges[h].head;
    }
    std::uint32_t start = next.begin()->first;
    for (auto [v, _] : next) {
        const float s = positions[v].x + positions[v].y, best = positions[start].x + positions[start].y;
        if (s < best) start = v;
    }
    std::vector<std::uint32_t> loop{start};
    for (std::uint32_t v = next.at(start); v != start && loop.size() <= next.size(); v = next.at(v)) loop.push_back(v);
    TV_ASSERT(loop.size() == next.size());
    std::vector<Vec2> p;
    for (std::uint32_t v : loop) p.push_back(positions[v]);
    if (signed_area(p) < 0.0f) std::reverse(loop.begin() + 1, loop.end());
    return loop;
}

// Quad edge rings from boundary edges to the boundary, each at most the
// edge count long.
std::vector<std::vector<std::uint16_t>> edge_rings(const Topology& t) {
    std::vector<std::vector<std::uint16_t>> rings;
    std::vector<bool> used(t.edge_count(), false);
    for (std::uint32_t e = 0; e < t.edge_count(); ++e) {
        if (used[e]) continue;
        std::uint32_t h = 2 * e;
        if (!t.is_boundary(h) && !t.is_boundary(h ^ 1u)) continue;
        if (t.is_boundary(h)) h ^= 1u;
        std::vector<std::uint16_t> ring{static_cast<std::uint16_t>(e)};
        used[e] = true;
        while (ring.size() <= t.edge_count()) {
            const std::uint32_t f = t.halfedges[h].face;
            if (f == kNone || t.loop_size(h).value_or(0) != 4) break;
            const std::uint32_t opposite = t.halfedges[t.halfedges[h].next].next;
            ring.push_back(static_cast<std::uint16_t>(opposite / 2));
            used[opposite / 2] = true;
            h = opposite ^ 1u;
            if (t.is_boundary(h)) break;
        }
        rings.push_back(std::move(ring));
    }
    return rings;
}

}  // namespace

SharedTemplate build_test_template(const TemplateRecord& record, std::uint64_t id) {
    const Topology first = topology_of(record.positions.size(), record.faces);
    const std::vector<std::uint32_t> loop = outline_of(first, record.positions);
    std::vector<std::uint32_t> renumber(record.positions.size(), kNone);
    std::vector<Vec2> positions;
    for (std::uint32_t v : loop) renumber[v] = static_cast<std::uint32_t>(positions.size()), positions.push_back(record.positions[v]);
    for (std::uint32_t v = 0; v < record.positions.size(); ++v) {
        if (renumber[v] == kNone) renumber[v] = static_cast<std::uint32_t>(positions.size()), positions.push_back(record.positions[v]);
    }
    std::vector<std::vector<std::uint32_t>> faces;
    for (const auto& f : record.faces) {
        faces.emplace_back();
        for (std::uint32_t v : f) faces.back().push_back(renumber[v]);
    }
    auto t = std::make_shared<PatchTemplate>();
    auto topology = std::make_shared<Topology>(topology_of(positions.size(), faces));
    t->id = id;
    t->outline.assign(positions.begin(), positions.begin() + static_cast<std::ptrdiff_t>(loop.size()));
    const std::size_t n = loop.size();

    std::vector<std::size_t> corner_positions;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 a = t->outline[(i + 1) % n] - t->outline[i], b = t->outline[(i + n - 1) % n] - t->outline[i];
        const float cosine = (a.x * b.x + a.y * b.y) / std::sqrt((a.x * a.x + a.y * a.y) * (b.x * b.x + b.y * b.y));
        if (!(cosine < -0.85f)) corner_positions.push_back(i);
    }
    for (std::size_t j = 0; j < corner_positions.size(); ++j) {
        const std::size_t at = corner_positions[j], to = corner_positions[(j + 1) % corner_positions.size()];
        TemplateSide side{static_cast<std::uint32_t>(at), {}};
        float turn = 0.0f;
        for (std::size_t p = (at + 1) % n; p != to; p = (p + 1) % n) {
            side.side_vertices.push_back(static_cast<std::uint32_t>(p));
            turn += turning(interior_angle(t->outline, p));
        }
        t->corners.push_back({interior_angle(t->outline, at), turn,
                              static_cast<std::uint8_t>(side.side_vertices.size())});
        t->sides.push_back(std::move(side));
    }
    t->corner_count = static_cast<std::uint8_t>(corner_positions.size());
    t->min_boundary_points = static_cast<std::uint8_t>(n);

    t->vertex_neighbours.resize(positions.size());
    for (std::uint32_t h = 0; h < topology->halfedges.size(); ++h) {
        t->vertex_neighbours[topology->tail(h)].push_back(static_cast<std::uint16_t>(topology->halfedges[h].head));
    }
    for (std::uint32_t fh : topology->face_halfedges) {
        std::vector<std::uint32_t> edges;
        std::vector<std::uint16_t> vertices;
        std::uint32_t h = fh;
        do {
            edges.push_back(h / 2);
            vertices.push_back(static_cast<std::uint16_t>(topology->tail(h)));
            h = topology->halfedges[h].next;
        } while (h != fh && edges.size() <= topology->halfedges.size());
        t->corner_total += vertices.size();
        t->face_edges.push_back(std::move(edges));
        t->face_vertices.push_back(std::move(vertices));
    }
    t->edge_chains = edge_rings(*topology);
    for (const auto& ring : t->edge_chains) {
        if (ring.size() >= 2) t->side_groups.push_back({ring.front(), ring.back()});
    }
    t->topology = std::move(topology);
    return t;
}

TemplateRecord grid_record(std::uint32_t w, std::uint32_t h) {
    std::vector<std::pair<int, int>> cells;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) cells.emplace_back(x, y);
    }
    return cells_record(cells);
}

TemplateRecord cells_record(const std::vector<std::pair<int, int>>& cells) {
    TemplateRecord r;
    std::map<std::pair<int, int>, std::uint32_t> ids;
    auto vertex = [&](int x, int y) {
        auto [it, fresh] = ids.try_emplace({x, y}, static_cast<std::uint32_t>(r.positions.size()));
        if (fresh) r.positions.push_back({static_cast<float>(x), static_cast<float>(y)});
        return it->second;
    };
    for (auto [x, y] : cells) r.faces.push_back({vertex(x, y), vertex(x + 1, y), vertex(x + 1, y + 1), vertex(x, y + 1)});
    return r;
}

TemplateRecord fan_record(std::uint32_t k) {
    TemplateRecord r;
    const float step = 6.2831855f / static_cast<float>(k);
    for (std::uint32_t i = 0; i < k; ++i) {
        r.positions.push_back({std::cos(step * static_cast<float>(i)), std::sin(step * static_cast<float>(i))});
    }
    for (std::uint32_t i = 0; i < k; ++i) r.positions.push_back((r.positions[i] + r.positions[(i + 1) % k]) * 0.5f);
    r.positions.push_back({0.0f, 0.0f});
    const std::uint32_t centre = 2 * k;
    for (std::uint32_t i = 0; i < k; ++i) r.faces.push_back({i, k + i, centre, k + (i + k - 1) % k});
    return r;
}

PatchTemplateLibrary library_of(std::vector<SharedTemplate> templates) {
    std::stable_sort(templates.begin(), templates.end(),
                     [](const SharedTemplate& a, const SharedTemplate& b) { return a->corner_count < b->corner_count; });
    PatchTemplateLibrary library;
    library.templates = std::move(templates);
    const std::size_t ranges = library.templates.empty() ? 0 : library.templates.back()->corner_count + 1u;
    library.ranges.assign(ranges, {0, 0});
    for (std::size_t k = 0; k < ranges; ++k) {
        auto first = std::find_if(library.templates.begin(), library.templates.end(),
                                  [&](const SharedTemplate& t) { return t->corner_count >= k; });
        auto last = std::find_if(first, library.templates.end(),
                                 [&](const SharedTemplate& t) { return t->corner_count > k; });
        library.ranges[k] = {static_cast<std::size_t>(first - library.templates.begin()),
                             static_cast<std::size_t>(last - library.templates.begin())};
    }
    return library;
}

const std::shared_ptr<const PatchTemplateLibrary>& test_template_library() {
    static const auto library = [] {
        std::vector<TemplateRecord> records = {grid_record(1, 1), grid_record(2, 1), grid_record(2, 2)};
        for (std::uint32_t k : {3u, 5u, 6u, 7u, 8u}) records.push_back(fan_record(k));
        records.push_back(cells_record({{0, 0}, {1, 0}, {0, 1}}));                  // L
        records.push_back(cells_record({{0, 0}, {1, 0}, {2, 0}, {1, 1}}));          // T
        records.push_back(cells_record({{0, 0}, {1, 0}, {2, 0}, {0, 1}, {2, 1}}));  // U
        std::vector<SharedTemplate> templates;
        for (std::size_t i = 0; i < records.size(); ++i) templates.push_back(build_test_template(records[i], i + 1));
        return std::make_shared<const PatchTemplateLibrary>(library_of(std::move(templates)));
    }();
    return library;
}

const PatchSolverFn& template_solver() {
    static const PatchSolverFn solve = template_patch_solver(test_template_library());
    return solve;
}

}  // namespace tv::solver::test

namespace tv::solver::test {

namespace {

PatchProblem problem_from_points(std::vector<Vec2> points) {
    Vec2 lo = points[0], hi = points[0];
    for (Vec2 p : points) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    }
    const float scale = 1.0f / std::max(hi.x - lo.x, hi.y - lo.y);
    PatchProblem problem;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Vec2 p = (points[i] - lo) * scale;
        problem.plane_points.push_back(p);
        problem.boundary.push_back(
            {{SourceKind::PathPoint, static_cast<std::uint32_t>(i), 0}, {p.x, p.y, 0.0f}});
    }
    return problem;
}

}  // namespace

PatchProblem polygon_problem(const std::vector<Vec2>& corners, const std::vector<std::uint32_t>& segments) {
    std::vector<Vec2> points;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const Vec2 a = corners[i], b = corners[(i + 1) % corners.size()];
        for (std::uint32_t k = 0; k < segments[i]; ++k) {
            points.push_back(a + (b - a) * (static_cast<float>(k) / static_cast<float>(segments[i])));
        }
    }
    return problem_from_points(std::move(points));
}

PatchProblem disc_problem(std::uint32_t n) {
    std::vector<Vec2> points;
    for (std::uint32_t i = 0; i < n; ++i) {
        const float a = 6.2831855f * static_cast<float>(i) / static_cast<float>(n);
        points.push_back({std::cos(a), std::sin(a)});
    }
    return problem_from_points(std::move(points));
}

std::vector<Vec2> rectangle_corners(float w, float h) { return {{0, 0}, {w, 0}, {w, h}, {0, h}}; }
std::vector<Vec2> l_corners() { return {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}; }
std::vector<Vec2> t_corners() { return {{0, 0}, {3, 0}, {3, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}, {0, 1}}; }
std::vector<Vec2> u_corners() { return {{0, 0}, {3, 0}, {3, 2}, {2, 2}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}; }

std::vector<Vec2> regular_corners(std::uint32_t k) {
    std::vector<Vec2> corners;
    for (std::uint32_t i = 0; i < k; ++i) {
        const float a = 6.2831855f * static_cast<float>(i) / static_cast<float>(k);
        corners.push_back({std::cos(a), std::sin(a)});
    }
    return corners;
}

}  // namespace tv::solver::test
