// Guide snapping of a fill proposal (see the header). Distances are in
// pixels of the fitted view, the grid the regions were found on.

#include "inference/patch/internal/guide_snapping.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/normalize.h"
#include "solver/layout.h"

namespace tv::inference::patch {
namespace {

// A new vertex this close to a guide lies on the guide: the regions'
// borders follow the guide's pixels to within a pixel or two of
// quantisation, so a patch side that should run along the guide can lie
// beside it, or cross it where the guide bends.
constexpr float kGuideSnapPixels = 3.5f;
// How far a border vertex between two guide vertices may have been laid off
// the guide and still be taken back onto it: the patch sides are laid
// straight between their corners, so where a guide rounds a corner a side
// can cut the curve by about the corner's radius.
constexpr float kGuideBorderPixels = 48.0f;
constexpr std::uint32_t kNoVertex = 0xffffffffu;

struct Projection {
    segmentation::SegmentationView const* view;
    solver::Mat4 vp;
    base::Vec2 pixel(base::Vec3 p) const { return solver::project_to_pixel(p, vp, view->width, view->height); }
};

// The point of the guides nearest to `p` as the camera sees it, when one is
// within `radius` pixels and at about p's depth (not a part of a guide
// hidden behind the surface there).
std::optional<base::Vec3> guide_point_near(const Projection& projection, base::Vec3 p, float radius) {
    const segmentation::SegmentationView& view = *projection.view;
    const base::Vec2 q = projection.pixel(p);
    if (!std::isfinite(q.x) || !std::isfinite(q.y)) return std::nullopt;
    const float depth = base::vector_length(p - view.camera.position);
    const float depth_slack = std::max(view.depth_tolerance, depth * 0.02f);
    std::optional<base::Vec3> best;
    float best_d = radius * radius;
    for (const auto& stroke : view.guides)
        for (std::size_t i = 0; i + 1 < stroke.size(); ++i) {
            const base::Vec2 a = projection.pixel(stroke[i]);
            const base::Vec2 b = projection.pixel(stroke[i + 1]);
            if (!std::isfinite(a.x + a.y + b.x + b.y)) continue;
            const base::Vec2 ab = b - a, aq = q - a;
            const float ll = ab.x * ab.x + ab.y * ab.y;
            const float t = ll > 0.0f ? std::clamp((aq.x * ab.x + aq.y * ab.y) / ll, 0.0f, 1.0f) : 0.0f;
            const base::Vec2 c = a + ab * t;
            const float d = (q.x - c.x) * (q.x - c.x) + (q.y - c.y) * (q.y - c.y);
            if (!(d <= best_d)) continue;
            const base::Vec3 on = stroke[i] + (stroke[i + 1] - stroke[i]) * t;
            if (std::fabs(base::vector_length(on - view.camera.position) - depth) > depth_slack) continue;
            best_d = d;
            best = on;
        }
    return best;
}

// Each vertex's neighbours along the proposal's border (the edges that one
// face alone uses); kNoVertex where it has fewer than two.
std::vector<std::array<std::uint32_t, 2>> border_neighbours(const solver::SolutionTopology& solution) {
    const std::size_t count = solution.vertices->size();
    std::vector<std::array<std::uint32_t, 2>> neighbours(count, {kNoVertex, kNoVertex});
    if (!solution.faces || !solution.corners) return neighbours;
    const std::vector<std::uint32_t>& corners = *solution.corners;
    std::unordered_map<std::uint64_t, int> uses;
    const auto key = [](std::uint32_t a, std::uint32_t b) {
        return (std::uint64_t{std::min(a, b)} << 32) | std::max(a, b);
    };
    const auto each_edge = [&](auto&& visit) {
        std::size_t first = 0;
        for (const solver::SolutionFace& face : *solution.faces) {
            const std::size_t n = face.vertex_count;
            if (first + n > corners.size()) return;
            for (std::size_t i = 0; i < n; ++i) visit(corners[first + i], corners[first + (i + 1) % n]);
            first += n;
        }
    };
    each_edge([&](std::uint32_t a, std::uint32_t b) { ++uses[key(a, b)]; });
    const auto add = [&](std::uint32_t v, std::uint32_t other) {
        if (v >= count) return;
        auto& slots = neighbours[v];
        if (slots[0] == kNoVertex) {
            slots[0] = other;
        } else if (slots[1] == kNoVertex) {
            slots[1] = other;
        }
    };
    each_edge([&](std::uint32_t a, std::uint32_t b) {
        if (uses[key(a, b)] != 1) return;
        add(a, b);
        add(b, a);
    });
    return neighbours;
}

}  // namespace

void snap_to_guides(solver::SolutionTopology& solution, const segmentation::SegmentationView& view) {
    if (view.guides.empty() || !solution.vertices) return;
    const Projection projection{&view, solver::multiply(solver::projection_matrix(view.camera, view.width, view.height),
                                                        solver::view_matrix(view.camera))};
    auto vertices = std::make_shared<std::vector<solver::SolutionVertex>>(*solution.vertices);
    std::vector<bool> on_guide(vertices->size(), false);
    for (std::size_t i = 0; i < vertices->size(); ++i) {
        solver::SolutionVertex& v = (*vertices)[i];
        if (v.kind != solver::SolutionVertex::Kind::New) continue;
        if (const auto on = guide_point_near(projection, v.position, kGuideSnapPixels)) {
            v.position = *on;
            on_guide[i] = true;
        }
    }
    const std::vector<std::array<std::uint32_t, 2>> neighbours = border_neighbours(solution);
    for (std::size_t i = 0; i < vertices->size(); ++i) {
        solver::SolutionVertex& v = (*vertices)[i];
        if (v.kind != solver::SolutionVertex::Kind::New || on_guide[i]) continue;
        const auto [a, b] = neighbours[i];
        if (a == kNoVertex || b == kNoVertex || !on_guide[a] || !on_guide[b]) continue;
        if (const auto on = guide_point_near(projection, v.position, kGuideBorderPixels)) v.position = *on;
    }
    solution.vertices = std::move(vertices);
}

}  // namespace tv::inference::patch
