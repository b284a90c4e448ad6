// The bridge, extrusion and cap previews of a Poly Extend drag.

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/normalize.h"
#include "tools/internal/poly_extend_shapes.h"
#include "tools/internal/screen_queries.h"

namespace tv::tools::poly_extend {

namespace {

using base::Vec3;
using editmesh::HalfEdgeId;
using editmesh::PatchVertex;
using editmesh::PreviewPatch;
using editmesh::VertexId;

constexpr float kTinyLength = 1.1920929e-7f;
constexpr std::uint32_t kMarchSteps = 8;

// The positions of `vertices`; none when one has no position.
std::optional<std::vector<Vec3>> positions_of(const editmesh::Mesh& mesh, std::span<const VertexId> vertices) {
    std::vector<Vec3> positions;
    positions.reserve(vertices.size());
    for (const VertexId v : vertices) {
        if (v >= mesh.vdata.positions.size()) return std::nullopt;
        positions.push_back(mesh.vdata.positions[v]);
    }
    return positions;
}

// The target vertices of a bridge onto `target`, and whether it is closed.
std::optional<std::pair<std::vector<VertexId>, bool>> target_vertices(const editmesh::Topology& t,
                                                                      std::span<const HalfEdgeId> target) {
    if (!t.is_halfedge(editmesh::twin(target.front()))) {
        report("boundary has an invalid first halfedge", true);
    } else if (!t.is_halfedge(target.back())) {
        report("boundary has an invalid last halfedge", true);
    } else {
        const bool closed = t.hcon[editmesh::twin(target.front())].vertex == t.hcon[target.back()].vertex;
        auto vertices = boundary_run_vertices(t, std::vector(target.begin(), target.end()), closed);
        if (vertices) return std::pair{std::move(*vertices), closed};
    }
    report("failed to resolve bridge target vertices");
    return std::nullopt;
}

// The mean of the vertex directions; +z when they cancel out.
Vec3 mean_direction(const ExtendDrag& drag) {
    Vec3 sum{};
    for (const Vec3 d : drag.directions) sum = sum + d;
    const float length = base::vector_length(sum);
    return length <= kTinyLength ? Vec3{0, 0, 1} : sum * (1.0f / length);
}

// The nearest point of the object's target to p; p itself without one.
Vec3 onto_target(const document::Object& object, Vec3 p) {
    std::optional<Vec3> best;
    float best_distance = std::numeric_limits<float>::infinity();
    for (const document::TargetPieceBvh& piece : object.target_bvhs) {
        const auto hit = piece.bvh.closest_point(p);
        if (!hit) continue;
        const Vec3 d = hit->point - p;
        if (const float squared = base::dot(d, d); squared < best_distance) {
            best_distance = squared;
            best = hit->point;
        }
    }
    return best.value_or(p);
}

PreviewPatch empty_patch() { return PreviewPatch::make({}, {}, {}); }

}  // namespace

std::size_t nearest_cyclic_shift(std::span<const Vec3> source, std::span<const Vec3> target) {
    const std::size_t m = std::min(source.size(), target.size());
    std::size_t best_shift = 0;
    float best_cost = std::numeric_limits<float>::infinity();
    for (std::size_t s = 0; s < m; ++s) {
        float cost = 0.0f;
        for (std::size_t i = 0; i < m; ++i) {
            const Vec3 d = source[i] - target[(i + s) % m];
            cost += base::dot(d, d);
        }
        if (cost < best_cost) {
            best_cost = cost;
            best_shift = s;
        }
    }
    return best_shift;
}

std::optional<PreviewPatch> bridge_patch(const editmesh::Mesh& mesh, const ExtendDrag& drag,
                                         std::span<const HalfEdgeId> target) {
    if (target.size() != drag.run.size() || target.empty()) return std::nullopt;
    for (const HalfEdgeId h : target) {
        if (std::ranges::find(drag.run, h) != drag.run.end()) return std::nullopt;
    }
    auto resolved = target_vertices(mesh.topology, target);
    if (!resolved) return std::nullopt;
    auto& [vertices, closed] = *resolved;
    const std::size_t m = vertices.size();
    if (m <= 1 || m != drag.vertices.size()) return std::nullopt;
    auto target_positions = positions_of(mesh, vertices);
    if (!target_positions) {
        report("bridge target contains a vertex without a position");
        return std::nullopt;
    }
    const auto source_positions = positions_of(mesh, drag.vertices);
    if (!source_positions) {
        report("bridge source contains a vertex without a position");
        return std::nullopt;
    }
    std::ranges::reverse(vertices);
    std::ranges::reverse(*target_positions);
    const std::size_t s = nearest_cyclic_shift(*source_positions, *target_positions);

    std::vector<PatchVertex> patch_vertices;
    patch_vertices.reserve(2 * m);
    for (const VertexId v : drag.vertices) patch_vertices.emplace_back(editmesh::ExistingVertex{v});
    for (std::size_t i = 0; i < m; ++i) patch_vertices.emplace_back(editmesh::ExistingVertex{vertices[(i + s) % m]});
    std::vector<std::uint32_t> corners;
    std::vector<std::uint8_t> sizes;
    const std::size_t quads = closed ? m : m - 1;
    for (std::size_t i = 0; i < quads; ++i) {
        const std::size_t j = (i + 1) % m;
        for (const std::size_t c : {i, j, m + j, m + i}) corners.push_back(static_cast<std::uint32_t>(c));
        sizes.push_back(4);
    }
    return PreviewPatch::make(std::move(patch_vertices), std::move(corners), std::move(sizes));
}

std::uint32_t extrusion_rows(float distance, float average_edge_length, bool auto_subdiv) {
    if (!auto_subdiv) return 1;
    const float rows = std::round(distance / average_edge_length);
    if (!(rows > 0.0f)) return 1;
    return static_cast<std::uint32_t>(std::min(rows, static_cast<float>(kMaxExtrusionRows)));
}

PreviewPatch extrusion_patch(const document::Object& object, const ExtendDrag& drag, Vec3 drag_vector,
                             const PolyExtendSettings& settings) {
    const Vec3 mean = mean_direction(drag);
    const std::size_t n = drag.vertices.size();
    std::vector<Vec3> directions;
    float distance = 0.0f;
    if (settings.scope == BoundaryScope::Full) {
        directions = drag.directions;
        distance = std::max(base::dot(drag_vector, mean), 0.0f);
    } else {
        distance = base::vector_length(drag_vector);
        const Vec3 along = distance <= kTinyLength ? mean : drag_vector * (1.0f / distance);
        directions.assign(n, along);
    }
    // Rows of no length would fold onto the boundary.
    if (!(distance > kTinyLength)) return empty_patch();
    const std::uint32_t rows = extrusion_rows(distance, drag.average_edge_length, settings.auto_subdiv);
    const PreviewPatch grid = extrusion_grid_patch(drag.vertices, drag.closed, rows);
    const float step = distance / static_cast<float>(rows) / static_cast<float>(kMarchSteps);

    std::vector<PatchVertex> placed(grid.vertices->begin(), grid.vertices->begin() + static_cast<std::ptrdiff_t>(n));
    placed.reserve(grid.vertices->size());
    std::vector<Vec3> row = drag.positions;
    for (std::uint32_t r = 0; r < rows; ++r) {
        for (std::uint32_t sub = 0; sub < kMarchSteps; ++sub) {
            for (std::size_t k = 0; k < n; ++k) row[k] = onto_target(object, row[k] + directions[k] * step);
        }
        for (const Vec3 p : row) placed.emplace_back(editmesh::NewVertex{p});
    }
    PreviewPatch patch = grid;
    patch.vertices = std::make_shared<const std::vector<PatchVertex>>(std::move(placed));
    return patch;
}

PreviewPatch cap_patch(const document::Object& object, const ExtendDrag& drag) {
    const std::size_t m = drag.vertices.size();
    if (m < 3) return empty_patch();
    Vec3 centre{};
    for (const Vec3 p : drag.positions) centre = centre + p;
    centre = centre * (1.0f / static_cast<float>(m));
    if (const auto hit = raycast_target(object, centre, mean_direction(drag))) centre = *hit;

    std::vector<PatchVertex> patch_vertices;
    patch_vertices.reserve(m + 1);
    for (const VertexId v : drag.vertices) patch_vertices.emplace_back(editmesh::ExistingVertex{v});
    patch_vertices.emplace_back(editmesh::NewVertex{centre});
    std::vector<std::uint32_t> corners;
    for (std::size_t i = 0; i < m; ++i) {
        for (const std::size_t c : {m, i, (i + 1) % m}) corners.push_back(static_cast<std::uint32_t>(c));
    }
    return PreviewPatch::make(std::move(patch_vertices), std::move(corners), std::vector<std::uint8_t>(m, 3));
}

}  // namespace tv::tools::poly_extend
