// Welding a fill proposal to the edit mesh's open edges (see the header).
// Distances are in pixels of the fitted view.

#include "inference/patch/internal/mesh_welding.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "inference/patch/internal/proposal_geometry.h"

namespace tv::inference::patch {
namespace {

using solver::SolutionVertex;

// A new vertex this close to an open mesh edge lies on it: the region's
// border follows the edge's pixels to within a pixel or two.
constexpr float kWeldPixels = 6.0f;
// Where along the edge from its near end the vertex may lie: right at the
// near end it is that end, not a cut of the edge.
constexpr float kMinAlongEdge = 0.1f;

// The other ends of the open edges of the edit mesh at each vertex that the
// proposal uses.
std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> open_edges_at_used_vertices(
    const std::vector<SolutionVertex>& vertices, const solver::Topology& mesh) {
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> ends;
    for (const SolutionVertex& v : vertices)
        if (v.kind == SolutionVertex::Kind::Existing) ends.try_emplace(v.existing);
    if (ends.empty()) return ends;
    for (std::uint32_t h = 0; h < mesh.halfedges.size(); ++h) {
        if (!mesh.is_boundary(h)) continue;
        const std::uint32_t head = mesh.halfedges[h].head, tail = mesh.tail(h);
        if (auto at = ends.find(head); at != ends.end()) at->second.push_back(tail);
        if (auto at = ends.find(tail); at != ends.end()) at->second.push_back(head);
    }
    return ends;
}

bool a_face_holds_both(const std::vector<solver::SolutionFace>& faces, const std::vector<std::uint32_t>& corners,
                       std::uint32_t a, std::uint32_t b) {
    std::size_t first = 0;
    for (const solver::SolutionFace& face : faces) {
        const auto begin = corners.begin() + static_cast<std::ptrdiff_t>(first);
        const auto end = begin + face.vertex_count;
        if (std::find(begin, end, a) != end && std::find(begin, end, b) != end) return true;
        first += face.vertex_count;
    }
    return false;
}

struct Weld {
    std::uint32_t vertex;   // the new vertex
    std::uint32_t far_end;  // the edit-mesh vertex it becomes
};

// The open mesh edge that the border at new vertex `v` runs along from its
// existing neighbour, when v lies on it short of its far end.
std::optional<Weld> weld_of(const solver::SolutionTopology& solution, const segmentation::SegmentationView& view,
                            const ViewProjection& projection,
                            const std::unordered_map<std::uint32_t, std::vector<std::uint32_t>>& open_ends,
                            std::uint32_t v, std::array<std::uint32_t, 2> neighbours) {
    const std::vector<SolutionVertex>& vertices = *solution.vertices;
    const base::Vec3 p = vertices[v].position;
    const base::Vec2 q = projection.pixel(p);
    if (!std::isfinite(q.x) || !std::isfinite(q.y)) return std::nullopt;
    std::optional<Weld> best;
    float best_d = kWeldPixels * kWeldPixels;
    for (const std::uint32_t n : neighbours) {
        if (n == kNoVertex || vertices[n].kind != SolutionVertex::Kind::Existing) continue;
        const std::uint32_t near_end = vertices[n].existing;
        const auto at = open_ends.find(near_end);
        if (at == open_ends.end() || near_end >= view.mesh_positions.size()) continue;
        for (const std::uint32_t far_end : at->second) {
            if (far_end >= view.mesh_positions.size()) continue;
            const base::Vec3 a3 = view.mesh_positions[near_end], b3 = view.mesh_positions[far_end];
            const base::Vec2 a = projection.pixel(a3), b = projection.pixel(b3);
            if (!std::isfinite(a.x + a.y + b.x + b.y)) continue;
            const SegmentPoint near = nearest_on_segment(a, b, q);
            if (!(near.squared_distance <= best_d) || near.t < kMinAlongEdge) continue;
            if (!projection.at_depth_of(p, a3 + (b3 - a3) * near.t)) continue;
            best_d = near.squared_distance;
            best = Weld{v, far_end};
        }
    }
    return best;
}

// The proposal's own entry for edit-mesh vertex `existing`, if it has one.
std::optional<std::uint32_t> entry_of(const std::vector<SolutionVertex>& vertices, std::uint32_t existing) {
    const auto entry = std::ranges::find_if(vertices, [&](const SolutionVertex& v) {
        return v.kind == SolutionVertex::Kind::Existing && v.existing == existing;
    });
    if (entry == vertices.end()) return std::nullopt;
    return static_cast<std::uint32_t>(entry - vertices.begin());
}

// Vertex `from` of the proposal becomes the entry `to`: `from` is dropped
// and the later entries move down.
void merge_into(std::vector<SolutionVertex>& vertices, std::vector<std::uint32_t>& corners, std::uint32_t from,
                std::uint32_t to) {
    for (std::uint32_t& c : corners) {
        if (c == from) c = to;
        if (c > from) --c;
    }
    vertices.erase(vertices.begin() + from);
}

}  // namespace

void weld_to_mesh_border(solver::SolutionTopology& solution, const segmentation::SegmentationView& view) {
    if (!solution.vertices || !solution.faces || !solution.corners) return;
    const ViewProjection projection(view);
    const auto open_ends = open_edges_at_used_vertices(*solution.vertices, view.mesh);
    if (open_ends.empty()) return;
    const std::vector<std::array<std::uint32_t, 2>> neighbours = border_neighbours(solution);
    std::vector<Weld> welds;
    for (std::uint32_t v = 0; v < solution.vertices->size(); ++v) {
        if ((*solution.vertices)[v].kind != SolutionVertex::Kind::New) continue;
        const auto weld = weld_of(solution, view, projection, open_ends, v, neighbours[v]);
        if (weld && !std::ranges::any_of(welds, [&](const Weld& w) { return w.far_end == weld->far_end; })) {
            welds.push_back(*weld);
        }
    }
    if (welds.empty()) return;
    auto vertices = std::make_shared<std::vector<SolutionVertex>>(*solution.vertices);
    auto corners = std::make_shared<std::vector<std::uint32_t>>(*solution.corners);
    // Later vertices first, so that dropping one leaves the earlier ids.
    std::ranges::sort(welds, [](const Weld& a, const Weld& b) { return a.vertex > b.vertex; });
    for (const Weld& weld : welds) {
        const std::optional<std::uint32_t> entry = entry_of(*vertices, weld.far_end);
        if (!entry) {
            (*vertices)[weld.vertex] = SolutionVertex{SolutionVertex::Kind::Existing, weld.far_end, {}};
        } else if (!a_face_holds_both(*solution.faces, *corners, weld.vertex, *entry)) {
            // (A face that already holds the far end would hold it twice.)
            merge_into(*vertices, *corners, weld.vertex, *entry);
        }
    }
    solution.vertices = std::move(vertices);
    solution.corners = std::move(corners);
}

}  // namespace tv::inference::patch
