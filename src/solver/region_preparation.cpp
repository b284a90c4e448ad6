#include "solver/region_preparation.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace tv::solver {

using base::Vec2;

namespace {

using Error = PatchSolverError;

std::unexpected<Error> map_error(PlanarMapErrorKind kind, std::string text = {}) {
    Error e{.kind = PatchSolverErrorKind::PlanarMap};
    e.planar_map.kind = kind;
    e.planar_map.text = std::move(text);
    return std::unexpected(std::move(e));
}

bool finite(Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The half-edges of the loop from h0 along next links; an error when a link
// leaves the map or the loop does not close within the half-edge count.
std::expected<std::vector<std::uint32_t>, Error> face_loop(const RegionMap& map, std::uint32_t h0) {
    if (h0 >= map.halfedges.size()) return map_error(PlanarMapErrorKind::InvalidHandle);
    std::vector<std::uint32_t> loop;
    std::uint32_t h = h0;
    do {
        if (loop.size() >= map.halfedges.size()) return map_error(PlanarMapErrorKind::TopologyCorruption);
        loop.push_back(h);
        h = map.halfedges[h].next;
        if (h >= map.halfedges.size()) return map_error(PlanarMapErrorKind::InvalidHandle);
    } while (h != h0);
    return loop;
}

// The edit-mesh half-edge without a face that joins p and q, the even one
// first.
BoundaryEntry mesh_boundary(const Topology& mesh, std::uint32_t p, std::uint32_t q) {
    if (p >= mesh.vertex_count() || q >= mesh.vertex_count()) return {};
    auto e = mesh.find_edge(p, q);
    if (!e) return {};
    for (std::uint32_t h : {2 * *e, 2 * *e + 1}) {
        if (mesh.valid_halfedge(h) && mesh.is_boundary(h)) return {true, h};
    }
    return {};
}

class RegionMapBuilder {
public:
    explicit RegionMapBuilder(const RegionMap& merged) : merged_(merged) {}

    std::expected<void, Error> copy_vertices(const MapAnchoring& anchoring) {
        for (std::size_t v = 0; v < merged_.vertices.size(); ++v) {
            MapVertex vertex{merged_.vertices[v].position, false, 0};
            if (!finite(vertex.position)) {
                return map_error(PlanarMapErrorKind::InvalidGeometry, "vertex position must be finite");
            }
            if (v < anchoring.corners.size()) {
                vertex.anchored = anchoring.corners[v].anchored;
                vertex.mesh_vertex = anchoring.corners[v].mesh_vertex;
            }
            out_.vertices.push_back(vertex);
        }
        for (const MapFace& f : merged_.faces) out_.faces.push_back({{}, f.region});
        return {};
    }

    std::expected<void, Error> split_edges(const MapAnchoring& anchoring, const Topology& mesh) {
        const std::size_t edges = merged_.edge_count();
        for (std::uint32_t e = 0; e < edges; ++e) {
            const std::uint32_t a = merged_.halfedges[2 * e + 1].head, b = merged_.halfedges[2 * e].head;
            if (a >= out_.vertices.size() || b >= out_.vertices.size()) {
                return map_error(PlanarMapErrorKind::TopologyCorruption);
            }
            const std::uint32_t first = static_cast<std::uint32_t>(out_.edge_count());
            const auto* path =
                e < anchoring.edge_paths.size() && anchoring.edge_paths[e] && anchoring.edge_paths[e]->size() >= 2
                    ? &*anchoring.edge_paths[e]
                    : nullptr;
            const std::vector<Vec2> no_points;
            const auto& points = e < merged_.edge_points.size() ? merged_.edge_points[e] : no_points;
            if (!path) {
                for (Vec2 p : points) {
                    if (!finite(p))
                        return map_error(PlanarMapErrorKind::InvalidGeometry, "edge path points must be finite");
                }
                add_edge(a, b, points, {});
            } else {
                std::uint32_t previous = a;
                const std::size_t k = path->size() - 1;
                for (std::size_t i = 1; i < k; ++i) {
                    if (i - 1 >= points.size()) return map_error(PlanarMapErrorKind::InvalidArguments);
                    if (!finite(points[i - 1])) {
                        return map_error(PlanarMapErrorKind::InvalidGeometry, "vertex position must be finite");
                    }
                    const auto v = static_cast<std::uint32_t>(out_.vertices.size());
                    out_.vertices.push_back({points[i - 1], true, (*path)[i]});
                    add_edge(previous, v, {}, mesh_boundary(mesh, (*path)[i - 1], (*path)[i]));
                    previous = v;
                }
                add_edge(previous, b, {}, mesh_boundary(mesh, (*path)[k - 1], (*path)[k]));
            }
            ranges_.push_back({first, static_cast<std::uint32_t>(out_.edge_count())});
        }
        return {};
    }

    std::expected<void, Error> relink_loops() {
        for (std::uint32_t f = 0; f < merged_.faces.size(); ++f) {
            for (std::uint32_t h0 : merged_.faces[f].loops) {
                auto loop = face_loop(merged_, h0);
                if (!loop) return std::unexpected(loop.error());
                std::vector<std::uint32_t> replaced;
                for (std::uint32_t h : *loop) {
                    if (h / 2 >= ranges_.size()) return map_error(PlanarMapErrorKind::TopologyCorruption);
                    auto [begin, end] = ranges_[h / 2];
                    if (h % 2 == 0) {
                        for (std::uint32_t e = begin; e < end; ++e) replaced.push_back(2 * e);
                    } else {
                        for (std::uint32_t e = end; e > begin; --e) replaced.push_back(2 * (e - 1) + 1);
                    }
                }
                for (std::size_t i = 0; i < replaced.size(); ++i) {
                    MapHalfEdge& half = out_.halfedges[replaced[i]];
                    half.face = f;
                    half.next = replaced[(i + 1) % replaced.size()];
                    half.prev = replaced[(i + replaced.size() - 1) % replaced.size()];
                }
                if (!replaced.empty()) out_.faces[f].loops.push_back(replaced.front());
            }
        }
        return {};
    }

    RegionMap take() { return std::move(out_); }

private:
    void add_edge(std::uint32_t from, std::uint32_t to, std::vector<Vec2> points, BoundaryEntry entry) {
        out_.halfedges.push_back({.head = to});
        out_.halfedges.push_back({.head = from});
        out_.edge_points.push_back(std::move(points));
        out_.boundary.push_back(entry);
    }

    const RegionMap& merged_;
    RegionMap out_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges_;  // new edges per merged edge
};

bool is_separator(const MapFace& f) { return f.region == kSeparatorRegion; }

// The side of half-edge h lies on the edit mesh's open boundary or against
// one of its faces.
bool side_meets_mesh(const RegionMap& map, std::uint32_t h) {
    const std::uint32_t e = h / 2, other = map.halfedges[h ^ 1u].face;
    return (e < map.boundary.size() && map.boundary[e].on_boundary) ||
           (other < map.faces.size() && is_separator(map.faces[other]));
}
bool is_void(const RegionMap& map, std::uint32_t f) { return f == 0 || map.faces[f].region == kVoidRegion; }

// Per face: its group touches (a boundary edge, a separator face or a
// barrier edge borders it) and is not broken (no open side, no void face).
// Groups grow across every other edge.
std::expected<std::vector<bool>, Error> closed_groups(const RegionMap& map,
                                                      const std::function<bool(std::uint32_t)>& barrier) {
    const std::size_t faces = map.faces.size();
    std::vector<bool> visited(faces, false), closed(faces, false);
    for (std::uint32_t start = 0; start < faces; ++start) {
        if (is_separator(map.faces[start]) || visited[start]) continue;
        std::vector<std::uint32_t> stack{start}, group;
        visited[start] = true;
        bool touches = false, broken = false;
        while (!stack.empty()) {
            const std::uint32_t g = stack.back();
            stack.pop_back();
            group.push_back(g);
            broken |= is_void(map, g);
            for (std::uint32_t h0 : map.faces[g].loops) {
                auto loop = face_loop(map, h0);
                if (!loop) return std::unexpected(loop.error());
                for (std::uint32_t h : *loop) {
                    const std::uint32_t e = h / 2;
                    if ((e < map.boundary.size() && map.boundary[e].on_boundary) || barrier(e)) {
                        touches = true;
                        continue;
                    }
                    if ((h ^ 1u) >= map.halfedges.size()) return map_error(PlanarMapErrorKind::InvalidHandle);
                    const std::uint32_t other = map.halfedges[h ^ 1u].face;
                    if (other == kNone) {
                        broken = true;
                    } else if (other >= faces) {
                        return map_error(PlanarMapErrorKind::InvalidHandle);
                    } else if (is_separator(map.faces[other])) {
                        touches = true;
                    } else if (!visited[other]) {
                        visited[other] = true;
                        stack.push_back(other);
                    }
                }
            }
        }
        if (touches && !broken) {
            for (std::uint32_t g : group) closed[g] = true;
        }
    }
    return closed;
}

// The share of a region's border that guides must run along for the region
// to be filled without the edit mesh beside it.
constexpr float kGuidedBorderShare = 0.5f;

struct GuideEdge {
    // Touched away from the edge's ends: a guide that only reaches an end
    // meets the edge at a corner and does not run along it.
    bool touched = false;
    bool covered = false;
    bool void_step = false;
    float length = 0.0f;        // in pixels
    float guided_length = 0.0f;  // the share of it along a guide, in pixels
};

class GuideSampler {
public:
    // The guide marks' reach (the 5 x 5 window) and a pixel more.
    static constexpr float kCornerReach = 3.0f;
    // An edge runs along a guide when this share of its samples is marked:
    // a hand-drawn guide over a curved target leaves short stretches where
    // the region's border strays from it (where it meets the mesh, where a
    // piece of it is hidden behind a bulge).
    static constexpr float kCoveredShare = 0.8f;

    GuideSampler(const RegionMap& map, const GuideMask& guide) : map_(map), guide_(guide) {}

    GuideEdge edge(std::uint32_t e) const {
        GuideEdge result;
        const std::uint32_t f0 = map_.halfedges[2 * e].face, f1 = map_.halfedges[2 * e + 1].face;
        if (f0 != kNone && f1 != kNone && f0 < map_.faces.size() && f1 < map_.faces.size()) {
            result.void_step = voidish(f0) != voidish(f1);
        }
        const auto& points = map_.edge_points[e];
        std::vector<Vec2> samples;
        if (points.empty()) {
            const Vec2 a = map_.vertices[map_.halfedges[2 * e + 1].head].position;
            const Vec2 b = map_.vertices[map_.halfedges[2 * e].head].position;
            for (float t : {0.25f, 0.5f, 0.75f}) samples.push_back(a + (b - a) * t);
        } else {
            samples = points;
            for (std::size_t i = 0; i + 1 < points.size(); ++i) {
                const Vec2 d = pixel(points[i + 1]) - pixel(points[i]);
                const auto n = std::max<std::int64_t>(static_cast<std::int64_t>(std::ceil(std::hypot(d.x, d.y))), 1);
                for (std::int64_t k = 1; k <= n; ++k) {
                    samples.push_back(points[i] +
                                      (points[i + 1] - points[i]) * (static_cast<float>(k) / static_cast<float>(n)));
                }
            }
        }
        std::size_t marked_samples = 0;
        const Vec2 a = pixel(map_.vertices[map_.halfedges[2 * e + 1].head].position);
        const Vec2 b = pixel(map_.vertices[map_.halfedges[2 * e].head].position);
        const auto near_end = [&](Vec2 p) {
            const Vec2 q = pixel(p);
            return std::hypot(q.x - a.x, q.y - a.y) <= kCornerReach || std::hypot(q.x - b.x, q.y - b.y) <= kCornerReach;
        };
        for (std::size_t s = 0; s < samples.size(); ++s) {
            const bool marked = marked_near(samples[s]);
            marked_samples += marked ? 1 : 0;
            if (marked && (points.empty() || (s < points.size() && !near_end(samples[s])))) result.touched = true;
        }
        result.covered = !samples.empty() && static_cast<float>(marked_samples) >=
                                                 kCoveredShare * static_cast<float>(samples.size());
        Vec2 from = a;
        for (const Vec2 p : points) {
            const Vec2 q = pixel(p);
            result.length += std::hypot(q.x - from.x, q.y - from.y);
            from = q;
        }
        result.length += std::hypot(b.x - from.x, b.y - from.y);
        if (!samples.empty()) {
            result.guided_length =
                result.length * static_cast<float>(marked_samples) / static_cast<float>(samples.size());
        }
        return result;
    }

private:
    bool voidish(std::uint32_t f) const { return map_.faces[f].region == 0 || map_.faces[f].region == kVoidRegion; }

    Vec2 pixel(Vec2 p) const {
        return {p.x * static_cast<float>(guide_.width), p.y * static_cast<float>(guide_.height)};
    }

    // Whether a guide mark lies in the 5 x 5 window around the sample.
    bool marked_near(Vec2 p) const {
        const Vec2 at = pixel(p);
        const auto x = static_cast<std::int64_t>(std::round(at.x)), y = static_cast<std::int64_t>(std::round(at.y));
        for (std::int64_t row = y - 2; row <= y + 2; ++row) {
            for (std::int64_t col = x - 2; col <= x + 2; ++col) {
                if (row < 0 || col < 0 || row >= guide_.height || col >= guide_.width) continue;
                if (guide_.marks[static_cast<std::size_t>(row * guide_.width + col)] != 0) return true;
            }
        }
        return false;
    }

    const RegionMap& map_;
    const GuideMask& guide_;
};

}  // namespace

std::expected<RegionMap, PatchSolverError> build_region_boundaries(const RegionMap& merged,
                                                                   const MapAnchoring& anchoring,
                                                                   const Topology& mesh) {
    RegionMapBuilder builder(merged);
    if (auto ok = builder.copy_vertices(anchoring); !ok) return std::unexpected(ok.error());
    if (auto ok = builder.split_edges(anchoring, mesh); !ok) return std::unexpected(ok.error());
    if (auto ok = builder.relink_loops(); !ok) return std::unexpected(ok.error());
    return builder.take();
}

std::expected<std::vector<PreparedRegion>, PatchSolverError> prepare_patch_regions(const RegionMap& map) {
    auto closed = closed_groups(map, [](std::uint32_t) { return false; });
    if (!closed) return std::unexpected(closed.error());
    std::vector<PreparedRegion> regions(map.faces.size());
    for (std::uint32_t f = 0; f < map.faces.size(); ++f) {
        const std::uint16_t region = map.faces[f].region;
        const bool region_face = region >= 1 && region <= 0xFFFD;
        const bool closed_zero = f != 0 && region == 0 && (*closed)[f];
        if (map.faces[f].loops.size() == 1 && (region_face || closed_zero)) {
            regions[f] = {1, static_cast<std::uint8_t>((*closed)[f])};
        }
    }
    return regions;
}

std::expected<void, PatchSolverError> refine_patch_regions(const RegionMap& map, std::vector<PreparedRegion>& regions,
                                                           const std::optional<GuideMask>& guide) {
    if (regions.size() != map.faces.size()) return map_error(PlanarMapErrorKind::InvalidHandle);
    if (!guide) {
        for (PreparedRegion& r : regions) r.fill = r.fill && r.closed;
        return {};
    }
    if (guide->marks.size() != static_cast<std::size_t>(guide->width) * static_cast<std::size_t>(guide->height)) {
        return map_error(PlanarMapErrorKind::InvalidArguments);
    }
    const GuideSampler sampler(map, *guide);
    std::vector<GuideEdge> edges;
    for (std::uint32_t e = 0; e < map.edge_count(); ++e) {
        if (map.halfedges[2 * e].head >= map.vertices.size() || map.halfedges[2 * e + 1].head >= map.vertices.size() ||
            e >= map.edge_points.size()) {
            return map_error(PlanarMapErrorKind::TopologyCorruption);
        }
        edges.push_back(sampler.edge(e));
    }
    auto marked_a = closed_groups(map, [&](std::uint32_t e) { return edges[e].covered; });
    if (!marked_a) return std::unexpected(marked_a.error());
    auto marked_b = closed_groups(map, [&](std::uint32_t e) { return edges[e].covered || edges[e].void_step; });
    if (!marked_b) return std::unexpected(marked_b.error());
    // A guide that closes a region off bounds that region: the face on its
    // other side is not drawn into the fill by it (outside a C of guides
    // whose ends meet the mesh, say).
    const auto encloses_other = [&](std::uint32_t h) {
        const std::uint32_t other = map.halfedges[h ^ 1u].face;
        return other < map.faces.size() && regions[other].fill && (*marked_a)[other];
    };
    // A region the guides do not close off is filled out from the edit
    // mesh, or when the guides run along most of its border: a loop drawn
    // round bare surface, one side of it along a silhouette (where the
    // stroke's points went onto what lies in front), is closed off there by
    // the silhouette. One that meets the mesh nowhere and lies mostly
    // against silhouettes (a limb beyond a guide) is not filled.
    const auto meets_mesh = [&](std::uint32_t h) { return side_meets_mesh(map, h); };
    for (std::uint32_t f = 0; f < map.faces.size(); ++f) {
        if (!regions[f].fill || (*marked_a)[f]) continue;
        bool touched = false, beside_mesh = false;
        float border = 0.0f, guided = 0.0f;
        for (std::uint32_t h0 : map.faces[f].loops) {
            auto loop = face_loop(map, h0);
            if (!loop) return std::unexpected(loop.error());
            for (std::uint32_t h : *loop) {
                touched |= edges[h / 2].touched && !encloses_other(h);
                beside_mesh |= meets_mesh(h);
                border += edges[h / 2].length;
                guided += edges[h / 2].guided_length;
            }
        }
        const bool guides_round = guided >= kGuidedBorderShare * border;
        regions[f].fill = touched && (beside_mesh || guides_round) && (*marked_b)[f];
    }
    return {};
}

std::expected<void, PatchSolverError> drop_fills_off_mesh_corners(const RegionMap& map,
                                                                  std::vector<RegionSlot>& slots) {
    if (slots.size() != map.faces.size()) return map_error(PlanarMapErrorKind::InvalidHandle);
    bool any_mesh = false;
    for (std::uint32_t h = 0; h < map.halfedges.size() && !any_mesh; ++h) any_mesh = side_meets_mesh(map, h);
    if (!any_mesh) return {};
    // Per face: a side of it meets the mesh.
    std::vector<bool> beside(map.faces.size(), false);
    std::vector<std::vector<std::uint32_t>> loops(map.faces.size());
    for (std::uint32_t f = 0; f < map.faces.size(); ++f) {
        for (std::uint32_t h0 : map.faces[f].loops) {
            auto loop = face_loop(map, h0);
            if (!loop) return std::unexpected(loop.error());
            loops[f].insert(loops[f].end(), loop->begin(), loop->end());
        }
        beside[f] = std::ranges::any_of(loops[f], [&](std::uint32_t h) { return side_meets_mesh(map, h); });
    }
    for (std::uint32_t f = 0; f < map.faces.size(); ++f) {
        if (slots[f].kind != SlotKind::Filled || beside[f]) continue;
        // It leans on the fills beside the two mesh sides that meet at the
        // corner; void and separator faces were never to be filled.
        std::vector<std::uint32_t> leaned_on;
        bool propped = true;
        for (const std::uint32_t h : loops[f]) {
            const std::uint32_t other = map.halfedges[h ^ 1u].face;
            if (other >= map.faces.size() || !beside[other] || slots[other].kind == SlotKind::NotFilled) continue;
            propped &= slots[other].kind == SlotKind::Filled;
            if (std::ranges::find(leaned_on, other) == leaned_on.end()) leaned_on.push_back(other);
        }
        propped &= leaned_on.size() >= 2;
        if (!propped) slots[f] = {.kind = SlotKind::Skipped};
    }
    return {};
}

}  // namespace tv::solver
