#include <cmath>
#include <cstring>

#include "solver/fill.h"
#include "solver/internal/rectangle.h"
#include "solver/search.h"

namespace tv::solver {

using base::Vec2;

namespace internal {

std::optional<std::array<std::uint32_t, 4>> grid_rectangle_corners(const std::vector<Vec2>& points,
                                                                   float corner_angle) {
    const std::size_t n = points.size();
    if (n < 4) return std::nullopt;
    auto unit = [](Vec2 d) -> std::optional<Vec2> {
        float inv = 1.0f / std::sqrt(d.x * d.x + d.y * d.y);
        if (!(inv > 0.0f) || !std::isfinite(inv)) return std::nullopt;
        return d * inv;
    };
    const float threshold = std::cos(corner_angle);
    std::array<std::uint32_t, 4> corners{};
    std::size_t found = 0;
    float previous_turn = 0.0f;
    for (std::size_t j = 0; j < n; ++j) {
        auto d_in = unit(points[j] - points[(j + n - 1) % n]);
        auto d_out = unit(points[(j + 1) % n] - points[j]);
        if (!d_in || !d_out) return std::nullopt;
        if (d_in->x * d_out->x + d_in->y * d_out->y >= threshold) continue;
        if (found == 4) return std::nullopt;
        float g = d_in->x * d_out->y - d_in->y * d_out->x;
        if (g == 0.0f || (found > 0 && g * previous_turn <= 0.0f)) return std::nullopt;
        previous_turn = g;
        corners[found++] = static_cast<std::uint32_t>(j);
    }
    if (found != 4) return std::nullopt;
    auto [k0, k1, k2, k3] = corners;
    if (k1 - k0 != k3 - k2 || k2 - k1 != n + k0 - k3) return std::nullopt;
    return corners;
}

}  // namespace internal

std::optional<std::pair<std::uint32_t, std::uint32_t>> grid_rectangle_sides(const std::vector<Vec2>& points,
                                                                            float corner_angle) {
    auto c = internal::grid_rectangle_corners(points, corner_angle);
    if (!c) return std::nullopt;
    return std::pair((*c)[1] - (*c)[0], (*c)[2] - (*c)[1]);
}

namespace {

constexpr float kGridCornerAngle = 55.0f * 0.017453292f;

std::shared_ptr<const Topology> single_quad() {
    static const auto quad = [] {
        auto t = std::make_shared<Topology>();
        for (int i = 0; i < 4; ++i) t->add_vertex();
        const std::uint32_t corners[4] = {0, 1, 2, 3};
        (void)t->add_face(corners);
        return std::shared_ptr<const Topology>(std::move(t));
    }();
    return quad;
}

}  // namespace

std::optional<PatchSolution> solve_grid_patch(const PatchProblem& problem, const PatchSolverSettings& settings,
                                              const CancelFlag& cancel) {
    auto corners = internal::grid_rectangle_corners(problem.plane_points, kGridCornerAngle);
    if (!corners) return std::nullopt;
    const std::size_t n = problem.plane_points.size();
    auto [k0, k1, k2, k3] = *corners;
    const std::uint64_t a = k1 - k0, b = k2 - k1;
    if (a == 0 || b == 0 || a > 255 || b > 255) return std::nullopt;
    FacePattern grid;
    grid.bytes = {2, static_cast<std::uint8_t>(a - 1), static_cast<std::uint8_t>(b - 1), 0, 0, 0};
    EvaluatedPatch patch{
        .graph = single_quad(),
        .template_id = 0,
        .assignment =
            std::make_shared<const std::vector<std::uint64_t>>(std::vector<std::uint64_t>{a - 1, b - 1, a - 1, b - 1}),
        .face_patterns = std::make_shared<const std::vector<FacePattern>>(std::vector<FacePattern>{grid}),
    };
    for (std::size_t i = 0; i < n; ++i) {
        MappedBoundaryPoint p{.source = problem.boundary[i].source, .plane = problem.plane_points[i]};
        for (std::uint32_t c = 0; c < 4; ++c) {
            if ((*corners)[c] == i) p.carries_vertex = true, p.template_vertex = c;
        }
        patch.boundary.push_back(p);
    }
    auto fill = build_fill(std::move(patch));
    if (!fill) return std::nullopt;
    auto laid_out = relax_fill_layout(std::move(*fill), settings.layout_iterations, cancel, settings.layout_factor);
    if (!laid_out) return std::nullopt;
    ScoredFill scored{std::move(*laid_out), 1.0f};
    if (!fill_layout_is_valid(scored)) return std::nullopt;
    const PatchFill& f = scored.fill;
    PatchSolution solution{.corners = *f.corners, .sizes = *f.face_sizes, .score = 1.0f, .cost = 0.0f};
    for (std::size_t v = 0; v < f.vertex_records->size(); ++v) {
        const VertexRecord& r = (*f.vertex_records)[v];
        if (r.on_boundary) {
            solution.vertices.push_back(r.source);
        } else {
            Vec2 p = (*f.layout_points)[v];
            std::uint32_t x, y;
            std::memcpy(&x, &p.x, 4);
            std::memcpy(&y, &p.y, 4);
            solution.vertices.push_back({SourceKind::Fresh, x, y});
        }
    }
    return solution;
}

}  // namespace tv::solver
